/*
 * Opens and closes listening sockets and accepts connections for all of them on a single thread.
 * Opening puts a port on the port list (starting the thread with the first one), then binds its
 * socket, then enters it in the listener table, which is what the thread polls. Closing claims the
 * port on the list, takes it out of the table and then off the list; the last port to go stops the
 * thread. A pipe written by other threads cuts the poll short, so that they get the table lock
 * soon.
 */
#include "transport/Port.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <exception>
#include <new>

#include "transport/Connection.h"
#include "transport/DottedAddress.h"
#include "transport/Library.h"
#include "transport/SocketError.h"

namespace {

constexpr int kAcceptWaitMs = 1000;
constexpr int kEmptyTablePollMs = 100;

// Relies on the read end being non-blocking: the read that finds the pipe empty fails and ends the
// loop, where a blocking one would hang.
void DrainPipe(int fd) {
    char buffer[64];
    while (read(fd, buffer, sizeof(buffer)) > 0) {
    }
}

}  // namespace

// Takes the table lock, first waking the accept thread from its wait and
// telling it to let the lock go at the end of its pass.
class CListenerState::CTableLock {
public:
    explicit CTableLock(CListenerState& state) : m_state(state) {
        // Counted before the wake-up, so that the woken accept thread sees a waiter and stays off
        // the lock instead of taking it again at once. The count drops only when the lock is held.
        ++m_state.m_nTableWaiters;
        m_state.WakeAcceptThread();
        m_state.m_tableLock.lock();
        --m_state.m_nTableWaiters;
    }
    ~CTableLock() { m_state.m_tableLock.unlock(); }
    CTableLock(const CTableLock&) = delete;
    CTableLock& operator=(const CTableLock&) = delete;

private:
    CListenerState& m_state;
};

void CListenerState::Init() {
    std::lock_guard<std::mutex> lock(m_tableLock);
    m_table.fill(nullptr);
    m_nTop = -1;
}

void CListenerState::WaitUntilNoPorts() {
    std::unique_lock<std::mutex> lock(m_portListLock);
    m_portsChanged.wait(lock, [this] { return m_ports.empty(); });
}

void CListenerState::WakeAcceptThread() {
    // Valid while the caller's port exists: the pipe lives as long as the
    // accept thread, which lives as long as any port.
    const char byte = 0;
    if (write(m_wakeWrite, &byte, 1) < 0) {
        // The pipe is full: the accept thread has a wake-up pending anyway.
    }
}

void CListenerState::ResumeAcceptThread() {
    std::lock_guard<std::mutex> lock(m_resumeLock);
    // Set under the lock the accept thread waits with, so the change cannot slip in between its
    // test and its sleep.
    m_bResumed = true;
    m_resumed.notify_all();
}

bool CListenerState::AddPort(CRCPort* port) {
    std::lock_guard<std::mutex> lock(m_portListLock);
    try {
        m_ports.push_back(port);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Only the first port finds no thread. The port-list lock is held throughout, so a second
    // caller cannot return before the thread exists or its creation has been undone.
    if (++m_nPorts == 1) {
        m_bStop = false;
        if (!m_acceptThread.joinable()) {
            int fds[2];
            bool created = false;
            if (pipe(fds) == 0) {
                for (int fd : fds) {
                    SetCloseOnExec(fd);
                    SetNonBlocking(fd);
                }
                m_wakeRead = fds[0];
                m_wakeWrite = fds[1];
                {
                    std::lock_guard<std::mutex> resume(m_resumeLock);
                    m_bResumed = false;
                }
                try {
                    m_acceptThread = std::thread(&CListenerState::AcceptThread, this);
                    created = true;
                } catch (const std::exception&) {
                    CloseSocket(m_wakeRead);
                    CloseSocket(m_wakeWrite);
                }
            }
            // Undoes the listing, so a failed call leaves no trace; the port object itself remains
            // the caller's to free.
            if (!created) {
                --m_nPorts;
                m_ports.pop_back();
                m_portsChanged.notify_all();
                return false;
            }
        }
    }
    return true;
}

void CListenerState::DestroyPort(CRCPort* port) {
    {
        std::lock_guard<std::mutex> lock(m_portListLock);
        if (--m_nPorts == 0) {
            // The stop flag comes before both wake-ups, so that the thread sees it whether it was
            // still suspended (its first port failed to open) or waiting in poll. The pipe is
            // closed only after the join, since the thread reads it to the end.
            m_bStop = true;
            ResumeAcceptThread();
            WakeAcceptThread();
            if (m_acceptThread.joinable()) {
                m_acceptThread.join();
            }
            CloseSocket(m_wakeRead);
            CloseSocket(m_wakeWrite);
        }
        // Unlisted only after the join, so WaitUntilNoPorts cannot return while the accept thread
        // still runs.
        m_ports.remove(port);
        m_portsChanged.notify_all();
    }
    delete port;
}

int CListenerState::Listen(CRCPort& port) {
    std::uint32_t address = INADDR_ANY;
    // The broadcast address is refused like text that does not convert: the
    // conversion this follows gives the same value for both.
    if (port.m_szBindAddress[0] != '\0' &&
        (!ParseDottedAddress(port.m_szBindAddress, &address) || address == INADDR_NONE)) {
        return RC_ERR_BAD_ADDRESS;
    }
    int sock = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (sock == kInvalidSocket) {
        return LastSocketError();
    }
    // Lets a port be opened again while connections of an earlier listener
    // on it linger in TIME_WAIT; two listeners on one port still conflict.
    const int reuse = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof(reuse));
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(address);
    local.sin_port = htons(port.m_wPort);
    // Non-blocking matters for accept: a connection that vanishes after poll has reported it would
    // otherwise block the accept thread while it holds the table lock.
    if (bind(sock, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) != 0 ||
        listen(sock, SOMAXCONN) != 0 || !SetNonBlocking(sock)) {
        // Read before CloseSocket, whose own system call may overwrite errno.
        const int result = LastSocketError();
        CloseSocket(sock);
        return result;
    }
    port.m_socket = sock;
    return RC_OK;
}

int CListenerState::OpenPort(CRCPort** handle, const char* bindAddress, int portNumber,
                             RCAcceptProc acceptProc, void* acceptUser, RCEventProc eventProc,
                             void* eventUser) {
    *handle = nullptr;
    // A longer text cannot be a dotted address; cutting it to 15 characters
    // could turn it into one.
    if (bindAddress != nullptr && strnlen(bindAddress, 16) > 15) {
        return RC_ERR_BAD_ADDRESS;
    }
    CRCPort* port = new (std::nothrow) CRCPort;
    if (port == nullptr) {
        return RC_ERR_NO_MEMORY;
    }
    if (bindAddress != nullptr) {
        // At most 15 characters (checked above); the field is zero-filled.
        std::memcpy(port->m_szBindAddress, bindAddress, strnlen(bindAddress, 15));
    }
    port->m_wPort = static_cast<std::uint16_t>(portNumber);
    port->m_pfnAccept = acceptProc;
    port->m_pAcceptUser = acceptUser;
    port->m_pfnEvent = eventProc;
    port->m_pEventUser = eventUser;
    if (!AddPort(port)) {
        delete port;
        return RC_ERR_NO_MEMORY;
    }

    int result = Listen(*port);
    if (result == RC_OK) {
        CTableLock lock(*this);
        // With m_nTop at 98 the port gets slot 99, the last one; at 99 the test 100 < 100 fails
        // and the table is full.
        if (m_nTop + 1 < kMaxListeners) {
            m_table[static_cast<std::size_t>(++m_nTop)] = port;
        } else {
            CloseSocket(port->m_socket);
            result = RC_ERR_TABLE_FULL;
        }
    }
    // The port is on the list but not in the table here, and its socket is already closed, so
    // DestroyPort is all that is left to undo.
    if (result != RC_OK) {
        DestroyPort(port);
        return result;
    }
    // Lets a newly created thread go once its port is in the table; for later ports the flag is
    // already set and this changes nothing.
    ResumeAcceptThread();
    *handle = port;
    return RC_OK;
}

int CListenerState::ClosePort(CRCPort* handle) {
    {
        std::lock_guard<std::mutex> lock(m_portListLock);
        bool found = false;
        for (CRCPort* port : m_ports) {
            // The handle is only compared, not followed, until it is found on the list, so null or
            // an unlisted handle gives RC_ERR_NO_SUCH_PORT. The claim makes a second close of the
            // same port fail the same way while the first is still at work.
            if (port == handle && !port->m_bClosing) {
                port->m_bClosing = true;
                found = true;
                break;
            }
        }
        if (!found) {
            return RC_ERR_NO_SUCH_PORT;
        }
    }
    {
        CTableLock lock(*this);
        // Closed under the table lock, which the accept thread holds while it polls, so the
        // descriptor cannot be closed in the middle of a pass.
        CloseSocket(handle->m_socket);
        for (int i = 0; i <= m_nTop; ++i) {
            if (m_table[static_cast<std::size_t>(i)] == handle) {
                // Closes the gap to keep the table dense. Closing B in A, B, C (m_nTop 2) moves C
                // to slot 1, clears slot 2 and leaves m_nTop at 1.
                for (int j = i; j < m_nTop; ++j) {
                    m_table[static_cast<std::size_t>(j)] = m_table[static_cast<std::size_t>(j) + 1];
                }
                m_table[static_cast<std::size_t>(m_nTop--)] = nullptr;
                break;
            }
        }
    }
    DestroyPort(handle);
    return RC_OK;
}

void CListenerState::AcceptThread() {
    {
        std::unique_lock<std::mutex> lock(m_resumeLock);
        m_resumed.wait(lock, [this] { return m_bResumed || m_bStop.load(); });
    }
    pollfd fds[kMaxListeners + 1];
    CRCPort* ready[kMaxListeners];
    while (!m_bStop) {
        // Sleeps without the table lock, which gives the waiting thread time to take it; a mutex
        // alone promises no turn to a waiter.
        if (m_nTableWaiters > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        std::unique_lock<std::mutex> table(m_tableLock);
        if (m_nTop < 0) {
            // Nothing to accept, so the wait is made without the lock and an opening port can
            // enter the table meanwhile.
            table.unlock();
            pollfd wake = {m_wakeRead, POLLIN, 0};
            if (poll(&wake, 1, kEmptyTablePollMs) > 0) {
                DrainPipe(m_wakeRead);
            }
            continue;
        }
        // Every listening socket takes part in each pass (poll has no limit
        // on their number), plus the wake pipe last.
        int count = 0;
        for (int i = 0; i <= m_nTop; ++i) {
            ready[count] = m_table[static_cast<std::size_t>(i)];
            fds[count] = {ready[count]->m_socket, POLLIN, 0};
            ++count;
        }
        fds[count] = {m_wakeRead, POLLIN, 0};
        const int result = poll(fds, static_cast<nfds_t>(count) + 1, kAcceptWaitMs);
        if (result <= 0) {
            continue;
        }
        // Emptied so that old wake-up bytes do not end the next poll at once.
        if ((fds[count].revents & POLLIN) != 0) {
            DrainPipe(m_wakeRead);
        }
        for (int i = 0; i < count; ++i) {
            // The lock has been held since the ports were copied, so ready[i] is still open and
            // alive. Each port accepts one connection per pass; a socket with more waiting is
            // reported again by the next poll, so a busy port does not starve the others.
            if ((fds[i].revents & POLLIN) != 0) {
                AcceptOne(*ready[i]);
            }
        }
    }
}

void CListenerState::AcceptOne(CRCPort& port) {
    sockaddr_in peer{};
    socklen_t peerLength = sizeof peer;
    int sock = accept(port.m_socket, reinterpret_cast<sockaddr*>(&peer), &peerLength);
    if (sock == kInvalidSocket) {
        return;
    }
    SetCloseOnExec(sock);
    // The accept callback is asked first with id 0, and a nonzero answer turns the connection
    // away. The second call, below, passes the real id and its answer is ignored.
    if (port.m_pfnAccept != nullptr && port.m_pfnAccept(&port, 0, port.m_pAcceptUser) != 0) {
        CloseSocket(sock);
        return;
    }
    CRCConnect* conn = CRCConnect::Create(port.m_pfnEvent, port.m_pEventUser);
    if (conn == nullptr) {
        CloseSocket(sock);
        return;
    }
    // Copied now because conn is not touched again once its service has started.
    const std::uint32_t id = conn->m_dwId;
    bool attached = false;
    if (conn->m_hSendEvent != kInvalidSocket) {
        std::lock_guard<std::mutex> lock(conn->m_lock);
        attached = conn->AttachSocket(sock, true);
        if (peer.sin_family == AF_INET) {
            inet_ntop(AF_INET, &peer.sin_addr, conn->m_szPeerAddress,
                      sizeof(conn->m_szPeerAddress));
        }
    }
    // Here the socket is still this function's to close. After a successful attach, the failure
    // path below leaves it to the connection.
    if (!attached) {
        CloseSocket(sock);
        CRCConnect::Destroy(conn);
        return;
    }
    if (conn->StartService() != RC_OK) {
        CRCConnect::Destroy(conn);
        return;
    }
    if (port.m_pfnAccept != nullptr) {
        port.m_pfnAccept(&port, id, port.m_pAcceptUser);
    }
}

int RCOpenPort(CRCPort** handle, const char* bindAddress, int port, RCAcceptProc acceptProc,
               void* acceptUser, RCEventProc eventProc, void* eventUser) {
    if (!TransportStarted()) {
        return RC_ERR_NOT_STARTED;
    }
    if (handle == nullptr) {
        return RC_ERR_BAD_ARGUMENT;
    }
    *handle = nullptr;
    // Checked as int, before the narrowing to 16 bits, which would turn 65616 into port 80.
    if (port <= 0 || port > 65535) {
        return RC_ERR_BAD_ARGUMENT;
    }
    return TransportLibrary().listener.OpenPort(handle, bindAddress, port, acceptProc, acceptUser,
                                                eventProc, eventUser);
}

int RCClosePort(CRCPort* handle) {
    if (!TransportStarted()) {
        return RC_ERR_NOT_STARTED;
    }
    return TransportLibrary().listener.ClosePort(handle);
}
