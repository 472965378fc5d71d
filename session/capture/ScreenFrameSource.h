// The frame source that captures the real device screen (an X display).
//
// Every capture is converted into 16-bit 5-5-5 pixels, bottom row first, so
// the source always reports 16 bits per pixel and dwPixelFormat 2, whatever
// the display's own depth. Used by one thread only (the session thread), like
// every frame source.
#pragma once

#include <memory>
#include <string>

#include "session/FrameSource.h"

class IScreenCapture;
struct ScreenMetrics;

class CScreenFrameSource : public CFrameSource {
public:
    // display: the X display to capture; empty means $DISPLAY. The connection
    // is opened on first use, on the thread that uses the source, and opened
    // again on a later use when the display could not be reached or has gone.
    explicit CScreenFrameSource(std::string display = {});

    // Captures through the given screen instead (a DeviceScreen made with
    // other options, or a test's own capture). It is never reopened.
    explicit CScreenFrameSource(std::unique_ptr<IScreenCapture> screen);

    ~CScreenFrameSource() override;

    // Restarts the source (new difference chain) when the screen's size no
    // longer matches the buffers, so a capture never copies more than the
    // buffers hold. A change that keeps the frame size (a width-height
    // exchange) keeps the chain.
    //
    // The capture compares itself with the previous capture as it converts.
    // The reference buffer always equals that previous capture when a frame
    // starts, so an unchanged (or failed) capture returns false at once: the
    // difference and the reference copy would find and change nothing. Only
    // a changed capture goes through CFrameSource::NextFrame.
    bool NextFrame(const std::uint8_t** message, std::int32_t* length) override;

protected:
    // Reads the metrics again, fills the picture fields (dwPixelFormat 2,
    // nWidth, nHeight, wBitCount 16, bFlip 0) and captures into the current
    // frame. When the screen cannot be read, or its frame size no longer
    // matches the buffers, nothing is written: that frame reports no change.
    bool CaptureScreen() override;

    // Width and height of the screen, 16 bits per pixel; S = 2 * w * h. When
    // the screen cannot be read the last metrics stay (0 before the first).
    std::int32_t QueryScreen() override;

private:
    bool ReadMetrics(ScreenMetrics* out);
    // CaptureScreen's work for the metrics just read; *changed (when not
    // null) as Capture555 reports it. False when nothing was captured (the
    // frame size does not match the buffers, or the capture failed).
    bool Capture(const ScreenMetrics& metrics, bool* changed);

    std::string m_display;
    bool m_bCapturedAhead = false;  // NextFrame has captured the frame CaptureScreen is asked for
    bool m_bOwnScreen = true;
    std::unique_ptr<IScreenCapture> m_screen;
};
