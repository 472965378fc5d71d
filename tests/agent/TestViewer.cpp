/*
 * Plays the viewer's side of agent connections over loopback sockets. The transport calls
 * AcceptProc and EventProc, which record connections, messages, sends and closes under m_lock and
 * then notify m_changed; the Wait methods sleep on that condition and the getters copy under the
 * same lock. Received bodies go to one decoder shared by the connections, and with the rectangle
 * stream enabled EventProc also sends control records back. StalledViewer works on raw sockets
 * instead and leaves what arrives unread.
 */
#include "TestViewer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "session/RectMessage.h"

namespace agent_test {

namespace {

sockaddr_in Loopback(int port, const char* host = "127.0.0.1") {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    ::inet_pton(AF_INET, host, &address.sin_addr);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return address;
}

// Reads back the port the system chose after a bind to port 0; a result of 0 means getsockname
// failed.
int BoundPort(int fd) {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        return 0;
    }
    return ntohs(address.sin_port);
}

// A listening socket on host:*port (*port 0: a port the system picks, stored
// back into *port).
int ListenLoopback(int backlog, int receiveBuffer, int* port, const char* host = "127.0.0.1") {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    // Set before listen, because accepted sockets inherit the listener's receive buffer size.
    if (receiveBuffer > 0) {
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    }
    sockaddr_in address = Loopback(*port, host);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, backlog) != 0) {
        ::close(fd);
        return -1;
    }
    *port = BoundPort(fd);
    return fd;
}

// Resetting fd to -1 makes a second call do nothing, so a number the system has since reused is
// not closed by mistake.
void CloseFd(int& fd) {
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

}  // namespace

TestViewer::~TestViewer() {
    Close();
}

bool TestViewer::Open() {
    // Another process can take the free port before RCOpenPort binds it, so up to 20 ports are
    // tried. The loop stops once m_port is set.
    for (int attempt = 0; attempt < 20 && m_port == nullptr; ++attempt) {
        const int port = FreeLoopbackPort();
        if (port != 0 && RCOpenPort(&m_port, "127.0.0.1", port, &TestViewer::AcceptProc, this,
                                    &TestViewer::EventProc, this) == RC_OK) {
            m_nPort = port;
        }
    }
    return m_port != nullptr;
}

bool TestViewer::OpenAt(int port) {
    if (m_port == nullptr && RCOpenPort(&m_port, "127.0.0.1", port, &TestViewer::AcceptProc, this,
                                        &TestViewer::EventProc, this) == RC_OK) {
        m_nPort = port;
    }
    return m_port != nullptr;
}

void TestViewer::StopListening() {
    if (m_port != nullptr) {
        RCClosePort(m_port);
        m_port = nullptr;
    }
}

void TestViewer::Close() {
    StopListening();
    // Connections() returns a copy, so m_lock is not held during RCCloseConnection while EventProc
    // may need it for RCE_CLOSED.
    for (std::uint32_t id : Connections()) {
        RCCloseConnection(id);
    }
}

int TestViewer::AcceptProc(CRCPort* /*port*/, std::uint32_t id, void* user) {
    auto* self = static_cast<TestViewer*>(user);
    if (id != 0) {
        {
            std::lock_guard<std::mutex> lock(self->m_lock);
            self->m_connections.push_back(id);
        }
        self->m_changed.notify_all();
    }
    return 0;
}

int TestViewer::EventProc(std::uint32_t id, std::uint32_t event, void* user, const void* data,
                          std::int32_t length) {
    auto* self = static_cast<TestViewer*>(user);
    {
        std::lock_guard<std::mutex> lock(self->m_lock);
        switch (event) {
            case RCE_RECEIVED: {
                // kShortBody is only a starting value; both branches below set the result and the
                // header.
                Message message{id, Clock::now(), FrameDecodeResult::kShortBody, {}, length};
                const auto* bytes = static_cast<const std::uint8_t*>(data);
                // A negative length counts as 0, since a direct cast to size_t would turn it into
                // a huge size.
                const auto size = static_cast<std::size_t>(length > 0 ? length : 0);
                const bool answered = std::find(self->m_answered.begin(), self->m_answered.end(),
                                                id) != self->m_answered.end();
                std::uint32_t frameNo = 0;
                // The rectangle mark counts only on a connection whose offer was answered; before
                // that, every body is decoded as a screen message.
                if (answered && HasRectMark(bytes, size)) {
                    RectMessageInfo rects;
                    message.result = ParseRectMessage(data, size, &rects) == RectParseResult::kOk
                                         ? self->m_decoder.ApplyRects(rects, nullptr)
                                         : FrameDecodeResult::kBadRectMessage;
                    // Only the frame number is taken from a rectangle message, so the recorded
                    // header is the one of the last screen message.
                    message.header = self->m_lastHeader;
                    frameNo = rects.dwFrameNo;
                } else {
                    ScreenMessageInfo info;
                    message.result = self->m_decoder.Decode(data, size, &info, nullptr);
                    message.header = info.header;
                    self->m_lastHeader = info.header;
                    frameNo = info.header.dwFrameNo;
                }
                self->m_messages.push_back(message);
                const bool decoded = message.result == FrameDecodeResult::kOk ||
                                     message.result == FrameDecodeResult::kUnchanged;
                const bool answer = self->m_bRectStream && !answered && HasRectOffer(bytes, size);
                // One control record is in flight at a time, because m_control must not change
                // until its RCE_SENT. A frame decoded meanwhile gets no record: if frame 8 arrives
                // while the record for frame 7 is still out, 8 is not told as shown.
                if (decoded && (answered || answer) && !self->m_bControlBusy) {
                    WriteRectControl(answer ? kRectKindAnswer : kRectKindShown, frameNo,
                                     self->m_control.data());
                    // m_lock is still held, so the RCE_SENT for this record cannot be handled
                    // before m_bControlBusy is set. The id joins m_answered only when the send was
                    // accepted, which leaves a refused answer to be tried at the next offer.
                    if (RCSend(id, self->m_control.data(), 52) == RC_OK) {
                        self->m_bControlBusy = true;
                        if (answer) {
                            self->m_answered.push_back(id);
                        }
                    }
                }
                break;
            }
            case RCE_SENT:
                // The buffer's address tells the viewer's own control records from bodies sent by
                // SendAndWait; only the latter may raise the counts in m_sent.
                if (data == self->m_control.data()) {
                    self->m_bControlBusy = false;
                    break;
                }
                self->m_sent.push_back(id);
                break;
            case RCE_CLOSED:
                self->m_closed.push_back(id);
                // The next connection is a new session that starts from zeros.
                self->m_decoder.ReleaseBuffers();
                self->m_bControlBusy = false;
                break;
            default:
                break;
        }
    }
    self->m_changed.notify_all();
    return 0;
}

std::vector<std::uint32_t> TestViewer::Connections() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_connections;
}

std::vector<TestViewer::Message> TestViewer::Messages() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_messages;
}

std::vector<std::uint8_t> TestViewer::Reconstruction() const {
    std::lock_guard<std::mutex> lock(m_lock);
    // Copied under the lock, since a later message or RCE_CLOSED can change or release the
    // decoder's buffers.
    const std::uint8_t* frame = m_decoder.Reconstruction();
    if (frame == nullptr) {
        return {};
    }
    return std::vector<std::uint8_t>(frame, frame + m_decoder.FrameSize());
}

bool TestViewer::IsClosed(std::uint32_t id) const {
    std::lock_guard<std::mutex> lock(m_lock);
    return std::find(m_closed.begin(), m_closed.end(), id) != m_closed.end();
}

bool TestViewer::WaitForConnections(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, timeout, [&] { return m_connections.size() >= count; });
}

bool TestViewer::WaitForMessages(std::size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_lock);
    // The count is a total since construction and is checked before sleeping. After three
    // messages, a count of 3 returns at once, and waiting for one more takes a count of 4.
    return m_changed.wait_for(lock, timeout, [&] { return m_messages.size() >= count; });
}

bool TestViewer::WaitForClosed(std::uint32_t id, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_lock);
    return m_changed.wait_for(lock, timeout, [&] {
        return std::find(m_closed.begin(), m_closed.end(), id) != m_closed.end();
    });
}

int TestViewer::SendAndWait(std::uint32_t id, const void* data, std::int32_t length,
                            std::chrono::milliseconds timeout) {
    std::size_t before = 0;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Earlier sends to this id stay in m_sent, so the wait compares against their number: with
        // two finished before, it ends at the third.
        before = static_cast<std::size_t>(std::count(m_sent.begin(), m_sent.end(), id));
    }
    // The previous send's RCE_SENT may still be running its callback, which
    // keeps the connection busy until it returns.
    int result = RCSend(id, data, length);
    // Only a busy connection is retried, up to 1000 times with 1 ms pauses; other errors return at
    // once. The timeout starts after this loop.
    for (int attempt = 0; result == RC_ERR_SEND_BUSY && attempt < 1000; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        result = RCSend(id, data, length);
    }
    if (result != RC_OK) {
        return result;
    }
    std::unique_lock<std::mutex> lock(m_lock);
    const bool sent = m_changed.wait_for(lock, timeout, [&] {
        return static_cast<std::size_t>(std::count(m_sent.begin(), m_sent.end(), id)) > before;
    });
    return sent ? RC_OK : -1;
}

StalledViewer::StalledViewer() {
    // m_nPort is 0 here, so the system picks the port and ListenLoopback stores it back. On
    // failure m_listener is -1 and Accept returns false.
    m_listener = ListenLoopback(1, 4096, &m_nPort);
}

StalledViewer::~StalledViewer() {
    CloseFd(m_connection);
    CloseFd(m_listener);
}

bool StalledViewer::Accept(std::chrono::milliseconds timeout) {
    if (m_listener < 0) {
        return false;
    }
    pollfd ready{m_listener, POLLIN, 0};
    // poll bounds the wait, as accept4 on this blocking socket would otherwise wait without limit.
    // A timeout and a poll error both give false.
    if (::poll(&ready, 1, static_cast<int>(timeout.count())) != 1) {
        return false;
    }
    m_connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    return m_connection >= 0;
}

int StalledViewer::Pending() const {
    int pending = 0;
    // FIONREAD counts the waiting bytes without consuming them, so asking does not relieve the
    // stall.
    if (m_connection < 0 || ::ioctl(m_connection, FIONREAD, &pending) != 0) {
        return 0;
    }
    return pending;
}

void StalledViewer::CloseConnection() {
    CloseFd(m_connection);
}

}  // namespace agent_test
