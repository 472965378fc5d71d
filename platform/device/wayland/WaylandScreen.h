// The device screen as the first output of a wlroots Wayland compositor,
// copied through zwlr_screencopy_manager_v1 into wl_shm XRGB8888 buffers.
//
// A capture thread of its own asks for one frame after the other with
// copy_with_damage, so the compositor answers only when the output changed:
// a static screen costs a blocked thread. Each frame is turned into the
// logical picture (y-invert flag and the output's transform honoured, the
// transform as the compositor last announced it, so a screen turned while
// the session runs is followed) and handed over under a short lock with the
// logical rows it damaged; Capture555
// converts only those rows, WaitForChange waits for the next frame.
//
// Threading: the capture thread is the only user of its Wayland connection;
// GetMetrics, Capture555 and WaitForChange are called by one other thread at
// a time (the session thread).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/device/ScreenCapture.h"

struct wl_display;

class WaylandScreen final : public IScreenCapture {
public:
    // display: a Wayland display name (as WAYLAND_DISPLAY, or an absolute
    // socket path); empty means $WAYLAND_DISPLAY. Connects and starts the
    // capture thread; IsOpen tells whether the compositor has screencopy.
    explicit WaylandScreen(const std::string& display);
    ~WaylandScreen() override;
    WaylandScreen(const WaylandScreen&) = delete;
    WaylandScreen& operator=(const WaylandScreen&) = delete;

    bool IsOpen() const { return m_bOpen; }

    // The logical size of the output once the first frame has arrived (false
    // before, and after the compositor went away).
    bool GetMetrics(ScreenMetrics* out) override;
    bool Capture555(std::uint8_t* dest, std::size_t capacity, int width, int height,
                    Span* changed) override;
    // Waits for a frame newer than the last capture.
    bool WaitForChange(std::uint32_t timeoutMs) override;

    // Frames the compositor delivered so far (for tests).
    std::uint64_t FramesReceived() const { return m_nFrames.load(); }

    // The objects of the connection (defined where they are used).
    struct Globals;

private:
    void Run();
    // One screencopy round: false when the connection failed or stop was asked.
    bool CaptureOne(Globals& globals);
    void Publish(const std::uint8_t* buffer, std::size_t stride, int width, int height,
                 bool yInvert, int transform, Span bufferDamage);

    wl_display* m_pDisplay = nullptr;
    bool m_bOpen = false;
    int m_nWakeFd = -1;  // eventfd that ends the capture thread's wait
    std::atomic<bool> m_bStop{false};
    std::atomic<std::uint64_t> m_nFrames{0};

    mutable std::mutex m_lock;  // guards everything below
    std::condition_variable m_arrived;
    std::vector<std::uint32_t> m_picture;  // logical XRGB, top row first
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nTransform = 0;  // the output's transform of the published picture
    bool m_bGone = false;
    std::uint64_t m_nSerial = 0;       // frames published
    std::uint64_t m_nTakenSerial = 0;  // the frame of the last capture
    Span m_damaged;                    // logical rows (top row 0) damaged since the last capture

    std::thread m_thread;
};
