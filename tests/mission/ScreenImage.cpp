/*
 * Turns PPM and bitmap bytes into RgbImage pixels, then compares, searches and measures such
 * images. The parsers write their result only when the whole input has been accepted. FindPicture
 * yields a PictureSpot that DevicePixelsDiffering can check more strictly. Comparisons with the
 * device cut channels to 5 bits through ChannelDistance, while the toolbar search and ShareNear
 * add up full 8-bit differences. At and Set check no bounds, so coordinates are clamped or tested
 * before a pixel is touched.
 */
#include "tests/mission/ScreenImage.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace mission {
namespace {

// The caller makes sure that at + 3 lies inside b. Each byte goes through unsigned char first,
// since a plain char of 0xFF may be negative and would fill the higher bits with ones.
std::uint32_t Le32(const std::string& b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}

std::uint16_t Le16(const std::string& b, std::size_t at) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(b[at]) |
                                      static_cast<unsigned char>(b[at + 1]) << 8);
}

// Works on the top five bits, so values run from 0 to 31: 8 and 15 are 0 apart, while 7 and 8 are
// already 1 apart.
int ChannelDistance(std::uint8_t a, std::uint8_t b) {
    return std::abs((a >> 3) - (b >> 3));
}

int Difference(Rgb a, Rgb b) {
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

// Greys have nearly equal channels, so the spread tells colour from grey: (200, 120, 120) counts
// with a spread of 80, (200, 121, 130) does not with 79.
bool IsColoured(Rgb c) {
    const int high = std::max({c.r, c.g, c.b});
    const int low = std::min({c.r, c.g, c.b});
    return high - low >= 80;
}

// One PPM header field: skips white space and comments, reads a number.
bool PpmNumber(const std::string& bytes, std::size_t* at, long* value) {
    while (*at < bytes.size()) {
        const char c = bytes[*at];
        if (c == '#') {
            while (*at < bytes.size() && bytes[*at] != '\n') {
                ++*at;
            }
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            ++*at;
        } else {
            break;
        }
    }
    const std::size_t start = *at;
    while (*at < bytes.size() && std::isdigit(static_cast<unsigned char>(bytes[*at]))) {
        ++*at;
    }
    // Finding no digits, as with a minus sign, is a failure. Allowing six at most keeps the value
    // at 999999 or less, which fits a long and later an int.
    if (*at == start || *at - start > 6) {
        return false;
    }
    *value = std::strtol(bytes.substr(start, *at - start).c_str(), nullptr, 10);
    return true;
}

}  // namespace

RgbImage RgbImage::Crop(int x, int y, int width, int height) const {
    const int left = std::clamp(x, 0, m_width);
    const int top = std::clamp(y, 0, m_height);
    // left as the lower limit makes a negative width give an empty part instead of a negative
    // size. In an image 100 wide, x = -10 and width = 30 keep columns 0 to 19.
    const int right = std::clamp(x + width, left, m_width);
    const int bottom = std::clamp(y + height, top, m_height);
    RgbImage part(right - left, bottom - top);
    for (int row = top; row < bottom; ++row) {
        for (int column = left; column < right; ++column) {
            part.Set(column - left, row - top, At(column, row));
        }
    }
    return part;
}

bool ParsePpm(const std::string& bytes, RgbImage* image) {
    if (bytes.size() < 2 || bytes[0] != 'P' || bytes[1] != '6') {
        return false;
    }
    std::size_t at = 2;
    long width = 0;
    long height = 0;
    long maximum = 0;
    if (!PpmNumber(bytes, &at, &width) || !PpmNumber(bytes, &at, &height) ||
        !PpmNumber(bytes, &at, &maximum) || (maximum != 255 && maximum != 65535) || width <= 0 ||
        height <= 0 || at >= bytes.size()) {
        return false;
    }
    // No further white space is skipped, since the first sample may itself have the value of a
    // white-space character.
    ++at;  // the one white-space byte before the pixels
    // Samples of one byte, or of two bytes (most significant first) of which
    // the high byte is kept.
    const std::size_t sampleBytes = maximum == 255 ? 1 : 2;
    const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // Testing before the image is made keeps a huge size in a short file from allocating memory. A
    // 2 x 2 picture with two-byte samples needs 24 bytes; bytes after the pixels are ignored.
    if (bytes.size() - at < size * 3 * sampleBytes) {
        return false;
    }
    RgbImage result(static_cast<int>(width), static_cast<int>(height));
    auto sample = [&](std::size_t i) {
        return static_cast<std::uint8_t>(bytes[at + i * sampleBytes]);
    };
    for (std::size_t i = 0; i < size; ++i) {
        result.Set(static_cast<int>(i % static_cast<std::size_t>(width)),
                   static_cast<int>(i / static_cast<std::size_t>(width)),
                   {sample(i * 3), sample(i * 3 + 1), sample(i * 3 + 2)});
    }
    *image = std::move(result);
    return true;
}

// Windows bitmap file, little-endian:
//   offset size field
//   0      2    "BM"
//   10     4    offset of the pixels
//   14     4    header size (>= 40)
//   18     4    width
//   22     4    height (> 0: bottom row first)
//   26     2    planes (1)
//   28     2    bits per pixel (24 here)
//   30     4    compression (0 here)
// Pixel rows are blue, green, red, padded to a multiple of 4 bytes.
bool ParseBitmap24(const std::string& bytes, RgbImage* image) {
    // The length test comes first because the field reads after it reach up to byte 33. The 54
    // bytes are the 14-byte file header and the smallest accepted info header of 40.
    if (bytes.size() < 54 || bytes[0] != 'B' || bytes[1] != 'M' || Le32(bytes, 14) < 40 ||
        Le16(bytes, 26) != 1 || Le16(bytes, 28) != 24 || Le32(bytes, 30) != 0) {
        return false;
    }
    const auto width = static_cast<std::int32_t>(Le32(bytes, 18));
    const auto height = static_cast<std::int32_t>(Le32(bytes, 22));
    if (width <= 0 || width > 16384 || height == 0 || height > 16384 || height < -16384) {
        return false;
    }
    const int rows = std::abs(height);
    // Adding 3 and clearing the two low bits rounds up to a multiple of 4: width 5 has 15 bytes of
    // colour and a stride of 16.
    const std::size_t stride = (static_cast<std::size_t>(width) * 3 + 3) & ~std::size_t{3};
    const std::size_t offset = Le32(bytes, 10);
    if (offset > bytes.size() || bytes.size() - offset < stride * rows) {
        return false;
    }
    RgbImage result(width, rows);
    for (int row = 0; row < rows; ++row) {
        // With a positive height the file's first row is the picture's bottom one: of 3 rows, row
        // 0 goes to 2. A negative height keeps the order.
        const int top = height > 0 ? rows - 1 - row : row;
        for (int x = 0; x < width; ++x) {
            const std::size_t p = offset + row * stride + static_cast<std::size_t>(x) * 3;
            result.Set(
                x, top,
                {static_cast<std::uint8_t>(bytes[p + 2]), static_cast<std::uint8_t>(bytes[p + 1]),
                 static_cast<std::uint8_t>(bytes[p])});
        }
    }
    *image = std::move(result);
    return true;
}

// The tolerance covers values that fall on either side of a cut, but it does not carry over: 0
// matches 8 and 8 matches 16, yet 0 does not match 16.
bool SameDeviceColour(Rgb a, Rgb b) {
    return ChannelDistance(a.r, b.r) <= 1 && ChannelDistance(a.g, b.g) <= 1 &&
           ChannelDistance(a.b, b.b) <= 1;
}

double MatchFraction(const RgbImage& a, const RgbImage& b) {
    if (a.Empty() || a.Width() != b.Width() || a.Height() != b.Height()) {
        return 0;
    }
    long same = 0;
    for (int y = 0; y < a.Height(); ++y) {
        for (int x = 0; x < a.Width(); ++x) {
            same += SameDeviceColour(a.At(x, y), b.At(x, y)) ? 1 : 0;
        }
    }
    return static_cast<double>(same) / (static_cast<double>(a.Width()) * a.Height());
}

// spot.found is not looked at: a default spot is compared at the top left corner with zoom 1. Even
// a spot whose match is 1 can give a count above 0, because no channel step is allowed here.
long DevicePixelsDiffering(const RgbImage& view, const PictureSpot& spot, const RgbImage& device) {
    const long pixels = static_cast<long>(device.Width()) * device.Height();
    const int zoom = spot.zoom;
    if (zoom < 1 || spot.origin.x < 0 || spot.origin.y < 0 ||
        spot.origin.x + device.Width() * zoom > view.Width() ||
        spot.origin.y + device.Height() * zoom > view.Height()) {
        return pixels;
    }
    long differing = 0;
    for (int y = 0; y < device.Height(); ++y) {
        for (int x = 0; x < device.Width(); ++x) {
            const Rgb want = device.At(x, y);
            bool same = true;
            for (int dy = 0; dy < zoom && same; ++dy) {
                for (int dx = 0; dx < zoom && same; ++dx) {
                    const Rgb got =
                        view.At(spot.origin.x + x * zoom + dx, spot.origin.y + y * zoom + dy);
                    same = ChannelDistance(want.r, got.r) == 0 &&
                           ChannelDistance(want.g, got.g) == 0 &&
                           ChannelDistance(want.b, got.b) == 0;
                }
            }
            differing += same ? 0 : 1;
        }
    }
    return differing;
}

PictureSpot FindPicture(const RgbImage& view, const RgbImage& device, double minMatch) {
    PictureSpot best;
    if (device.Empty()) {
        return best;
    }
    // A grid of sample points rules most places out after a few pixels; the
    // places that pass it are compared pixel by pixel.
    constexpr int kColumns = 12;
    constexpr int kRows = 16;
    // 192 samples allow 19 misses. This limit does not follow minMatch, so it can reject a place
    // before the full count.
    constexpr int kSampleMisses = kColumns * kRows / 10;
    std::vector<Point> samples;
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            // Samples sit in the middle of the grid's cells: at a width of 240 the columns are 10,
            // 30 and so on to 230. The result stays below the width, so small pictures merely
            // repeat points.
            samples.push_back({(2 * column + 1) * device.Width() / (2 * kColumns),
                               (2 * row + 1) * device.Height() / (2 * kRows)});
        }
    }
    const long pixels = static_cast<long>(device.Width()) * device.Height();
    const long allowedMisses = static_cast<long>((1.0 - minMatch) * static_cast<double>(pixels));
    for (int zoom = 1; zoom <= 3; ++zoom) {
        const int width = device.Width() * zoom;
        const int height = device.Height() * zoom;
        for (int top = 0; top + height <= view.Height(); ++top) {
            for (int left = 0; left + width <= view.Width(); ++left) {
                int misses = 0;
                for (const Point& s : samples) {
                    if (!SameDeviceColour(view.At(left + s.x * zoom, top + s.y * zoom),
                                          device.At(s.x, s.y)) &&
                        ++misses > kSampleMisses) {
                        break;
                    }
                }
                if (misses > kSampleMisses) {
                    continue;
                }
                long wrong = 0;
                // The limit is checked once a row, so wrong may pass it within a row and is tested
                // again below. Of each zoomed block, just the top left pixel is read.
                for (int y = 0; y < device.Height() && wrong <= allowedMisses; ++y) {
                    for (int x = 0; x < device.Width(); ++x) {
                        if (!SameDeviceColour(view.At(left + x * zoom, top + y * zoom),
                                              device.At(x, y))) {
                            ++wrong;
                        }
                    }
                }
                const double match = 1.0 - static_cast<double>(wrong) / static_cast<double>(pixels);
                // Strictly greater keeps the first of equal places, which favours the smaller
                // zoom, then the higher row, then the column further left. As best.match starts at
                // 0, a place where nothing agrees is not found.
                if (wrong <= allowedMisses && match > best.match) {
                    best.found = true;
                    best.origin = {left, top};
                    best.zoom = zoom;
                    best.match = match;
                }
            }
        }
    }
    return best;
}

std::vector<Point> FindToolbarIcons(const RgbImage& window) {
    std::vector<Point> icons;
    const int searchRows = std::min(window.Height(), 200);
    int bandTop = -1;
    for (int y = 0; y < searchRows && bandTop < 0; ++y) {
        for (int x = 0; x < window.Width(); ++x) {
            if (IsColoured(window.At(x, y))) {
                bandTop = y;
                break;
            }
        }
    }
    // The width test guarantees that the background column exists.
    if (bandTop < 0 || window.Width() < 8) {
        return icons;
    }
    const int bandBottom = std::min(window.Height(), bandTop + 32);
    // The bar's own background, row by row, a few columns in from its left
    // edge (where no button is).
    constexpr int kBackgroundColumn = 3;
    constexpr int kInk = 60;
    // Comparing within one row lets the background change from top to bottom without counting as
    // ink.
    auto inkAt = [&](int x, int y) {
        return Difference(window.At(x, y), window.At(kBackgroundColumn, y)) > kInk;
    };
    std::vector<bool> inkColumn(static_cast<std::size_t>(window.Width()), false);
    for (int x = kBackgroundColumn + 1; x < window.Width(); ++x) {
        for (int y = bandTop; y < bandBottom; ++y) {
            if (inkAt(x, y)) {
                inkColumn[static_cast<std::size_t>(x)] = true;
                break;
            }
        }
    }
    // Runs of ink columns; gaps of up to 4 columns stay inside one icon.
    constexpr int kMaxGap = 4;
    constexpr int kMinIconWidth = 16;
    int x = 0;
    while (x < window.Width()) {
        if (!inkColumn[static_cast<std::size_t>(x)]) {
            ++x;
            continue;
        }
        const int start = x;
        int end = x;  // last ink column
        while (x < window.Width() && x - end <= kMaxGap) {
            if (inkColumn[static_cast<std::size_t>(x)]) {
                end = x;
            }
            ++x;
        }
        if (end - start + 1 < kMinIconWidth) {
            continue;
        }
        // The icon's rows: where its columns hold ink, a little above and
        // below the band as well.
        int firstRow = -1;
        int lastRow = -1;
        const int rowsFrom = std::max(0, bandTop - 8);
        const int rowsTo = std::min(window.Height(), bandTop + 48);
        // The start column has ink inside the band, and these rows include the band, so firstRow
        // and lastRow are set when the loop ends.
        for (int y = rowsFrom; y < rowsTo; ++y) {
            for (int column = start; column <= end; ++column) {
                if (inkAt(column, y)) {
                    firstRow = firstRow < 0 ? y : firstRow;
                    lastRow = y;
                    break;
                }
            }
        }
        icons.push_back({(start + end) / 2, (firstRow + lastRow) / 2});
    }
    return icons;
}

double ShareNear(const RgbImage& a, Point centre, int halfSize, Rgb c) {
    long near = 0;
    long all = 0;
    for (int y = centre.y - halfSize; y <= centre.y + halfSize; ++y) {
        for (int x = centre.x - halfSize; x <= centre.x + halfSize; ++x) {
            // Pixels outside leave both counts alone, so the share refers to the part inside: a
            // half size of 2 around the corner (0, 0) counts 9 of 25 pixels.
            if (x < 0 || y < 0 || x >= a.Width() || y >= a.Height()) {
                continue;
            }
            ++all;
            near += Difference(a.At(x, y), c) <= 60 ? 1 : 0;
        }
    }
    return all == 0 ? 0.0 : static_cast<double>(near) / static_cast<double>(all);
}

Box BoundingBox(const RgbImage& a, const std::function<bool(Rgb)>& kind) {
    Box box;
    int right = 0;
    int bottom = 0;
    for (int y = 0; y < a.Height(); ++y) {
        for (int x = 0; x < a.Width(); ++x) {
            if (!kind(a.At(x, y))) {
                continue;
            }
            // Rows are visited from the top, so the first hit fixes box.y and the latest one gives
            // the bottom; later rows may still widen the box to the left or right.
            if (!box.found) {
                box = {true, x, y, 0, 0};
                right = x;
                bottom = y;
            }
            box.x = std::min(box.x, x);
            right = std::max(right, x);
            bottom = y;
        }
    }
    if (box.found) {
        // Both edges belong to the box, hence the added 1: hits at (5, 2) and (3, 4) give x 3, y
        // 2, width 3 and height 3.
        box.width = right - box.x + 1;
        box.height = bottom - box.y + 1;
    }
    return box;
}

}  // namespace mission
