#include "AgentTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <thread>

#include "agent/AddressText.h"
#include "session/InputEvent.h"
#include "session/ScreenFrameHeader.h"

namespace agent_test {

std::vector<std::uint8_t> PointerEvent(std::uint32_t message, std::uint32_t x, std::uint32_t y) {
    InputEvent event;
    event.dwSize = kInputEventSize;
    event.wType = kInputPointer;
    event.uMsg = message;
    event.dwX = x;
    event.dwY = y;
    std::vector<std::uint8_t> body(kInputEventSize);
    WriteInputEvent(event, body.data());
    return body;
}

std::vector<std::uint8_t> KeyEvent(std::uint8_t virtualKey, std::uint8_t scanCode,
                                   std::uint32_t flags) {
    InputEvent event;
    event.dwSize = kInputEventSize;
    event.wType = kInputKey;
    event.bVirtualKey = virtualKey;
    event.bScanCode = scanCode;
    event.dwKeyFlags = flags;
    // Any nonzero flags value makes this a key-up message, not only kKeyRelease.
    event.uMsg = flags != 0 ? WM_KEYUP_MSG : WM_KEYDOWN_MSG;
    std::vector<std::uint8_t> body(kInputEventSize);
    WriteInputEvent(event, body.data());
    return body;
}

// Frames of unequal size count as wholly different: an empty frame against one of 153600 bytes
// gives 76800. Otherwise a pixel counts once, even if both of its bytes differ.
std::size_t Mismatches(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    if (a.size() != b.size()) {
        return std::max(a.size(), b.size()) / 2;
    }
    std::size_t count = 0;
    for (std::size_t i = 0; i + 1 < a.size(); i += 2) {
        count += (a[i] != b[i] || a[i + 1] != b[i + 1]) ? 1 : 0;
    }
    return count;
}

// The action is copied under the lock but called without it, so it may itself use Reports() or
// Count(), which take the same non-recursive mutex. The report is stored only after the action
// returns, and its time is taken then too.
void StatusLog::Callback(void* user, std::uint32_t message, std::uint32_t code,
                         std::int32_t value) {
    auto* log = static_cast<StatusLog*>(user);
    std::function<void()> action;
    {
        std::lock_guard<std::mutex> lock(log->m_lock);
        if (log->m_action && log->m_actionCode == code) {
            action = log->m_action;
        }
    }
    if (action) {
        action();
    }
    {
        std::lock_guard<std::mutex> lock(log->m_lock);
        log->m_reports.push_back({message, code, value, Clock::now()});
    }
    log->m_changed.notify_all();
}

// There is one slot: a second call replaces the first action. The action stays set and runs again
// for each further report of the code.
void StatusLog::OnReport(std::uint32_t code, std::function<void()> action) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_actionCode = code;
    m_action = std::move(action);
}

// The parameters keep a plain pointer to this log, so it must outlive the run that reports to it.
SessionParams StatusLog::Params(std::int32_t mode, const std::u16string& address) {
    SessionParams params;
    params.pfnStatus = &StatusLog::Callback;
    params.pStatusUser = this;
    params.nConnectionMode = mode;
    FillSessionAddress(address, &params);
    return params;
}

std::vector<StatusLog::Report> StatusLog::Reports() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_reports;
}

std::vector<std::uint32_t> StatusLog::Codes() const {
    std::vector<std::uint32_t> codes;
    // Reports() does the locking; holding m_lock here as well would deadlock.
    for (const Report& report : Reports()) {
        codes.push_back(report.code);
    }
    return codes;
}

std::size_t StatusLog::Count(std::uint32_t code) const {
    std::size_t count = 0;
    for (const Report& report : Reports()) {
        count += report.code == code ? 1 : 0;
    }
    return count;
}

bool StatusLog::WaitForCount(std::uint32_t code, std::size_t count,
                             std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_lock);
    // Counts in m_reports directly because the lock is already held. Reports that came before the
    // call count too, so the wait may end at once.
    return m_changed.wait_for(lock, timeout, [&] {
        std::size_t seen = 0;
        for (const Report& report : m_reports) {
            seen += report.code == code ? 1 : 0;
        }
        return seen >= count;
    });
}

SyntheticScreen::SyntheticScreen(std::int32_t width, std::int32_t height, Content content)
    : m_width(width), m_height(height), m_content(content) {
    m_picture.assign(static_cast<std::size_t>(width) * height * 2, 0);
    // A fixed pattern, the same in every run: byte 40 is (280 ^ 1) cut to 8 bits, which is 25.
    for (std::size_t i = 0; i < m_picture.size(); ++i) {
        m_picture[i] = static_cast<std::uint8_t>((i * 7) ^ (i >> 5));
    }
}

SyntheticScreen::~SyntheticScreen() {
    // Stops while this class's members and its CaptureScreen still exist; by the time the base
    // destructor runs, both are gone.
    StopCapture();
}

bool SyntheticScreen::StartCapture() {
    // Counted before the base class tries, so a failed start counts as well.
    ++m_nStarts;
    return CFrameSource::StartCapture();
}

bool SyntheticScreen::CaptureScreen() {
    const Clock::time_point now = Clock::now();
    switch (m_content) {
        case Content::kStatic:
            break;
        case Content::kChanging: {
            // Capture n alters pixel n modulo the pixel count. With 4 pixels, capture 4 returns to
            // pixel 0, and the second XOR restores its first value. The picture must have at least
            // one pixel, or the modulo divides by zero.
            const std::size_t pixel =
                static_cast<std::size_t>(m_nCaptures.load()) % (m_picture.size() / 2);
            m_picture[2 * pixel] ^= 0x5A;
            break;
        }
        case Content::kNoise: {
            // A new seed for each capture, 12345 and then 12346, gives different noise every time
            // yet the same sequence in every run.
            std::minstd_rand random(m_seed++);
            for (std::uint8_t& byte : m_picture) {
                byte = static_cast<std::uint8_t>(random() >> 7);
            }
            break;
        }
    }
    QueryScreen();
    SetPictureFields(static_cast<std::int16_t>(m_width), static_cast<std::int16_t>(m_height), 16,
                     kPixelFormat555, 0);
    // The target must hold width * height * 2 bytes, the size QueryScreen returns.
    std::copy(m_picture.begin(), m_picture.end(), CurrentFrame());
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_captureTimes.push_back(now);
        m_lastCapture = m_picture;
    }
    // Raised last, so a test that sees n captures also finds at least n capture times and a stored
    // picture.
    ++m_nCaptures;
    return true;
}

std::int32_t SyntheticScreen::QueryScreen() {
    m_nWidth = m_width;
    m_nHeight = m_height;
    m_nBitsPerPixel = 16;
    return m_width * m_height * 2;
}

std::vector<Clock::time_point> SyntheticScreen::CaptureTimes() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_captureTimes;
}

std::vector<std::uint8_t> SyntheticScreen::LastCapture() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_lastCapture;
}

bool RecordingInput::GetScreenSize(int* width, int* height) {
    *width = 240;
    *height = 320;
    return true;
}

// Pointer and key events go to separate lists: order is kept within each, but not between the two.
void RecordingInput::SynthesizePointer(std::uint32_t flags, std::uint32_t nx, std::uint32_t ny) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_pointers.push_back({flags, nx, ny});
}

void RecordingInput::SynthesizeKey(std::uint8_t virtualKey, std::uint8_t scanCode,
                                   std::uint32_t flags, std::uint32_t extraInfo) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_keys.push_back({virtualKey, scanCode, flags, extraInfo});
}

std::vector<RecordingInput::Pointer> RecordingInput::Pointers() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_pointers;
}

std::vector<RecordingInput::Key> RecordingInput::Keys() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_keys;
}

}  // namespace agent_test
