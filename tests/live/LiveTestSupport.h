// The pieces the live-screen tests share: the real main frame (offscreen)
// with a port of the test's own, a device sender built from the session's
// frame source and the transport's client side, a raw peer for what no agent
// sends, and picture comparisons.
//
// The process runs one Qt application and the transport for all its tests
// (LiveEnvironment.cpp); every wait runs the Qt event loop, so the frame's
// posted work happens while a test waits.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QString>

#include "platform/imagekit/Image.h"
#include "session/FrameSource.h"
#include "session/InputEvent.h"
#include "session/ScreenFrameHeader.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/QtEvents.h"
#include "tests/support/RawPeer.h"
#include "tests/support/TestScreen.h"
#include "viewer/MainFrame.h"

namespace livetest {

using namespace std::chrono_literals;

inline constexpr auto kWait = 10000ms;

using test_support::FreeLoopbackPort;
using test_support::ProcessFor;
using test_support::ProcessUntil;

// The main frame under test, made and created (offscreen, shown) with the
// options given; it records the connection state just before and just after
// it handles each message 0x0470.
class CTestFrame : public CMainFrame {
public:
    // settings: the store the frame keeps its devices' views in (none:
    // nothing is remembered).
    explicit CTestFrame(const MainFrameOptions& options, SettingsStore* settings = nullptr);
    ~CTestFrame() override;

    // Connection states seen around the handling of 0x0470: before, after,
    // before, after, ...
    std::vector<std::uint32_t> StatesAroundDisconnects() const { return m_states; }
    int Disconnects() const { return static_cast<int>(m_states.size() / 2); }

protected:
    bool event(QEvent* event) override;

private:
    std::vector<std::uint32_t> m_states;
};

// Options with a free port and the program's own provider search.
MainFrameOptions TestOptions();

using test_support::CTestScreen;
using test_support::ExpectedBgr;
using test_support::ShowsScreen;

// The test's device end: a connection made with RCConnect; screen messages
// are sent with RCSend, input events the viewer sends are collected.
class CTestAgent {
public:
    CTestAgent() = default;
    ~CTestAgent();
    CTestAgent(const CTestAgent&) = delete;
    CTestAgent& operator=(const CTestAgent&) = delete;

    bool Connect(int port);
    // Sends body and waits for RCE_SENT; false when refused, closed or late.
    bool Send(const std::vector<std::uint8_t>& body, std::chrono::milliseconds timeout = kWait);
    // screen.Next, then Send; false when nothing changed or the send failed.
    bool SendFrame(CTestScreen& screen);
    // Input events received so far (each 52-byte body, parsed).
    std::vector<InputEvent> Inputs() const;
    std::size_t InputCount() const;
    bool IsClosed() const { return m_bClosed.load(); }
    // Waits (running Qt events) until the connection has ended.
    bool WaitClosed(std::chrono::milliseconds timeout = kWait);
    void Close();

private:
    static int OnEvent(std::uint32_t id, std::uint32_t event, void* user, const void* data,
                       std::int32_t length);

    std::uint32_t m_dwId = 0;
    std::vector<std::uint8_t> m_sending;
    std::atomic<int> m_nSent{0};
    std::atomic<bool> m_bClosed{false};
    mutable std::mutex m_lock;
    std::vector<InputEvent> m_inputs;
};

// A device end on a plain socket, for bytes no agent sends; its wait for
// the viewer's close runs Qt events meanwhile.
class CRawPeer : public test_support::CRawPeer {
public:
    bool WaitClosedByViewer(std::chrono::milliseconds timeout = kWait);
};

// A screen message built by hand.
std::vector<std::uint8_t> BuildMessage(const ScreenFrameHeader& header,
                                       const std::vector<std::uint8_t>& payload);
// LZO1X-1 of data.
std::vector<std::uint8_t> Compress(const std::vector<std::uint8_t>& data);

// Message boxes shown since the last ClearMessages (none is ever displayed).
struct ShownMessage {
    QString text;
    bool bListeningWhenShown;
};
std::vector<ShownMessage> Messages();
void ClearMessages();
// The frame whose listening state the message recorder notes.
void WatchFrame(const CMainFrame* frame);

}  // namespace livetest
