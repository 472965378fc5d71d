// The device screen as an X display: the root window's metrics and captures
// of the whole screen, converted into 16-bit 5-5-5 pixels, bottom row first.
//
// Images come through MIT-SHM (one shared segment, kept across captures and
// grown when the screen grows) and through a plain GetImage request when the
// extension is missing, refuses the segment (a remote display) or is turned
// off. X errors become false results.
//
// When the server has the DAMAGE extension, the screen listens to the root
// window's damage: WaitForChange blocks on the connection until some drawing
// happened, and a capture over the previous one reads and converts only the
// rectangles damaged since (a short DamageList; nothing at all when none
// was), each through its own image request, all of them sent before the
// first reply is read. Without
// the extension every capture reads the whole screen and WaitForChange
// returns at once (the caller's loop compares). The display is connected when
// the object is made and connected again by a later WaitForChange when it
// could not be reached or has gone away.
//
// Threading: an X11Screen owns its own X connection and is used by one
// thread at a time (the agent's session thread); it has no locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/device/Rgb555Conversion.h"
#include "platform/device/ScreenCapture.h"
#include "platform/device/x11/SharedImageSegment.h"
#include "platform/device/x11/XConnection.h"

class X11Screen final : public IScreenCapture {
public:
    // display: an X display name such as ":1"; empty means $DISPLAY.
    // useSharedMemory false forces the plain image request.
    explicit X11Screen(std::string display, bool useSharedMemory = true);
    ~X11Screen() override;
    X11Screen(const X11Screen&) = delete;
    X11Screen& operator=(const X11Screen&) = delete;

    // True while the display is connected.
    bool IsOpen() const { return m_connection != nullptr && m_connection->IsOpen(); }

    // Current root window size and the screen's depth. Size changes reach the
    // screen as events on its connection, so this call costs no round trip.
    bool GetMetrics(ScreenMetrics* out) override;

    bool Capture555(std::uint8_t* dest, std::size_t capacity, int width, int height,
                    DamageList* changed) override;

    // Blocks on the connection for damage; see above. When the display is not
    // connected it tries once to connect (true when that worked) and
    // otherwise waits out the time.
    bool WaitForChange(std::uint32_t timeoutMs) override;

    // Whether the last successful capture came through MIT-SHM.
    bool LastCaptureUsedSharedMemory() const { return m_bLastCaptureShm; }
    // Whether the server reports damage (the capture then reads damaged rows).
    bool TracksDamage() const { return m_bDamage; }
    // Screen rows the last successful capture read from the server (0 when
    // it needed no request): the rows of the union of what it read.
    int LastCaptureRows() const { return m_nLastCaptureRows; }
    // Pixels the last successful capture read from the server.
    std::int64_t LastCapturePixels() const { return m_nLastCapturePixels; }
    // Image requests the last successful capture made.
    int LastCaptureRequests() const { return m_nLastCaptureRequests; }

private:
    // Connects (again) and reads the display's format; false when it fails.
    bool Open();
    void Close();
    // Reads the root geometry with a round trip; false when the display is gone.
    bool RefreshGeometry();
    void DrainEvents();
    // Starts listening to the root window's damage when the server can.
    void TrackDamage();
    std::size_t RowStride(int width) const;
    // The capture of the screen rectangles rects (inside width x height)
    // through MIT-SHM or, failing that, the plain request.
    bool CaptureRects(std::uint8_t* dest, int width, int height, const DamageList& rects,
                      DamageList* changed);
    // Reads every rectangle into the dest frame of width x height (bottom-up).
    bool CaptureShared(std::uint8_t* dest, int width, int height, const DamageList& rects,
                       DamageList* changed, bool* fallBack);
    bool CaptureRequest(std::uint8_t* dest, int width, int height, const DamageList& rects,
                        DamageList* changed);
    // Converts a received rectangle into dest (comparing first when changed
    // is given, and adding what differed to it).
    void Deliver(const std::uint8_t* image, std::size_t stride, Rect rect, int width, int height,
                 std::uint8_t* dest, DamageList* changed) const;

    const std::string m_display;
    const bool m_bUseSharedMemory;
    std::unique_ptr<XConnection> m_connection;
    SharedImageSegment m_segment;  // detached through m_connection: released first
    ScreenPixelFormat m_format;
    bool m_bConvertible = false;
    int m_nDepth = 0;
    int m_nScanlinePad = 32;
    int m_nWidth = 0;
    int m_nHeight = 0;
    bool m_bShmAvailable = false;
    bool m_bLastCaptureShm = false;
    int m_nLastCaptureRows = 0;
    std::int64_t m_nLastCapturePixels = 0;
    int m_nLastCaptureRequests = 0;

    bool m_bDamage = false;
    std::uint8_t m_nDamageEvent = 0;  // the extension's first event code
    // Screen rectangles (top row 0) damaged since the last capture.
    DamageList m_damaged;
    // The last capture's buffer and rectangle: a capture over it may read
    // only the damage; any other needs the whole screen.
    const std::uint8_t* m_pLastDest = nullptr;
    int m_nLastWidth = 0;
    int m_nLastHeight = 0;
};
