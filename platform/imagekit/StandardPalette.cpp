/*
 * Serves three constant colour tables built at compile time, so the pointer handed out stays valid
 * for the whole run and is never freed.
 */
#include "platform/imagekit/StandardPalette.h"

#include <array>

namespace imagekit {
namespace {

// Takes red first but fills RgbQuad blue first; the tables below rely on this swap.
constexpr RgbQuad Rgb(int red, int green, int blue) {
    return RgbQuad{static_cast<std::uint8_t>(blue), static_cast<std::uint8_t>(green),
                   static_cast<std::uint8_t>(red), 0};
}

constexpr std::array<RgbQuad, 2> kTable1 = {Rgb(0, 0, 0), Rgb(255, 255, 255)};

constexpr std::array<RgbQuad, 16> kTable4 = {
    Rgb(0, 0, 0),       Rgb(128, 0, 0),   Rgb(0, 128, 0),   Rgb(128, 128, 0),
    Rgb(0, 0, 128),     Rgb(128, 0, 128), Rgb(0, 128, 128), Rgb(192, 192, 192),
    Rgb(128, 128, 128), Rgb(255, 0, 0),   Rgb(0, 255, 0),   Rgb(255, 255, 0),
    Rgb(0, 0, 255),     Rgb(255, 0, 255), Rgb(0, 255, 255), Rgb(255, 255, 255)};

constexpr std::array<RgbQuad, 256> MakeTable8() {
    std::array<RgbQuad, 256> table{};
    int k = 0;
    for (int r = 0; r < 6; ++r) {
        for (int g = 0; g < 8; ++g) {
            for (int b = 0; b < 5; ++b) {
                // Blue runs fastest: r 1, g 2, b 3 lands at index (1 * 8 + 2) * 5 + 3 = 53 as 51,
                // 72, 191, the divisions rounding down.
                table[k++] = Rgb(r * 255 / 5, g * 255 / 7, b * 255 / 4);
            }
        }
    }
    // The 240 colours above leave exactly 16 slots; black and white occur a second time here, at
    // 240 and 255.
    for (int i = 0; i < 16; ++i) {
        table[k++] = Rgb(i * 17, i * 17, i * 17);
    }
    return table;
}

constexpr std::array<RgbQuad, 256> kTable8 = MakeTable8();

}  // namespace

const RgbQuad* StandardPalette(int bpp) {
    switch (bpp) {
        case 1:
            return kTable1.data();
        case 4:
            return kTable4.data();
        case 8:
            return kTable8.data();
        default:
            return nullptr;
    }
}

}  // namespace imagekit
