/*
 * Paints a seeded picture into a device screen's raw 16-bit pixels and works out the 24-bit image
 * that should come of it. Paint packs three 5-bit channels into each pixel, ColourAt unpacks them
 * and Expected collects the colours. Both read the pixels Paint left, so take Expected after the
 * Paint it belongs to.
 */
#include "CaptureScreen.h"

namespace capturetest {

namespace {

// The low three bits stay zero, so 31 becomes 248 and not 255.
std::uint8_t Expand5(std::uint16_t v) {
    return static_cast<std::uint8_t>(v << 3);
}

}  // namespace

CCaptureScreen::CCaptureScreen(std::int32_t width, std::int32_t height)
    : CTestScreen(width, height) {
    Paint(0);
}

void CCaptureScreen::Paint(std::uint32_t seed) {
    const std::int32_t width = Width();
    const std::int32_t height = Height();
    // The remainder keeps the 40-pixel square wholly on screen, so both sides must exceed 40. At
    // 240 by 320, seed 4 puts it at 148, 212.
    const std::int32_t squareX = static_cast<std::int32_t>((seed * 37) % (width - 40));
    const std::int32_t squareY = static_cast<std::int32_t>((seed * 53) % (height - 40));
    for (std::int32_t top = 0; top < height; ++top) {
        for (std::int32_t x = 0; x < width; ++x) {
            std::uint16_t r = static_cast<std::uint16_t>(x * 31 / (width - 1));
            std::uint16_t g = static_cast<std::uint16_t>(top * 31 / (height - 1));
            std::uint16_t b = static_cast<std::uint16_t>((seed * 5 + 8) % 32);
            if (top >= 20 && top < 34) {
                r = 31 - r;
                b = 31;
            }
            // Tested after the band, so the square covers it where they meet.
            if (x >= squareX && x < squareX + 40 && top >= squareY && top < squareY + 40) {
                r = 31;
                g = static_cast<std::uint16_t>((seed * 7) % 32);
                b = 0;
            }
            DeviceAt(x, top) = static_cast<std::uint16_t>((r << 10) | (g << 5) | b);
        }
    }
}

QRgb CCaptureScreen::ColourAt(std::int32_t x, std::int32_t top) const {
    const std::uint16_t v = DeviceAt(x, top);
    return qRgb(Expand5((v >> 10) & 31), Expand5((v >> 5) & 31), Expand5(v & 31));
}

imagekit::Image CCaptureScreen::Expected() const {
    imagekit::Image image;
    image.Create(Width(), Height(), 24);
    for (std::int32_t top = 0; top < Height(); ++top) {
        for (std::int32_t x = 0; x < Width(); ++x) {
            const QRgb c = ColourAt(x, top);
            image.SetPixelColour(
                x, Height() - 1 - top,
                {static_cast<std::uint8_t>(qBlue(c)), static_cast<std::uint8_t>(qGreen(c)),
                 static_cast<std::uint8_t>(qRed(c)), 0});
        }
    }
    return image;
}

}  // namespace capturetest
