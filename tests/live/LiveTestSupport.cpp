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

CTestFrame::CTestFrame(const MainFrameOptions& options) : CMainFrame(nullptr, options) {
    WatchFrame(this);
    if (Create()) {
        show();
        // Offscreen windows are exposed at once; the result adds nothing.
        (void)QTest::qWaitForWindowExposed(this);
    }
}

CTestFrame::~CTestFrame() {
    WatchFrame(nullptr);
}

bool CTestFrame::event(QEvent* event) {
    const bool disconnect = CFrameMessageEvent::MessageOf(event->type()) == WM_CONNECTION_CLOSED;
    if (disconnect) {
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

// --------------------------------------------------------------- CTestScreen

CTestScreen::CTestScreen(std::int32_t width, std::int32_t height)
    : m_width(width), m_height(height), m_pixels(static_cast<std::size_t>(width) * height, 0) {}

void CTestScreen::Paint(std::uint32_t seed) {
    for (std::int32_t r = 0; r < m_height; ++r) {
        for (std::int32_t x = 0; x < m_width; ++x) {
            const std::uint32_t v = (static_cast<std::uint32_t>(x) * 2654435761u) ^
                                    (static_cast<std::uint32_t>(r) * 40503u) ^ (seed * 977u);
            m_pixels[static_cast<std::size_t>(r) * m_width + x] =
                static_cast<std::uint16_t>((v >> 7) ^ v);
        }
    }
}

void CTestScreen::SetFormat(std::uint32_t pixelFormat, std::uint8_t flip) {
    m_dwPixelFormat = pixelFormat;
    m_bFlip = flip;
}

void CTestScreen::Exchange() {
    std::swap(m_width, m_height);
}

std::uint16_t CTestScreen::DeviceAt(std::int32_t x, std::int32_t y) const {
    const std::int32_t row = m_bFlip != 0 ? y : m_height - 1 - y;
    return m_pixels[static_cast<std::size_t>(row) * m_width + x];
}

std::uint16_t& CTestScreen::DeviceAt(std::int32_t x, std::int32_t y) {
    const std::int32_t row = m_bFlip != 0 ? y : m_height - 1 - y;
    return m_pixels[static_cast<std::size_t>(row) * m_width + x];
}

bool CTestScreen::Next(std::vector<std::uint8_t>* message) {
    if (!IsActive() && !StartCapture()) {
        return false;
    }
    const std::uint8_t* data = nullptr;
    std::int32_t length = 0;
    if (!NextFrame(&data, &length)) {
        return false;
    }
    message->assign(data, data + length);
    return true;
}

bool CTestScreen::CaptureScreen() {
    SetPictureFields(static_cast<std::int16_t>(m_width), static_cast<std::int16_t>(m_height), 16,
                     m_dwPixelFormat, m_bFlip);
    std::memcpy(CurrentFrame(), m_pixels.data(),
                std::min<std::size_t>(m_pixels.size() * 2, static_cast<std::size_t>(FrameSize())));
    return true;
}

std::int32_t CTestScreen::QueryScreen() {
    m_nWidth = m_width;
    m_nHeight = m_height;
    m_nBitsPerPixel = 16;
    return m_width * m_height * 2;
}

// ---------------------------------------------------------------- CTestAgent

CTestAgent::~CTestAgent() {
    Close();
}

bool CTestAgent::Connect(int port) {
    Close();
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
    m_sending = body;
    const int before = m_nSent.load();
    if (RCSend(m_dwId, m_sending.data(), static_cast<std::int32_t>(m_sending.size())) != RC_OK) {
        return false;
    }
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
    out.resize(compressor.Compress(data.data(), data.size(), out.data()));
    return out;
}

void ExpectedBgr(std::uint16_t v, bool is565, std::uint8_t out[3]) {
    out[0] = static_cast<std::uint8_t>((v << 3) & 0xF8);
    if (is565) {
        out[1] = static_cast<std::uint8_t>((v >> 3) & 0xFC);
        out[2] = static_cast<std::uint8_t>((v >> 8) & 0xF8);
    } else {
        out[1] = static_cast<std::uint8_t>((v >> 2) & 0xF8);
        out[2] = static_cast<std::uint8_t>((v >> 7) & 0xF8);
    }
}

::testing::AssertionResult ShowsScreen(const imagekit::Image& image, const CTestScreen& screen,
                                       std::int32_t rotation) {
    const std::int32_t w = screen.Width();
    const std::int32_t h = screen.Height();
    const bool quarter = rotation == 90 || rotation == 270;
    const std::int32_t dw = quarter ? h : w;
    const std::int32_t dh = quarter ? w : h;
    if (!image.IsValid() || image.GetBpp() != 24 || image.GetWidth() != dw ||
        image.GetHeight() != dh) {
        return ::testing::AssertionFailure()
               << "image " << image.GetWidth() << "x" << image.GetHeight() << " bpp "
               << image.GetBpp() << ", expected " << dw << "x" << dh;
    }
    int mismatches = 0;
    std::string first;
    for (std::int32_t dy = 0; dy < dh; ++dy) {
        const std::uint8_t* row =
            image.GetBits() + static_cast<std::size_t>(dh - 1 - dy) * image.GetEffWidth();
        for (std::int32_t dx = 0; dx < dw; ++dx) {
            std::int32_t x = dx;
            std::int32_t y = dy;
            switch (rotation) {
                case 90:
                    x = dy;
                    y = h - 1 - dx;
                    break;
                case 180:
                    x = w - 1 - dx;
                    y = h - 1 - dy;
                    break;
                case 270:
                    x = w - 1 - dy;
                    y = dx;
                    break;
                default:
                    break;
            }
            std::uint8_t expected[3];
            ExpectedBgr(screen.DeviceAt(x, y), screen.Is565(), expected);
            if (std::memcmp(row + dx * 3, expected, 3) != 0) {
                if (mismatches++ == 0) {
                    first =
                        "first at display (" + std::to_string(dx) + ", " + std::to_string(dy) + ")";
                }
            }
        }
    }
    if (mismatches != 0) {
        return ::testing::AssertionFailure() << mismatches << " pixels differ, " << first;
    }
    return ::testing::AssertionSuccess();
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
