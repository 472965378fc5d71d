#include "platform/imagekit/PaletteMapper.h"

#include <algorithm>
#include <new>

namespace imagekit {

bool PaletteMapper::Init(const RgbQuad* table, int count) {
    if (table == nullptr || count < 1 || count > 256) {
        return false;
    }
    m_candidates.reset(new (std::nothrow) std::uint8_t[4096 * 256]);
    m_least.reset(new (std::nothrow) std::uint32_t[4096 * 256]);
    if (!m_candidates || !m_least) {
        return false;
    }
    m_uniqueCount = 0;
    for (int i = 0; i < count; ++i) {
        m_red[i] = table[i].red;
        m_green[i] = table[i].green;
        m_blue[i] = table[i].blue;
        bool seen = false;
        for (int k = 0; k < m_uniqueCount && !seen; ++k) {
            const int j = m_unique[k];
            seen = m_red[j] == m_red[i] && m_green[j] == m_green[i] && m_blue[j] == m_blue[i];
        }
        if (!seen) {
            m_unique[m_uniqueCount++] = static_cast<std::uint8_t>(i);
        }
    }
    std::fill(std::begin(m_cellCount), std::end(m_cellCount), kUnbuilt);
    return true;
}

// An entry can be nearest to a colour of the cell only if its least distance
// to the cell does not exceed the greatest distance of the entry that is
// farthest-closest; every entry tied with the nearest passes the same test,
// so the kept list (in index order) still yields the lower index on a tie.
void PaletteMapper::BuildCell(int cell) {
    const int lo[3] = {(cell >> 8 & 15) * 16, (cell >> 4 & 15) * 16, (cell & 15) * 16};
    int least[256];
    int bound = 1 << 30;
    for (int k = 0; k < m_uniqueCount; ++k) {
        const int e = m_unique[k];
        const int v[3] = {m_red[e], m_green[e], m_blue[e]};
        int minDistance = 0;
        int maxDistance = 0;
        for (int c = 0; c < 3; ++c) {
            const int hi = lo[c] + 15;
            const int below = v[c] < lo[c] ? lo[c] - v[c] : (v[c] > hi ? v[c] - hi : 0);
            const int far = std::max(v[c] - lo[c] > 0 ? v[c] - lo[c] : lo[c] - v[c],
                                     v[c] - hi > 0 ? v[c] - hi : hi - v[c]);
            minDistance += below * below;
            maxDistance += far * far;
        }
        least[k] = minDistance;
        bound = std::min(bound, maxDistance);
    }
    std::uint32_t kept[256];
    int count = 0;
    for (int k = 0; k < m_uniqueCount; ++k) {
        if (least[k] <= bound) {
            // Least distance above, entry index below: sorting the keys sorts
            // by distance, then index.
            kept[count++] = static_cast<std::uint32_t>(least[k]) << 8 | m_unique[k];
        }
    }
    std::sort(kept, kept + count);
    const std::size_t first = static_cast<std::size_t>(cell) * 256;
    for (int i = 0; i < count; ++i) {
        m_candidates[first + i] = static_cast<std::uint8_t>(kept[i] & 0xFF);
        m_least[first + i] = kept[i] >> 8;
    }
    m_cellCount[cell] = static_cast<std::uint16_t>(count);
}

}  // namespace imagekit
