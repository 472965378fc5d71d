// Viewers for the agent tests: a small viewer on the transport's listener
// that decodes the screen messages it receives, a raw listener that accepts
// and never reads (so a large message stays in flight), and a listener whose
// accept queue is full (so a connection attempt hangs until it is closed).
#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "AgentTestSupport.h"
#include "session/FrameDecoder.h"
#include "transport/Transport.h"

namespace agent_test {

// A viewer on 127.0.0.1 built on RCOpenPort. The transport must be started
// (RCStartup) while it is open. Every received body is checked and decoded;
// Reconstruction() is the frame as the last message restored it.
class TestViewer {
public:
    struct Message {
        std::uint32_t id;
        Clock::time_point when;
        FrameDecodeResult result;
        ScreenFrameHeader header;
        std::int32_t length;
    };

    TestViewer() = default;
    ~TestViewer();
    TestViewer(const TestViewer&) = delete;
    TestViewer& operator=(const TestViewer&) = delete;

    // Listens on a free loopback port; false when none could be opened.
    bool Open();
    // Listens on 127.0.0.1:port; false when it is taken.
    bool OpenAt(int port);
    // Stops listening; the connections it accepted go on. RCCleanup waits for
    // every port, so a test whose agent window ends the transport stops
    // listening first.
    void StopListening();
    // Stops listening and ends every connection it accepted.
    void Close();
    int Port() const { return m_nPort; }

    std::vector<std::uint32_t> Connections() const;
    std::vector<Message> Messages() const;
    std::vector<std::uint8_t> Reconstruction() const;
    bool IsClosed(std::uint32_t id) const;

    bool WaitForConnections(std::size_t count, std::chrono::milliseconds timeout = kWait);
    bool WaitForMessages(std::size_t count, std::chrono::milliseconds timeout = kWait);
    bool WaitForClosed(std::uint32_t id, std::chrono::milliseconds timeout = kWait);

    // Answers an agent's offer of the rectangle stream (README, "Changed
    // rectangles only") and decodes its rectangle messages, telling each
    // decoded message as shown. Off by default: the viewer then speaks the
    // screen stream only. Call before the agent connects.
    void EnableRectStream() { m_bRectStream = true; }

    // Sends one body to connection id (offered again while the previous send
    // is still finishing) and waits for its RCE_SENT; returns RCSend's result,
    // or -1 when RCE_SENT did not come in time.
    int SendAndWait(std::uint32_t id, const void* data, std::int32_t length,
                    std::chrono::milliseconds timeout = kWait);

private:
    static int AcceptProc(CRCPort* port, std::uint32_t id, void* user);
    static int EventProc(std::uint32_t id, std::uint32_t event, void* user, const void* data,
                         std::int32_t length);

    CRCPort* m_port = nullptr;
    int m_nPort = 0;
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::uint32_t> m_connections;
    std::vector<std::uint32_t> m_closed;
    std::vector<Message> m_messages;
    std::vector<std::uint32_t> m_sent;
    CFrameDecoder m_decoder;
    bool m_bRectStream = false;
    std::vector<std::uint32_t> m_answered;
    // The record the transport holds while m_bControlBusy.
    std::array<std::uint8_t, 52> m_control{};
    bool m_bControlBusy = false;
    ScreenFrameHeader m_lastHeader;
};

// Accepts one connection on 127.0.0.1 and never reads from it; its receive
// buffer is tiny, so a large message to it cannot complete.
class StalledViewer {
public:
    StalledViewer();
    ~StalledViewer();
    int Port() const { return m_nPort; }
    // Accepts the pending connection; false when none came in time.
    bool Accept(std::chrono::milliseconds timeout = kWait);
    // Bytes that arrived and wait unread.
    int Pending() const;
    // Closes the accepted connection with unread data (the peer sees a reset).
    void CloseConnection();

private:
    int m_listener = -1;
    int m_connection = -1;
    int m_nPort = 0;
};

}  // namespace agent_test
