// Helpers of the agent's run tests: loopback ports, a status recorder for
// runs, a synthetic device screen and a recording device input.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "agent/SessionParams.h"
#include "platform/device/DeviceInput.h"
#include "session/FrameSource.h"
#include "tests/support/ChildProcess.h"
#include "tests/support/LoopbackPort.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaitUntil.h"
#include "tests/support/XvfbServer.h"

namespace agent_test {

using Clock = std::chrono::steady_clock;

// Upper bound of every wait; generous for sanitizer builds on a busy machine.
inline constexpr std::chrono::milliseconds kWait{10000};

using test_support::ChildProcess;
using test_support::FreeLoopbackPort;
using test_support::ReadWholeFile;
using test_support::TempFolder;
using test_support::WaitUntil;
using test_support::WriteWholeFile;
using test_support::XvfbServer;

// Input event bodies (52 bytes) as the viewer sends them: a pointer event of
// a window message at device pixel (x, y), and a key press (flags 0) or
// release (kKeyRelease).
std::vector<std::uint8_t> PointerEvent(std::uint32_t message, std::uint32_t x, std::uint32_t y);
std::vector<std::uint8_t> KeyEvent(std::uint8_t virtualKey, std::uint8_t scanCode,
                                   std::uint32_t flags);

// The number of 16-bit pixels in which two frames differ (the larger pixel
// count when their sizes differ).
std::size_t Mismatches(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b);

// Records the status reports of a run. Pass Callback and the log as the
// SessionParams' pfnStatus and pStatusUser.
class StatusLog {
public:
    struct Report {
        std::uint32_t message;
        std::uint32_t code;
        std::int32_t value;
        Clock::time_point when;
    };

    static void Callback(void* user, std::uint32_t message, std::uint32_t code, std::int32_t value);

    SessionParams Params(std::int32_t mode, const std::u16string& address = {});

    std::vector<Report> Reports() const;
    std::vector<std::uint32_t> Codes() const;
    std::size_t Count(std::uint32_t code) const;

    // action runs on the reporting thread when a report of code arrives,
    // before it is logged (so what it sees is what the run had done by then).
    void OnReport(std::uint32_t code, std::function<void()> action);

    // Waits until count reports of code have arrived; false after timeout.
    bool WaitForCount(std::uint32_t code, std::size_t count,
                      std::chrono::milliseconds timeout = kWait);

private:
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Report> m_reports;
    std::uint32_t m_actionCode = 0;
    std::function<void()> m_action;
};

// A device screen for the session thread: width x height at 16 bits that
// either stays as it is or changes at every capture.
class SyntheticScreen : public CFrameSource {
public:
    enum class Content {
        kStatic,    // the same picture every capture
        kChanging,  // one more pixel changes at every capture
        kNoise      // fresh random bytes at every capture (incompressible)
    };

    SyntheticScreen(std::int32_t width, std::int32_t height, Content content);
    ~SyntheticScreen() override;

    int Captures() const { return m_nCaptures.load(); }
    int Starts() const { return m_nStarts.load(); }
    // When each capture began.
    std::vector<Clock::time_point> CaptureTimes() const;
    // The picture the most recent capture took (S bytes).
    std::vector<std::uint8_t> LastCapture() const;

    bool StartCapture() override;

protected:
    bool CaptureScreen() override;
    std::int32_t QueryScreen() override;

private:
    const std::int32_t m_width;
    const std::int32_t m_height;
    const Content m_content;
    std::vector<std::uint8_t> m_picture;
    std::uint32_t m_seed = 12345;
    std::atomic<int> m_nCaptures{0};
    std::atomic<int> m_nStarts{0};
    mutable std::mutex m_lock;
    std::vector<Clock::time_point> m_captureTimes;
    std::vector<std::uint8_t> m_lastCapture;
};

// A device input that records what the injection asks of it; the screen is
// 240 x 320.
class RecordingInput : public IDeviceInput {
public:
    struct Pointer {
        std::uint32_t flags, nx, ny;
    };
    struct Key {
        std::uint8_t virtualKey, scanCode;
        std::uint32_t flags, extraInfo;
    };

    bool GetScreenSize(int* width, int* height) override;
    void SynthesizePointer(std::uint32_t flags, std::uint32_t nx, std::uint32_t ny) override;
    void SynthesizeKey(std::uint8_t virtualKey, std::uint8_t scanCode, std::uint32_t flags,
                       std::uint32_t extraInfo) override;

    std::vector<Pointer> Pointers() const;
    std::vector<Key> Keys() const;

private:
    mutable std::mutex m_lock;
    std::vector<Pointer> m_pointers;
    std::vector<Key> m_keys;
};

}  // namespace agent_test
