// The frame source that captures the real device screen through the capture
// of whichever back end the device runs (IScreenCapture; the factory in
// platform/device chooses it).
//
// Every capture is converted into 16-bit 5-5-5 pixels, bottom row first, so
// the source always reports 16 bits per pixel and dwPixelFormat 2, whatever
// the screen's own depth. Used by one thread only (the session thread), like
// every frame source.
#pragma once

#include <memory>
#include <vector>

#include "core/DamageList.h"
#include "core/Geometry.h"
#include "session/FrameSource.h"

class IScreenCapture;
struct ScreenMetrics;

class CScreenFrameSource : public CFrameSource {
public:
    // Captures through screen, which must not be null and is owned from here.
    explicit CScreenFrameSource(std::unique_ptr<IScreenCapture> screen);
    ~CScreenFrameSource() override;

    // Also forgets the previous capture: the first frame after a start is a
    // full capture of the screen.
    bool StartCapture() override;

    // Restarts the source (new difference chain) when the screen's size no
    // longer matches the buffers, so a capture never copies more than the
    // buffers hold. A change that keeps the frame size (a width-height
    // exchange) keeps the chain.
    //
    // The capture compares itself with the previous capture as it converts
    // and tells which rectangles changed. The reference buffer always equals
    // that previous capture when a frame starts, so an unchanged (or failed)
    // capture returns false at once, and a changed one is differenced only
    // over the rows and columns of those rectangles (EncodeSpans): the
    // message restores the same frame as a difference of the whole frame.
    bool NextFrame(const std::uint8_t** message, std::int32_t* length) override;

    // The capture's own wait (a back end that knows the screen's damage
    // blocks until there is some; one whose device has gone waits out the
    // time while it tries to reach it again). True at once before the first
    // frame after a start when the screen can be read.
    bool WaitForChange(std::uint32_t timeoutMs) override;

protected:
    // Reads the metrics again, fills the picture fields (dwPixelFormat 2,
    // nWidth, nHeight, wBitCount 16, bFlip 0) and captures the whole screen
    // into the current frame. When the screen cannot be read, or its frame
    // size no longer matches the buffers, nothing is written: that frame
    // reports no change.
    bool CaptureScreen() override;

    // Width and height of the screen, 16 bits per pixel; S = 2 * w * h. When
    // the screen cannot be read the last metrics stay (0 before the first).
    std::int32_t QueryScreen() override;

private:
    bool ReadMetrics(ScreenMetrics* out);
    // The capture for the metrics just read; changed as Capture555 takes it.
    // False when nothing was captured (the frame size does not match the
    // buffers, or the capture failed).
    bool Capture(const ScreenMetrics& metrics, DamageList* changed);

    std::unique_ptr<IScreenCapture> m_screen;
    // The current frame holds the capture's last successful capture (false
    // after a start: the buffers are zero).
    bool m_bHoldsCapture = false;
    // The byte spans of the frame being encoded (kept for its capacity).
    std::vector<ByteSpan> m_spans;
};
