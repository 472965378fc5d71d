/*
 * Compares the mapper's nearest-colour answers with a plain scan over the same table. Each of the
 * 12 rounds fills a table, initialises a mapper with it and asks for 20000 random colours. The
 * index itself must agree, not just the distance, so ties have to be settled the same way.
 */
#include "platform/imagekit/PaletteMapper.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using imagekit::RgbQuad;

// A full scan in index order that stops at an exact match.
int Scan(const RgbQuad* table, int count, int r, int g, int b) {
    int best = 0;
    // Larger than the greatest possible distance, 3 * 255 * 255 = 195075, so entry 0 is always
    // accepted first.
    int bestDistance = 1 << 30;
    for (int i = 0; i < count; ++i) {
        const int dr = r - table[i].red;
        const int dg = g - table[i].green;
        const int db = b - table[i].blue;
        const int d = dr * dr + dg * dg + db * db;
        // The strict comparison keeps the lowest index among equally near entries.
        if (d < bestDistance) {
            best = i;
            bestDistance = d;
            if (d == 0) {
                break;
            }
        }
    }
    return best;
}

TEST(PaletteMapper, AgreesWithAFullScan) {
    std::mt19937 random(11);
    for (int round = 0; round < 12; ++round) {
        RgbQuad table[256];
        // Some tables with clusters and duplicates, some spread out, some
        // coarse so that ties are frequent.
        const int spread = round % 3 == 0 ? 16 : 256;
        // Rounds 0, 3, 6 and 9 draw channels from 0 to 15; rounds 2, 5, 8 and 11 use only
        // multiples of 32, from 0 to 224.
        const int step = round % 3 == 2 ? 32 : 1;
        for (auto& entry : table) {
            entry.red = static_cast<std::uint8_t>(random() % spread * step % 256);
            entry.green = static_cast<std::uint8_t>(random() % spread * step % 256);
            entry.blue = static_cast<std::uint8_t>(random() % spread * step % 256);
        }
        // Later rounds may pass fewer entries than were filled, so choosing one beyond count shows
        // up as a mismatch.
        const int count = round < 6 ? 256 : 1 + static_cast<int>(random() % 256);
        imagekit::PaletteMapper mapper;
        ASSERT_TRUE(mapper.Init(table, count));
        for (int i = 0; i < 20000; ++i) {
            const int r = static_cast<int>(random() % 256);
            const int g = static_cast<int>(random() % 256);
            const int b = static_cast<int>(random() % 256);
            ASSERT_EQ(mapper.Nearest(r, g, b), Scan(table, count, r, g, b))
                << "round " << round << " colour " << r << "," << g << "," << b;
        }
    }
}

}  // namespace
