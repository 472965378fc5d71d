/*
 * Drives the real main frame from both sides: CTestFrame is the viewer, CTestAgent and CRawPeer
 * are devices, and a recorder stands in for message boxes. A test's Send goes through RCSend, the
 * transport reports to OnEvent on its service thread, and the waits watch the atomics set there
 * while Qt events run. The message list and the watched frame are shared by the whole process, so
 * a test that counts messages has to call ClearMessages first.
 */
#include "LiveTestSupport.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include <QCoreApplication>
#include <QTest>

#include "session/FrameCompressor.h"
#include "transport/Transport.h"
#include "viewer/FrameMessage.h"
#include "viewer/MessageBox.h"
#include "viewer/ResourceIds.h"

namespace livetest {

// ---------------------------------------------------------------- CTestFrame

CTestFrame::CTestFrame(const MainFrameOptions& options, SettingsStore* settings)
    : CMainFrame(settings, options) {
    // Set before Create, so a message box shown while creating is recorded with this frame's
    // listening state.
    WatchFrame(this);
    if (Create()) {
        show();
        // Offscreen windows are exposed at once; the result adds nothing.
        (void)QTest::qWaitForWindowExposed(this);
    }
}

// Runs before the base class is destroyed, so a box shown during that is recorded as not
// listening. Only one frame is watched: a newer CTestFrame replaces an older one, and destroying
// either clears the watch.
CTestFrame::~CTestFrame() {
    WatchFrame(nullptr);
}

bool CTestFrame::event(QEvent* event) {
    const bool disconnect = CFrameMessageEvent::MessageOf(event->type()) == WM_CONNECTION_CLOSED;
    if (disconnect) {
        // Pushed in pairs around the base handler, which Disconnects() relies on: two messages
        // give four states, and 4 / 2 = 2.
        m_states.push_back(GetConnectionState());
    }
    const bool result = CMainFrame::event(event);
    if (disconnect) {
        m_states.push_back(GetConnectionState());
    }
    return result;
}

MainFrameOptions TestOptions() {
    MainFrameOptions options;
    options.nListenPort = FreeLoopbackPort();
    return options;
}

// ---------------------------------------------------------------- CTestAgent

CTestAgent::~CTestAgent() {
    Close();
}

bool CTestAgent::Connect(int port) {
    Close();
    // Cleared after the old connection is closed and before the new one starts, so the old end is
    // not taken for the new one's. m_nSent and m_inputs are not cleared and run on across
    // connections.
    m_bClosed.store(false);
    return RCConnect(&m_dwId, "127.0.0.1", port, &CTestAgent::OnEvent, this, 5000) == RC_OK;
}

int CTestAgent::OnEvent(std::uint32_t, std::uint32_t event, void* user, const void* data,
                        std::int32_t length) {
    auto* self = static_cast<CTestAgent*>(user);
    switch (event) {
        case RCE_RECEIVED: {
            InputEvent input;
            if (ParseInputEvent(data, length, &input)) {
                std::lock_guard<std::mutex> lock(self->m_lock);
                self->m_inputs.push_back(input);
            }
            break;
        }
        case RCE_SENT:
            self->m_nSent.fetch_add(1);
            break;
        case RCE_CLOSED:
            self->m_bClosed.store(true);
            break;
        default:
            break;
    }
    return 0;
}

bool CTestAgent::Send(const std::vector<std::uint8_t>& body, std::chrono::milliseconds timeout) {
    if (m_dwId == 0 || body.empty()) {
        return false;
    }
    // Held in a member so that the bytes outlive this call when the wait times out.
    m_sending = body;
    // Read before RCSend, because RCE_SENT may arrive on the service thread before RCSend returns;
    // a later reading could miss it.
    const int before = m_nSent.load();
    if (RCSend(m_dwId, m_sending.data(), static_cast<std::int32_t>(m_sending.size())) != RC_OK) {
        return false;
    }
    // A closed connection ends the wait too, so the count is compared once more: with before at 3,
    // a close that leaves it at 3 gives false.
    return ProcessUntil([&] { return m_nSent.load() != before || m_bClosed.load(); }, timeout) &&
           m_nSent.load() != before;
}

bool CTestAgent::SendFrame(CTestScreen& screen) {
    std::vector<std::uint8_t> message;
    return screen.Next(&message) && Send(message);
}

std::vector<InputEvent> CTestAgent::Inputs() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_inputs;
}

std::size_t CTestAgent::InputCount() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_inputs.size();
}

bool CTestAgent::WaitClosed(std::chrono::milliseconds timeout) {
    return ProcessUntil([&] { return m_bClosed.load(); }, timeout);
}

void CTestAgent::Close() {
    if (m_dwId != 0) {
        // Waits for the service thread, which may be waiting for nothing of
        // the UI thread: the viewer's side runs on its own threads.
        RCCloseConnection(m_dwId);
        m_dwId = 0;
    }
}

// ------------------------------------------------------------------ CRawPeer

bool CRawPeer::WaitClosedByViewer(std::chrono::milliseconds timeout) {
    return ProcessUntil([&] { return ClosedByViewer(0); }, timeout);
}

// ------------------------------------------------------------------ messages

std::vector<std::uint8_t> BuildMessage(const ScreenFrameHeader& header,
                                       const std::vector<std::uint8_t>& payload) {
    std::vector<std::uint8_t> body(kScreenFrameHeaderSize + payload.size());
    WriteScreenFrameHeader(header, body.data());
    std::copy(payload.begin(), payload.end(), body.begin() + kScreenFrameHeaderSize);
    return body;
}

std::vector<std::uint8_t> Compress(const std::vector<std::uint8_t>& data) {
    CFrameCompressor compressor;
    compressor.Init();
    std::vector<std::uint8_t> out(CFrameCompressor::MaxCompressedSize(data.size()));
    // The buffer starts at the worst case, since data that does not compress can grow, and is cut
    // to the length written.
    out.resize(compressor.Compress(data.data(), data.size(), out.data()));
    return out;
}

// ------------------------------------------------------------ message boxes

namespace {

std::mutex g_messageLock;
std::vector<ShownMessage> g_messages;
std::atomic<const CMainFrame*> g_watched{nullptr};

void RecordMessage(QWidget*, const QString&, const QString& text, QMessageBox::Icon) {
    const CMainFrame* frame = g_watched.load();
    std::lock_guard<std::mutex> lock(g_messageLock);
    g_messages.push_back({text, frame != nullptr && frame->IsListening()});
}

// Installed before any test runs, so no test ever blocks on a box.
const bool g_hookInstalled = [] {
    SetMessageBoxHook(&RecordMessage);
    return true;
}();

}  // namespace

std::vector<ShownMessage> Messages() {
    (void)g_hookInstalled;
    std::lock_guard<std::mutex> lock(g_messageLock);
    return g_messages;
}

void ClearMessages() {
    std::lock_guard<std::mutex> lock(g_messageLock);
    g_messages.clear();
}

void WatchFrame(const CMainFrame* frame) {
    g_watched.store(frame);
}

}  // namespace livetest
