// A device screen of the test's own: 16-bit 5-5-5 raw pixels (row 0 is the
// bottom row, as the agent sends them) encoded into screen messages by the
// session's frame source, and the 24-bit colours the viewer makes of them.
#pragma once

#include <cstdint>
#include <vector>

#include <QRgb>

#include "platform/imagekit/Image.h"
#include "session/FrameSource.h"

namespace capturetest {

class CCaptureScreen : public CFrameSource {
public:
    CCaptureScreen(std::int32_t width, std::int32_t height);
    std::int32_t Width() const { return m_width; }
    std::int32_t Height() const { return m_height; }

    // Paints a picture that depends on seed: a gradient, a band and a
    // square whose place moves with seed.
    void Paint(std::uint32_t seed);
    // The colour the viewer shows for the pixel x, top (from the top row).
    QRgb ColourAt(std::int32_t x, std::int32_t top) const;
    // The screen as the viewer's received image (24 bits, bottom-up).
    imagekit::Image Expected() const;

    // Captures and encodes the next message; false when nothing changed.
    bool Next(std::vector<std::uint8_t>* message);

protected:
    bool CaptureScreen() override;
    std::int32_t QueryScreen() override;

private:
    std::int32_t m_width;
    std::int32_t m_height;
    std::vector<std::uint16_t> m_pixels;
};

}  // namespace capturetest
