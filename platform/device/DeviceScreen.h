// The device screen as an X display: the root window's metrics and captures
// of the whole screen, converted into 16-bit 5-5-5 pixels, bottom row first.
//
// Images come through MIT-SHM (one shared segment, kept across captures and
// grown when the screen grows) and through a plain GetImage request when the
// extension is missing, refuses the segment (a remote display) or is turned
// off. X errors and a display that goes away become false results.
//
// Threading: a DeviceScreen owns its own X connection and is used by one
// thread at a time (the agent's session thread); it has no locks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/device/Rgb555Conversion.h"
#include "platform/device/ScreenCapture.h"
#include "platform/device/SharedImageSegment.h"
#include "platform/device/XConnection.h"

class DeviceScreen final : public IScreenCapture {
public:
    // display: an X display name such as ":1"; empty means $DISPLAY.
    // useSharedMemory false forces the plain image request.
    explicit DeviceScreen(const std::string& display, bool useSharedMemory = true);
    ~DeviceScreen() override;

    // True while the display is connected.
    bool IsOpen() const { return m_connection.IsOpen(); }

    // Current root window size and the screen's depth. Size changes reach the
    // screen as events on its connection, so this call costs no round trip.
    bool GetMetrics(ScreenMetrics* out) override;

    bool Capture555(std::uint8_t* dest, std::size_t capacity, int width, int height,
                    bool* changed) override;

    // Whether the last successful capture came through MIT-SHM.
    bool LastCaptureUsedSharedMemory() const { return m_bLastCaptureShm; }

private:
    // Reads the root geometry with a round trip; false when the display is gone.
    bool RefreshGeometry();
    void DrainEvents();
    std::size_t RowStride(int width) const;
    bool CaptureShared(std::uint8_t* dest, int width, int height, bool* changed, bool* fallBack);
    bool CaptureRequest(std::uint8_t* dest, int width, int height, bool* changed);
    // Converts a received image into dest (comparing first when changed is given).
    void Deliver(const std::uint8_t* image, std::size_t stride, int width, int height,
                 std::uint8_t* dest, bool* changed) const;

    XConnection m_connection;  // declared before the segment, which detaches through it
    SharedImageSegment m_segment;
    ScreenPixelFormat m_format;
    bool m_bConvertible = false;
    int m_nDepth = 0;
    int m_nScanlinePad = 32;
    int m_nWidth = 0;
    int m_nHeight = 0;
    bool m_bShmAvailable = false;
    bool m_bLastCaptureShm = false;
};
