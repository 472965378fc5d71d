// A device screen of the test's own: the shared test screen (16-bit 5-5-5 raw
// pixels, row 0 the bottom row, as the agent sends them) with a picture of
// its own, and the 24-bit colours the viewer makes of them.
#pragma once

#include <cstdint>
#include <vector>

#include <QRgb>

#include "platform/imagekit/Image.h"
#include "tests/support/TestScreen.h"

namespace capturetest {

class CCaptureScreen : public test_support::CTestScreen {
public:
    CCaptureScreen(std::int32_t width, std::int32_t height);

    // Paints a picture that depends on seed: a gradient, a band and a
    // square whose place moves with seed.
    void Paint(std::uint32_t seed);
    // The colour the viewer shows for the pixel x, top (from the top row).
    QRgb ColourAt(std::int32_t x, std::int32_t top) const;
    // The screen as the viewer's received image (24 bits, bottom-up).
    imagekit::Image Expected() const;
};

}  // namespace capturetest
