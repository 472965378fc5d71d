// Pictures of the mission test: screen captures as ImageMagick's import
// writes them (binary PPM), the viewer's quick-capture bitmaps, and the
// comparisons between the handheld's screen and the viewer's picture of it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mission {

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
};

struct Point {
    int x = 0;
    int y = 0;
};

// 8-bit RGB pixels, top row first.
class RgbImage {
public:
    RgbImage() = default;
    RgbImage(int width, int height) : m_width(width), m_height(height), m_pixels(Size()) {}

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    bool Empty() const { return m_width <= 0 || m_height <= 0; }
    // x, y inside the image.
    Rgb At(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(y) * m_width + x) * 3;
        return {m_pixels[i], m_pixels[i + 1], m_pixels[i + 2]};
    }
    void Set(int x, int y, Rgb c) {
        const std::size_t i = (static_cast<std::size_t>(y) * m_width + x) * 3;
        m_pixels[i] = c.r;
        m_pixels[i + 1] = c.g;
        m_pixels[i + 2] = c.b;
    }
    // The part inside the image of the rectangle x, y, width, height.
    RgbImage Crop(int x, int y, int width, int height) const;

private:
    std::size_t Size() const {
        return m_width > 0 && m_height > 0 ? static_cast<std::size_t>(m_width) * m_height * 3 : 0;
    }

    int m_width = 0;
    int m_height = 0;
    std::vector<std::uint8_t> m_pixels;
};

// A binary PPM ("P6", maximum value 255 or 65535). False when bytes are not
// one.
bool ParsePpm(const std::string& bytes, RgbImage* image);

// A Windows bitmap file with 24 bits per pixel, uncompressed. False for
// anything else.
bool ParseBitmap24(const std::string& bytes, RgbImage* image);

// True when a and b are the same colour of a 16-bit device screen as the
// viewer shows it: each channel cut to 5 bits, allowing one step (the
// device's 6-bit green and the capture tools' rounding).
bool SameDeviceColour(Rgb a, Rgb b);

// Fraction of the pixels of a and b (same size; 0 otherwise) that are the
// same device colour.
double MatchFraction(const RgbImage& a, const RgbImage& b);

struct PictureSpot {
    bool found = false;
    Point origin;  // top-left corner of the picture inside the searched image
    int zoom = 1;
    double match = 0;  // fraction of the device's pixels that agree
};

// Looks for device, enlarged by a zoom of 1 to 3 (each pixel a zoom x zoom
// block), inside view; the best place where at least minMatch of the
// device's pixels agree.
PictureSpot FindPicture(const RgbImage& view, const RgbImage& device, double minMatch);

// The pixels of device whose colour, cut to 5 bits a channel (the 16-bit
// colour the agent sends), is not exactly that of the picture at spot inside
// view; each device pixel's whole zoom x zoom block is checked. Every pixel
// when the picture does not fit in view there.
long DevicePixelsDiffering(const RgbImage& view, const PictureSpot& spot, const RgbImage& device);

// The centres of the icons on a window's toolbar, left to right: the first
// coloured row below the menu bar starts the toolbar's icon band; an icon is
// a run of at least 16 columns that differ from the bar's background there.
// Empty when no such band is found in the top 200 rows.
std::vector<Point> FindToolbarIcons(const RgbImage& window);

// Share of the pixels of a that are near colour c in the square of the given
// half size around centre (inside a).
double ShareNear(const RgbImage& a, Point centre, int halfSize, Rgb c);

struct Box {
    bool found = false;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// The smallest rectangle holding every pixel of a that is of the kind (found
// false when there is none).
Box BoundingBox(const RgbImage& a, const std::function<bool(Rgb)>& kind);

}  // namespace mission
