/*
 * Carries one connection's traffic on its own thread and lets other threads act on the connection
 * by id. RCSend only records a request and signals an eventfd; ServiceLoop picks it up, writes the
 * length prefix and then the body, and reports completion through the callback. The same loop
 * feeds readable bytes to the frame receiver, hands over whole messages and watches for stalled
 * bodies. The calls by id take the busy mark first and the lock second, and let go in the opposite
 * order; Destroy takes the mark and keeps it.
 */
#include "transport/Connection.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <new>

#include "core/LittleEndian.h"
#include "transport/Library.h"

namespace {

// Receive calls never wait, also on a blocking socket: after a readable
// report the prefix may be whole while the body has not arrived yet.
long ReceiveFromSocket(void* context, void* buffer, std::size_t size) {
    // A result of 0 (the peer closed) is passed on and ends the framing, while -1 only tells the
    // receiver that nothing came this time.
    const ssize_t got = recv(*static_cast<const int*>(context), buffer, size, MSG_DONTWAIT);
    return got < 0 ? -1 : static_cast<long>(got);
}

// Bounds both polls of the loop, so the stall check runs even when no byte and no request arrives.
constexpr int kServiceWaitMs = 10;

}  // namespace

CRCConnect::CRCConnect(std::uint32_t id, RCEventProc eventProc, void* user,
                       std::uint32_t maxReceive)
    : m_dwId(id),
      m_pfnEvent(eventProc),
      m_pUser(user),
      m_receiver(maxReceive, &TransportLibrary().receiveBudget) {}

// Any new byte restarts the clock, so a slow body is kept and only a silent one ends. With a limit
// of 5000 ms, a body stuck at 100 bytes is reported once more than 5000 ms have passed since the
// pass that first saw 100.
bool CRCConnect::BodyStalled() {
    if (m_receiver.Phase() != 1) {
        m_bTimingBody = false;
        return false;
    }
    const auto now = std::chrono::steady_clock::now();
    const std::uint32_t received = m_receiver.BodyReceived();
    if (!m_bTimingBody || received != m_nTimedReceived) {
        m_bTimingBody = true;
        m_nTimedReceived = received;
        m_bodyProgress = now;
        return false;
    }
    return now - m_bodyProgress >
           std::chrono::milliseconds(TransportLibrary().dwBodyStallMs.load());
}

// The receiver's destructor gives an unfinished body's reservation back to the budget; the
// descriptors are closed earlier, in Destroy.
CRCConnect::~CRCConnect() = default;

CRCConnect* CRCConnect::Create(RCEventProc eventProc, void* user, std::uint32_t maxReceive) {
    CRCConnect* conn = new (std::nothrow) CRCConnect(0, eventProc, user, maxReceive);
    if (conn == nullptr) {
        return nullptr;
    }
    conn->m_hSendEvent = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // The registry needs the object before it can hand out an id, so the connection is built with
    // id 0 and numbered afterwards.
    const std::uint32_t id = TransportLibrary().registry.Register(conn);
    if (id == 0) {
        CloseSocket(conn->m_hSendEvent);
        delete conn;
        return nullptr;
    }
    conn->m_dwId = id;
    return conn;
}

bool CRCConnect::AttachSocket(int sock, bool nonBlocking) {
    // Done before any member changes: on failure the caller still owns sock and the connection is
    // as it was.
    if (nonBlocking && !SetNonBlocking(sock)) {
        return false;
    }
    EnableKeepAlive(sock);
    EnableNoDelay(sock);
    m_socket = sock;
    m_bNonBlocking = nonBlocking;
    m_bConnected = true;
    return true;
}

int CRCConnect::StartService() {
    try {
        // Detached, as nobody joins it; RCCloseConnection learns of its end from the registry.
        // Unless the caller holds m_lock, the object may be gone before this returns.
        std::thread(&CRCConnect::ServiceThread, this).detach();
    } catch (const std::exception&) {
        return RC_ERR_NO_MEMORY;
    }
    return RC_OK;
}

void CRCConnect::Destroy(CRCConnect* conn) {
    CConnectionRegistry& registry = TransportLibrary().registry;
    const std::uint32_t id = conn->m_dwId;
    // Waits for calls that are still using the object. The mark is not released again, so no later
    // call can get in before the delete.
    registry.TakeBusy(id);
    {
        std::lock_guard<std::mutex> lock(conn->m_lock);
        conn->m_bClosing = true;
        conn->m_bConnected = false;
        if (conn->m_socket != kInvalidSocket) {
            shutdown(conn->m_socket, SHUT_RDWR);
            CloseSocket(conn->m_socket);
        }
        CloseSocket(conn->m_hSendEvent);
    }
    delete conn;
    // Comes after the delete, so a thread in WaitUntilRemoved returns only when the connection is
    // really gone.
    registry.Remove(id);
}

// Signals sent before the thread reads the counter merge into one wake-up, which is why the
// request itself is kept in m_bSendPending.
void CRCConnect::SignalSendEvent() {
    const std::uint64_t one = 1;
    if (m_hSendEvent != kInvalidSocket && write(m_hSendEvent, &one, sizeof(one)) < 0) {
        // The counter is already non-zero: the thread will wake anyway.
    }
}

void CRCConnect::ServiceThread(CRCConnect* conn) {
    conn->ServiceLoop();
    Destroy(conn);
}

// Must be called without m_lock: the callback may call RCSend or RCCloseConnection, which lock it
// again.
void CRCConnect::Deliver(std::uint32_t event, const void* data, std::int32_t length) {
    if (m_pfnEvent != nullptr) {
        m_pfnEvent(m_dwId, event, m_pUser, data, length);
    }
}

void CRCConnect::MarkClosing() {
    std::lock_guard<std::mutex> lock(m_lock);
    m_bConnected = false;
    m_bClosing = true;
}

void CRCConnect::DeliverClosed() {
    // Marked first, so an RCSend made from the callback or after it is
    // refused (12) instead of being accepted and never answered.
    MarkClosing();
    // Set before the callback; ServiceLoop tests it so that RCE_CLOSED is not delivered a second
    // time.
    m_bClosedDelivered = true;
    Deliver(RCE_CLOSED, nullptr, 0);
}

void CRCConnect::ServiceLoop() {
    int sock = kInvalidSocket;
    int sendEvent = kInvalidSocket;
    {
        // Also waits until RCConnect has finished its setup. The copied descriptors stay usable
        // without the lock because this thread is the one that closes them.
        std::lock_guard<std::mutex> lock(m_lock);
        sock = m_socket;
        sendEvent = m_hSendEvent;
        // Recorded before the first event, so a close requested inside a callback is recognised as
        // coming from this thread.
        m_serviceThread = std::this_thread::get_id();
    }
    Deliver(RCE_CONNECTED, nullptr, 0);

    while (!m_bClosing) {
        if (BodyStalled()) {
            DeliverClosed();
            break;
        }
        bool pending = false;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            pending = m_bSendPending;
        }
        if (!pending) {
            // Wait for the send-pending event; incoming bytes and close
            // requests end the wait early.
            pollfd fds[2] = {{sendEvent, POLLIN, 0}, {sock, POLLIN, 0}};
            const int ready = poll(fds, 2, kServiceWaitMs);
            if (ready < 0 && errno != EINTR) {
                DeliverClosed();
                break;
            }
            if (ready > 0 && (fds[0].revents & POLLIN) != 0) {
                std::uint64_t count = 0;
                // Reading resets the counter to zero; otherwise poll would return at once on every
                // later pass.
                if (read(sendEvent, &count, sizeof(count)) < 0) {
                    // Already drained; the state is m_bSendPending.
                }
            }
            // Looked up again, so that a request which arrived during the wait is served in this
            // pass.
            std::lock_guard<std::mutex> lock(m_lock);
            pending = m_bSendPending;
        }
        if (pending) {
            SendStep(sock);
            if (m_bClosedDelivered) {
                break;
            }
        }
        if (m_bClosing) {
            break;
        }

        // While a send is held up, this poll waits for room in the socket. An idle socket is
        // normally writable and returns at once, so the pace then comes from the first poll. Error
        // and hang-up flags are reported without being asked for.
        pollfd fd = {sock, POLLIN | POLLOUT, 0};
        const int ready = poll(&fd, 1, kServiceWaitMs);
        if (ready == 0 || (ready < 0 && errno == EINTR)) {
            continue;
        }
        if (ready < 0 || (fd.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) {
            DeliverClosed();
            break;
        }
        if ((fd.revents & POLLIN) != 0) {
            ReceiveStep(sock);
        }
        if ((fd.revents & POLLOUT) != 0) {
            m_bWritable = true;
        }
    }
    // Reached without the event when only the closing flag ended the loop, as after
    // RCCloseConnection or a close found by the receiver.
    if (!m_bClosedDelivered) {
        DeliverClosed();
    }
}

// Returns true when the caller may go on, even if only part or, after EINTR, nothing was sent;
// m_nSent tells how far it got. MSG_NOSIGNAL turns a broken connection into an error code instead
// of a process-wide SIGPIPE.
bool CRCConnect::SendSome(int sock, const std::uint8_t* data, std::size_t size, bool more) {
    const ssize_t sent = send(sock, data, size, MSG_NOSIGNAL | (more ? MSG_MORE : 0));
    if (sent >= 0) {
        m_nSent += static_cast<std::size_t>(sent);
        return true;
    }
    if (errno == EINTR) {
        return true;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS) {
        // SendStep does nothing from here until ServiceLoop sees POLLOUT; the request stays
        // pending and resumes at m_nSent.
        m_bWritable = false;
        return false;
    }
    DeliverClosed();
    return false;
}

void CRCConnect::SendStep(int sock) {
    if (!m_bWritable) {
        return;
    }
    while (!m_bPrefixSent) {
        // The prefix waits in the socket for the body that follows.
        if (!SendSome(sock, m_sendPrefix + m_nSent, sizeof(m_sendPrefix) - m_nSent, true)) {
            return;
        }
        if (m_nSent == sizeof(m_sendPrefix)) {
            m_bPrefixSent = true;
            m_nSent = 0;
        }
    }
    const std::size_t length = static_cast<std::size_t>(m_nSendLength);
    while (m_nSent < length) {
        if (m_bClosing) {
            return;
        }
        // If the socket takes each piece whole, a body of 1200000 bytes goes out as 524288, 524288
        // and 151424. The closing flag is tested between pieces.
        const std::size_t piece = std::min(length - m_nSent, kMaxSendPiece);
        if (!SendSome(sock, m_pSendData + m_nSent, piece)) {
            return;
        }
    }
    // Hands back the pointer given to RCSend. The request is still pending during the callback, so
    // an RCSend made there gets RC_ERR_SEND_BUSY; clearing it earlier would let the resets below
    // wipe a new request.
    Deliver(RCE_SENT, m_pSendData, m_nSendLength);
    std::lock_guard<std::mutex> lock(m_lock);
    m_bPrefixSent = false;
    m_nSent = 0;
    m_bSendPending = false;
}

void CRCConnect::ReceiveStep(int sock) {
    switch (m_receiver.Step(&ReceiveFromSocket, &sock)) {
        case CFrameReceiver::Status::kMessage:
            Deliver(RCE_RECEIVED, m_receiver.Body(),
                    static_cast<std::int32_t>(m_receiver.BodySize()));
            // The body is freed here, so the callback must copy whatever it wants to keep.
            m_receiver.ReleaseBody();
            break;
        case CFrameReceiver::Status::kClose: {
            std::lock_guard<std::mutex> lock(m_lock);
            // Only sets the flag; ServiceLoop then ends and delivers RCE_CLOSED.
            m_bClosing = true;
            break;
        }
        case CFrameReceiver::Status::kIdle:
            break;
    }
}

int RCSend(std::uint32_t id, const void* data, std::int32_t length) {
    if (!TransportStarted()) {
        return RC_ERR_NOT_STARTED;
    }
    if (data == nullptr || length <= 0) {
        return RC_ERR_BAD_ARGUMENT;
    }
    CConnectionRegistry& registry = TransportLibrary().registry;
    CRCConnect* conn = registry.TakeBusy(id);
    if (conn == nullptr) {
        return RC_ERR_NO_SUCH_CONNECTION;
    }
    int result = RC_OK;
    {
        std::lock_guard<std::mutex> lock(conn->m_lock);
        if (!conn->m_bConnected) {
            result = RC_ERR_NOT_CONNECTED;
        } else if (conn->m_bSendPending) {
            result = RC_ERR_SEND_BUSY;
        } else {
            // The bytes are not copied: the caller must keep them unchanged until RCE_SENT or
            // RCE_CLOSED.
            conn->m_pSendData = static_cast<const std::uint8_t*>(data);
            conn->m_nSendLength = length;
            // A length of 300 (0x12C) is stored as 2C 01 00 00.
            StoreLE32(conn->m_sendPrefix, static_cast<std::uint32_t>(length));
            conn->m_nSent = 0;
            conn->m_bPrefixSent = false;
            conn->m_bSendPending = true;
            conn->SignalSendEvent();
        }
    }
    registry.ReleaseBusy(id);
    return result;
}

int RCCloseConnection(std::uint32_t id) {
    if (!TransportStarted()) {
        return RC_ERR_NOT_STARTED;
    }
    CConnectionRegistry& registry = TransportLibrary().registry;
    CRCConnect* conn = registry.TakeBusy(id);
    if (conn == nullptr) {
        // An unknown id counts as success, so closing twice does no harm.
        return RC_OK;
    }
    bool calledByServiceThread = false;
    {
        std::lock_guard<std::mutex> lock(conn->m_lock);
        conn->m_bClosing = true;
        // Shutting down (not closing) wakes a service thread blocked in a send
        // on a blocking socket or waiting in poll; the descriptor stays valid
        // until the service thread itself closes it.
        if (conn->m_socket != kInvalidSocket) {
            shutdown(conn->m_socket, SHUT_RDWR);
        }
        conn->SignalSendEvent();
        calledByServiceThread = conn->m_serviceThread == std::this_thread::get_id();
    }
    // Must come before the wait: Destroy needs this mark, and holding it would block both threads
    // for good.
    registry.ReleaseBusy(id);
    // The service thread cannot wait for its own end; it leaves the loop after the callback
    // returns.
    if (!calledByServiceThread) {
        registry.WaitUntilRemoved(id);
    }
    return RC_OK;
}

namespace {

// Runs read(connection) under its lock while its busy mark keeps it alive.
template <typename Read>
int ReadConnection(std::uint32_t id, const Read& read) {
    if (!TransportStarted()) {
        return RC_ERR_NOT_STARTED;
    }
    CConnectionRegistry& registry = TransportLibrary().registry;
    CRCConnect* conn = registry.TakeBusy(id);
    if (conn == nullptr) {
        return RC_ERR_NO_SUCH_CONNECTION;
    }
    {
        std::lock_guard<std::mutex> lock(conn->m_lock);
        read(*conn);
    }
    registry.ReleaseBusy(id);
    return RC_OK;
}

}  // namespace

int RCGetPeerAddress(std::uint32_t id, char (*address)[16]) {
    return ReadConnection(id, [address](const CRCConnect& conn) {
        // Stays empty for a connection made by RCConnect.
        std::memcpy(*address, conn.m_szPeerAddress, sizeof(conn.m_szPeerAddress));
    });
}

int RCGetPeer(std::uint32_t id, char (*host)[16], int* port) {
    return ReadConnection(id, [host, port](const CRCConnect& conn) {
        if (host != nullptr) {
            std::memcpy(*host, conn.m_szHost, sizeof(conn.m_szHost));
        }
        if (port != nullptr) {
            *port = conn.m_wPort;
        }
    });
}
