/*
 * Holds a 16-bit picture, feeds it to the base frame source as if captured, and checks a 24-bit
 * image against it. Next drives the capture, while QueryScreen and CaptureScreen supply the size
 * and the raw rows. ShowsScreen walks the displayed image, maps each pixel back to the device
 * through DeviceAt and converts it with ExpectedBgr before comparing.
 */
#include "tests/support/TestScreen.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace test_support {

CTestScreen::CTestScreen(std::int32_t width, std::int32_t height)
    : m_width(width), m_height(height), m_pixels(static_cast<std::size_t>(width) * height, 0) {}

void CTestScreen::Paint(std::uint32_t seed) {
    for (std::int32_t r = 0; r < m_height; ++r) {
        for (std::int32_t x = 0; x < m_width; ++x) {
            // Unsigned arithmetic wraps by definition, so large products are fine and a seed gives
            // the same picture on each run.
            const std::uint32_t v = (static_cast<std::uint32_t>(x) * 2654435761u) ^
                                    (static_cast<std::uint32_t>(r) * 40503u) ^ (seed * 977u);
            m_pixels[static_cast<std::size_t>(r) * m_width + x] =
                static_cast<std::uint16_t>((v >> 7) ^ v);
        }
    }
}

void CTestScreen::SetFormat(std::uint32_t pixelFormat, std::uint8_t flip) {
    m_dwPixelFormat = pixelFormat;
    m_bFlip = flip;
}

void CTestScreen::Exchange() {
    // The buffer keeps its length but is now cut into rows of the new width, so the old picture
    // looks scrambled until it is painted again.
    std::swap(m_width, m_height);
}

std::uint16_t CTestScreen::DeviceAt(std::int32_t x, std::int32_t y) const {
    // Without flip the rows run bottom-up: at height 4, y = 0 reads row 3.
    const std::int32_t row = m_bFlip != 0 ? y : m_height - 1 - y;
    return m_pixels[static_cast<std::size_t>(row) * m_width + x];
}

std::uint16_t& CTestScreen::DeviceAt(std::int32_t x, std::int32_t y) {
    const std::int32_t row = m_bFlip != 0 ? y : m_height - 1 - y;
    return m_pixels[static_cast<std::size_t>(row) * m_width + x];
}

bool CTestScreen::Next(std::vector<std::uint8_t>* message) {
    if (!IsActive() && !StartCapture()) {
        return false;
    }
    const std::uint8_t* data = nullptr;
    std::int32_t length = 0;
    if (!NextFrame(&data, &length)) {
        return false;
    }
    message->assign(data, data + length);
    return true;
}

bool CTestScreen::CaptureScreen() {
    // Both sides are narrowed to 16 bits, so neither may exceed 32767.
    SetPictureFields(static_cast<std::int16_t>(m_width), static_cast<std::int16_t>(m_height), 16,
                     m_dwPixelFormat, m_bFlip);
    // Sizes are in bytes, two per pixel; the smaller one bounds the copy so that neither buffer is
    // overrun.
    std::memcpy(CurrentFrame(), m_pixels.data(),
                std::min<std::size_t>(m_pixels.size() * 2, static_cast<std::size_t>(FrameSize())));
    return true;
}

std::int32_t CTestScreen::QueryScreen() {
    m_nWidth = m_width;
    m_nHeight = m_height;
    m_nBitsPerPixel = 16;
    return m_width * m_height * 2;
}

void ExpectedBgr(std::uint16_t v, bool is565, std::uint8_t out[3]) {
    // Five bits move to the top of the byte and the low three stay zero, so full blue 0x1F becomes
    // 0xF8, not 0xFF.
    out[0] = static_cast<std::uint8_t>((v << 3) & 0xF8);
    if (is565) {
        // Green has six bits here, so 0x07E0 gives 0xFC; in the other branch it has five, and
        // 0x03E0 gives 0xF8.
        out[1] = static_cast<std::uint8_t>((v >> 3) & 0xFC);
        out[2] = static_cast<std::uint8_t>((v >> 8) & 0xF8);
    } else {
        out[1] = static_cast<std::uint8_t>((v >> 2) & 0xF8);
        out[2] = static_cast<std::uint8_t>((v >> 7) & 0xF8);
    }
}

::testing::AssertionResult ShowsScreen(const imagekit::Image& image, const CTestScreen& screen,
                                       std::int32_t rotation) {
    const std::int32_t w = screen.Width();
    const std::int32_t h = screen.Height();
    const bool quarter = rotation == 90 || rotation == 270;
    const std::int32_t dw = quarter ? h : w;
    const std::int32_t dh = quarter ? w : h;
    if (!image.IsValid() || image.GetBpp() != 24 || image.GetWidth() != dw ||
        image.GetHeight() != dh) {
        return ::testing::AssertionFailure()
               << "image " << image.GetWidth() << "x" << image.GetHeight() << " bpp "
               << image.GetBpp() << ", expected " << dw << "x" << dh;
    }
    int mismatches = 0;
    std::string first;
    for (std::int32_t dy = 0; dy < dh; ++dy) {
        // The image stores its bottom row first, so display row 0 is the last one in memory.
        const std::uint8_t* row =
            image.GetBits() + static_cast<std::size_t>(dh - 1 - dy) * image.GetEffWidth();
        for (std::int32_t dx = 0; dx < dw; ++dx) {
            std::int32_t x = dx;
            std::int32_t y = dy;
            // Goes from display back to device. With a 4x3 screen turned by 90, display (0, 0)
            // comes from device (0, 2), the bottom left corner.
            switch (rotation) {
                case 90:
                    x = dy;
                    y = h - 1 - dx;
                    break;
                case 180:
                    x = w - 1 - dx;
                    y = h - 1 - dy;
                    break;
                case 270:
                    x = w - 1 - dy;
                    y = dx;
                    break;
                default:
                    break;
            }
            std::uint8_t expected[3];
            ExpectedBgr(screen.DeviceAt(x, y), screen.Is565(), expected);
            if (std::memcmp(row + dx * 3, expected, 3) != 0) {
                if (mismatches++ == 0) {
                    first =
                        "first at display (" + std::to_string(dx) + ", " + std::to_string(dy) + ")";
                }
            }
        }
    }
    if (mismatches != 0) {
        return ::testing::AssertionFailure() << mismatches << " pixels differ, " << first;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace test_support
