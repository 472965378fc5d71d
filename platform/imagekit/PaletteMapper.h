// Nearest-colour search over a colour table, for the kit's depth reductions
// (internal to the kit).
#pragma once

#include <cstdint>
#include <memory>

#include "platform/imagekit/Image.h"

namespace imagekit {

// Finds, for any colour, the table entry with the least sum of squared
// differences of red, green and blue, the lower index on a tie: the same
// answer as a full scan in index order that stops at an exact match. The
// colour cube is cut into 16 x 16 x 16 cells; each cell keeps, built on first
// use, the entries that can be nearest to some colour inside it, nearest to
// the cell first.
class PaletteMapper {
public:
    PaletteMapper() = default;
    PaletteMapper(const PaletteMapper&) = delete;
    PaletteMapper& operator=(const PaletteMapper&) = delete;

    // Takes the first count entries (1..256) of table. False when memory is
    // short.
    bool Init(const RgbQuad* table, int count);

    // Index of the nearest entry to red, green, blue (each 0..255).
    int Nearest(int red, int green, int blue) {
        const int cell = (red >> 4) << 8 | (green >> 4) << 4 | (blue >> 4);
        if (m_cellCount[cell] == kUnbuilt) {
            BuildCell(cell);
        }
        const std::size_t first = static_cast<std::size_t>(cell) * 256;
        const std::uint8_t* candidate = &m_candidates[first];
        const std::uint32_t* least = &m_least[first];
        const int count = m_cellCount[cell];
        int best = candidate[0];
        int bestDistance = Distance(best, red, green, blue);
        // Candidates come by their least distance to the cell; one farther
        // than the best so far can neither beat nor tie it.
        for (int i = 1; i < count && bestDistance != 0; ++i) {
            if (least[i] > static_cast<std::uint32_t>(bestDistance)) {
                break;
            }
            const int entry = candidate[i];
            const int distance = Distance(entry, red, green, blue);
            if (distance < bestDistance || (distance == bestDistance && entry < best)) {
                bestDistance = distance;
                best = entry;
            }
        }
        return best;
    }

private:
    static constexpr std::uint16_t kUnbuilt = 0xFFFF;

    int Distance(int entry, int red, int green, int blue) const {
        const int dr = red - m_red[entry];
        const int dg = green - m_green[entry];
        const int db = blue - m_blue[entry];
        return dr * dr + dg * dg + db * db;
    }
    void BuildCell(int cell);

    int m_red[256] = {};
    int m_green[256] = {};
    int m_blue[256] = {};
    // Entries in index order, each colour once (its lowest index).
    std::uint8_t m_unique[256] = {};
    int m_uniqueCount = 0;
    std::uint16_t m_cellCount[4096] = {};
    // 256 slots per cell: the candidate entries and their least distances.
    std::unique_ptr<std::uint8_t[]> m_candidates;
    std::unique_ptr<std::uint32_t[]> m_least;
};

}  // namespace imagekit
