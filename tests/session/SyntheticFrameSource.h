// A frame source for tests: serves whatever screen the test puts in it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "session/FrameSource.h"
#include "session/ScreenFrameHeader.h"

// Serves a byte buffer owned by the test as the captured screen, and offers a painter that fills
// such a buffer with seeded random content. The test writes through Screen(); a capture then takes
// over the screen metrics, sets the picture fields and copies the buffer into the current frame.
// It also keeps a copy of that frame, which the next capture compares first to count changes made
// in between. The painter writes 16-bit pixels, low byte first and without row padding, so it
// suits a source of 16 bits per pixel.
class CSyntheticFrameSource : public CFrameSource {
public:
    CSyntheticFrameSource(std::int32_t width, std::int32_t height, std::int32_t bitsPerPixel = 16)
        : m_screenWidth(width), m_screenHeight(height), m_screenBits(bitsPerPixel) {
        m_screen.assign(ScreenBytes(), 0);
    }

    // The screen the next capture sees; its size follows the screen metrics.
    std::vector<std::uint8_t>& Screen() { return m_screen; }

    // Turns or resizes the screen; the content is kept as far as it fits.
    void SetScreenSize(std::int32_t width, std::int32_t height) {
        m_screenWidth = width;
        m_screenHeight = height;
        // Bytes are kept, not picture positions: going from 4 x 2 to 2 x 4 spreads the old first
        // row over the new rows 0 and 1. Added bytes are zero. The base class fields follow only
        // at the next QueryScreen.
        m_screen.resize(ScreenBytes());
    }

    // Makes QueryScreen report this frame size instead of the real one.
    void ForceFrameSize(std::int32_t size) { m_forcedSize = size; }

    int Captures() const { return m_captures; }

    // Captures that found the current-frame buffer changed since the capture
    // before them (a capture relies on it still holding that capture).
    int CurrentFrameChanges() const { return m_currentFrameChanges; }

    bool StartCapture() override {
        // An empty copy makes the next capture skip its comparison, so a restart is not counted as
        // a change. The counters themselves run on across restarts.
        m_lastCapture.clear();  // the buffers start again from zeros
        return CFrameSource::StartCapture();
    }

protected:
    bool CaptureScreen() override {
        ++m_captures;
        // This has to come before the copy below, which overwrites the evidence.
        if (!m_lastCapture.empty() &&
            std::memcmp(CurrentFrame(), m_lastCapture.data(), m_lastCapture.size()) != 0) {
            ++m_currentFrameChanges;
        }
        // Called for the metric fields it sets; the returned size is not used here.
        QueryScreen();
        SetPictureFields(static_cast<std::int16_t>(m_nWidth), static_cast<std::int16_t>(m_nHeight),
                         static_cast<std::int16_t>(m_nBitsPerPixel), kPixelFormat555, 0);
        // The smaller size keeps the copy inside both buffers; frame bytes past n keep what they
        // held.
        std::size_t n = std::min<std::size_t>(m_screen.size(), FrameSize());
        if (n > 0) {
            std::memcpy(CurrentFrame(), m_screen.data(), n);
        }
        // The whole frame is saved, not just the n copied bytes, so the next comparison covers all
        // of it.
        m_lastCapture.assign(CurrentFrame(), CurrentFrame() + FrameSize());
        return true;
    }

    // A forced size changes only the returned byte count, while width, height and depth stay real.
    // Zero means not forced.
    std::int32_t QueryScreen() override {
        m_nWidth = m_screenWidth;
        m_nHeight = m_screenHeight;
        m_nBitsPerPixel = m_screenBits;
        if (m_forcedSize != 0) {
            return m_forcedSize;
        }
        return static_cast<std::int32_t>(ScreenBytes());
    }

private:
    std::size_t ScreenBytes() const {
        // Whole bytes per pixel, widened before multiplying: 16 x 8 at 16 bits is 2 * 16 * 8 =
        // 256.
        return static_cast<std::size_t>(m_screenBits / 8) * m_screenWidth * m_screenHeight;
    }

    std::int32_t m_screenWidth;
    std::int32_t m_screenHeight;
    std::int32_t m_screenBits;
    std::int32_t m_forcedSize = 0;
    int m_captures = 0;
    int m_currentFrameChanges = 0;
    std::vector<std::uint8_t> m_screen;
    std::vector<std::uint8_t> m_lastCapture;
};

// Screen contents for chains: random rectangles, lines and noise.
class CScreenPainter {
public:
    explicit CScreenPainter(std::uint32_t seed) : m_random(seed) {}

    // The painter's own generator: numbers a test draws here shift what is painted afterwards.
    std::mt19937& Random() { return m_random; }

    // A desktop-like screen: a few flat areas and some text-like noise.
    void Desktop(std::vector<std::uint8_t>& screen, std::int32_t width, std::int32_t height) {
        // The background covers everything, so it goes first; the noise goes last so that no
        // rectangle hides it.
        FillRect(screen, width, 0, 0, width, height, 0x3DEF);
        for (int i = 0; i < 6; ++i) {
            RandomRect(screen, width, height);
        }
        Noise(screen, width, height, height / 3, 8);
    }

    // One random change: a rectangle, a band of noise, or a few single pixels.
    void Change(std::vector<std::uint8_t>& screen, std::int32_t width, std::int32_t height) {
        // The four cases are about equally likely, and the last one replaces the whole screen with
        // noise. A change may leave the screen as it was, for example when a noise band picks no
        // pixel.
        switch (m_random() % 4) {
            case 0:
                RandomRect(screen, width, height);
                break;
            case 1:
                Noise(screen, width, height, static_cast<std::int32_t>(m_random() % height),
                      1 + static_cast<std::int32_t>(m_random() % 12));
                break;
            case 2:
                for (int i = 0; i < 5; ++i) {
                    SetPixel(screen, width, static_cast<std::int32_t>(m_random() % width),
                             static_cast<std::int32_t>(m_random() % height),
                             static_cast<std::uint16_t>(m_random()));
                }
                break;
            default:
                for (auto& b : screen) {
                    b = static_cast<std::uint8_t>(m_random());
                }
                break;
        }
    }

    static void SetPixel(std::vector<std::uint8_t>& screen, std::int32_t width, std::int32_t x,
                         std::int32_t y, std::uint16_t v) {
        // Nothing is checked here, so callers keep x and y inside the screen. At width 4, pixel
        // (1, 2) starts at byte (2 * 4 + 1) * 2 = 18.
        std::size_t at = (static_cast<std::size_t>(y) * width + x) * 2;
        screen[at] = static_cast<std::uint8_t>(v);
        screen[at + 1] = static_cast<std::uint8_t>(v >> 8);
    }

    static void FillRect(std::vector<std::uint8_t>& screen, std::int32_t width, std::int32_t x0,
                         std::int32_t y0, std::int32_t w, std::int32_t h, std::uint16_t v) {
        for (std::int32_t y = y0; y < y0 + h; ++y) {
            for (std::int32_t x = x0; x < x0 + w; ++x) {
                SetPixel(screen, width, x, y, v);
            }
        }
    }

private:
    void RandomRect(std::vector<std::uint8_t>& screen, std::int32_t width, std::int32_t height) {
        // The corner is drawn first and the size from the room left, so the rectangle fits without
        // clipping: at width 40 and x 39, the width can only be 1. Both dimensions must be above
        // zero for the modulo.
        std::int32_t x = static_cast<std::int32_t>(m_random() % width);
        std::int32_t y = static_cast<std::int32_t>(m_random() % height);
        std::int32_t w = 1 + static_cast<std::int32_t>(m_random() % (width - x));
        std::int32_t h = 1 + static_cast<std::int32_t>(m_random() % (height - y));
        FillRect(screen, width, x, y, w, h, static_cast<std::uint16_t>(m_random()));
    }

    void Noise(std::vector<std::uint8_t>& screen, std::int32_t width, std::int32_t height,
               std::int32_t firstRow, std::int32_t rows) {
        // Bands are cut at the last row: 12 rows from row 15 of 20 paint rows 15 to 19.
        for (std::int32_t y = firstRow; y < std::min(height, firstRow + rows); ++y) {
            for (std::int32_t x = 0; x < width; ++x) {
                // About one pixel in three is replaced and the rest keep their content.
                if (m_random() % 3 == 0) {
                    SetPixel(screen, width, x, y, static_cast<std::uint16_t>(m_random()));
                }
            }
        }
    }

    std::mt19937 m_random;
};
