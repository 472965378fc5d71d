// A synthetic device screen for the tests that stream to the viewer: 16-bit
// raw pixels encoded by the session's frame source, and the comparison of a
// display image with it.
#pragma once

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "platform/imagekit/Image.h"
#include "session/FrameSource.h"
#include "session/ScreenFrameHeader.h"

namespace test_support {

// Pixels() are the raw rows in the order they travel: row 0 is the bottom
// row of the device screen, or its top row when the frames say flip.
class CTestScreen : public CFrameSource {
public:
    CTestScreen(std::int32_t width, std::int32_t height);
    std::int32_t Width() const { return m_width; }
    std::int32_t Height() const { return m_height; }
    std::vector<std::uint16_t>& Pixels() { return m_pixels; }
    const std::vector<std::uint16_t>& Pixels() const { return m_pixels; }
    // Fills with a pattern in which neighbouring pixels differ.
    void Paint(std::uint32_t seed);
    // Header fields of the following frames.
    void SetFormat(std::uint32_t pixelFormat, std::uint8_t flip);
    bool Is565() const { return m_dwPixelFormat != kPixelFormat555; }
    bool IsFlipped() const { return m_bFlip != 0; }
    // Exchanges width and height (same S); the chain goes on.
    void Exchange();
    // The device pixel at (x, y), y counted from the top of the device screen.
    std::uint16_t DeviceAt(std::int32_t x, std::int32_t y) const;
    std::uint16_t& DeviceAt(std::int32_t x, std::int32_t y);
    // Captures and encodes (starting the capture first when it is not
    // running); false when nothing changed.
    bool Next(std::vector<std::uint8_t>* message);

protected:
    bool CaptureScreen() override;
    std::int32_t QueryScreen() override;

private:
    std::int32_t m_width;
    std::int32_t m_height;
    std::uint32_t m_dwPixelFormat = kPixelFormat555;
    std::uint8_t m_bFlip = 0;
    std::vector<std::uint16_t> m_pixels;
};

// Blue, green, red of a raw 16-bit pixel as the viewer converts it (the image
// kit's 24-bit layout).
void ExpectedBgr(std::uint16_t v, bool is565, std::uint8_t out[3]);

// Whether image is screen's device picture turned clockwise by rotation (0,
// 90, 180, 270), pixel for pixel.
::testing::AssertionResult ShowsScreen(const imagekit::Image& image, const CTestScreen& screen,
                                       std::int32_t rotation);

}  // namespace test_support
