// The device screen as the first output of a wlroots Wayland compositor,
// copied through zwlr_screencopy_manager_v1 into wl_shm XRGB8888 buffers.
//
// A capture thread of its own asks for a frame with copy_with_damage only
// when the session loop is ready for one: WaitForChange asks (unless a frame
// is already waiting or asked for) and waits for it; meanwhile the compositor
// keeps collecting the damage, and a static screen costs a blocked thread.
// The first frame is asked for at once (the metrics need it). Of each frame
// only the damaged rectangles are moved into the logical picture (y-invert
// flag and the output's transform honoured, the transform as the compositor
// last announced it, so a screen turned while the session runs is followed;
// a new size or transform moves all of it), and they are handed over under a
// short lock; Capture555 converts only those rectangles.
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
                    DamageList* changed) override;
    // Asks the compositor for a frame when none is waiting or asked for, and
    // waits for a frame newer than the last capture.
    bool WaitForChange(std::uint32_t timeoutMs) override;

    // Frames the compositor delivered so far (for tests).
    std::uint64_t FramesReceived() const { return m_nFrames.load(); }
    // Frames asked of the compositor so far (for tests).
    std::uint64_t FrameRequests() const;
    // Logical pixels moved out of the compositor's buffers so far (for tests).
    std::int64_t ConvertedPixels() const;

    // The objects of the connection (defined where they are used).
    struct Globals;

private:
    void Run();
    // Capture thread: waits (reading the connection's events) until a frame
    // is asked for; false when the connection failed or stop was asked.
    bool WaitForRequest();
    // One screencopy round: false when the connection failed or stop was asked.
    bool CaptureOne(Globals& globals);
    void Publish(const std::uint8_t* buffer, std::size_t stride, int width, int height,
                 bool yInvert, int transform, const DamageList& bufferDamage);
    // Ends the capture thread's wait.
    void Wake();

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
    DamageList m_damaged;              // logical rectangles damaged since the last capture
    bool m_bWanted = true;             // a frame is to be asked for (the first one at once)
    bool m_bInFlight = false;          // a frame has been asked for and not answered
    std::uint64_t m_nRequests = 0;
    std::int64_t m_nConvertedPixels = 0;

    std::thread m_thread;
};
