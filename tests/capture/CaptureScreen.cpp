#include "CaptureScreen.h"

#include <cstring>

#include "session/ScreenFrameHeader.h"

namespace capturetest {

namespace {

std::uint8_t Expand5(std::uint16_t v) {
    return static_cast<std::uint8_t>(v << 3);
}

}  // namespace

CCaptureScreen::CCaptureScreen(std::int32_t width, std::int32_t height)
    : m_width(width), m_height(height), m_pixels(static_cast<std::size_t>(width * height), 0) {
    Paint(0);
}

void CCaptureScreen::Paint(std::uint32_t seed) {
    const std::int32_t squareX = static_cast<std::int32_t>((seed * 37) % (m_width - 40));
    const std::int32_t squareY = static_cast<std::int32_t>((seed * 53) % (m_height - 40));
    for (std::int32_t top = 0; top < m_height; ++top) {
        for (std::int32_t x = 0; x < m_width; ++x) {
            std::uint16_t r = static_cast<std::uint16_t>(x * 31 / (m_width - 1));
            std::uint16_t g = static_cast<std::uint16_t>(top * 31 / (m_height - 1));
            std::uint16_t b = static_cast<std::uint16_t>((seed * 5 + 8) % 32);
            if (top >= 20 && top < 34) {
                r = 31 - r;
                b = 31;
            }
            if (x >= squareX && x < squareX + 40 && top >= squareY && top < squareY + 40) {
                r = 31;
                g = static_cast<std::uint16_t>((seed * 7) % 32);
                b = 0;
            }
            m_pixels[static_cast<std::size_t>((m_height - 1 - top) * m_width + x)] =
                static_cast<std::uint16_t>((r << 10) | (g << 5) | b);
        }
    }
}

QRgb CCaptureScreen::ColourAt(std::int32_t x, std::int32_t top) const {
    const std::uint16_t v = m_pixels[static_cast<std::size_t>((m_height - 1 - top) * m_width + x)];
    return qRgb(Expand5((v >> 10) & 31), Expand5((v >> 5) & 31), Expand5(v & 31));
}

imagekit::Image CCaptureScreen::Expected() const {
    imagekit::Image image;
    image.Create(m_width, m_height, 24);
    for (std::int32_t top = 0; top < m_height; ++top) {
        for (std::int32_t x = 0; x < m_width; ++x) {
            const QRgb c = ColourAt(x, top);
            image.SetPixelColour(
                x, m_height - 1 - top,
                {static_cast<std::uint8_t>(qBlue(c)), static_cast<std::uint8_t>(qGreen(c)),
                 static_cast<std::uint8_t>(qRed(c)), 0});
        }
    }
    return image;
}

bool CCaptureScreen::Next(std::vector<std::uint8_t>* message) {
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

bool CCaptureScreen::CaptureScreen() {
    SetPictureFields(static_cast<std::int16_t>(m_width), static_cast<std::int16_t>(m_height), 16,
                     kPixelFormat555, 0);
    std::memcpy(CurrentFrame(), m_pixels.data(), m_pixels.size() * 2);
    return true;
}

std::int32_t CCaptureScreen::QueryScreen() {
    m_nWidth = m_width;
    m_nHeight = m_height;
    m_nBitsPerPixel = 16;
    return m_width * m_height * 2;
}

}  // namespace capturetest
