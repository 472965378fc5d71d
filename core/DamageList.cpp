/*
 * Keeps a small set of disjoint rectangles that covers everything added to it. Add first absorbs
 * whatever overlaps the newcomer, then joins the cheapest pair if the spare slot was used. Because
 * the entries stay disjoint, Area can simply sum them.
 */
#include "core/DamageList.h"

namespace {

std::int64_t AreaOf(Rect r) {
    return r.Empty() ? 0 : std::int64_t{r.Width()} * r.Height();
}

}  // namespace

// The last entry fills the gap, so a loop that removes entry i must look at i again.
void DamageList::Remove(std::size_t i) {
    m_rects[i] = m_rects[m_nCount - 1];
    --m_nCount;
}

void DamageList::Add(Rect rect) {
    if (rect.Empty()) {
        return;
    }
    // Swallow every rectangle the growing one overlaps; a merge can reach
    // others, so look again until none is left.
    for (bool merged = true; merged;) {
        merged = false;
        for (std::size_t i = 0; i < m_nCount; ++i) {
            if (Overlap(m_rects[i], rect)) {
                rect = rect.Union(m_rects[i]);
                Remove(i);
                merged = true;
                break;
            }
        }
    }
    m_rects[m_nCount++] = rect;
    if (m_nCount <= kMaxRects) {
        return;
    }
    // One too many: merge the pair that wastes the least.
    std::size_t bestA = 0;
    std::size_t bestB = 1;
    std::int64_t bestWaste = -1;
    for (std::size_t a = 0; a < m_nCount; ++a) {
        for (std::size_t b = a + 1; b < m_nCount; ++b) {
            // Disjoint rectangles never give a negative waste, so -1 can mean that no pair was
            // tried yet. Two 10 x 10 squares in the same rows with a gap of 10 waste 300 - 100 -
            // 100 = 100.
            const std::int64_t waste =
                AreaOf(m_rects[a].Union(m_rects[b])) - AreaOf(m_rects[a]) - AreaOf(m_rects[b]);
            if (bestWaste < 0 || waste < bestWaste) {
                bestWaste = waste;
                bestA = a;
                bestB = b;
            }
        }
    }
    const Rect both = m_rects[bestA].Union(m_rects[bestB]);
    Remove(bestB);  // bestB > bestA: bestA keeps its place
    Remove(bestA);
    // The joined rectangle may overlap others, so it goes through Add again. The count is 15 by
    // now, so this call ends with at most 16 and does not recurse further.
    Add(both);
}

void DamageList::Add(const DamageList& other) {
    for (const Rect& r : other) {
        Add(r);
    }
}

void DamageList::ClipTo(Size size) {
    const Rect all{{0, size.width}, {0, size.height}};
    for (std::size_t i = 0; i < m_nCount;) {
        m_rects[i] = Intersect(m_rects[i], all);
        if (m_rects[i].Empty()) {
            Remove(i);
        } else {
            ++i;
        }
    }
}

Rect DamageList::Bounds() const {
    Rect bounds;
    for (const Rect& r : *this) {
        bounds = bounds.Union(r);
    }
    return bounds;
}

std::int64_t DamageList::Area() const {
    std::int64_t area = 0;
    for (const Rect& r : *this) {
        area += AreaOf(r);
    }
    return area;
}
