// The damaged part of a picture as a short list of rectangles, so that two
// separated changes (a clock at the top, a moving item far below) stay two
// small rectangles instead of one band of rows between them.
//
// The rectangles never overlap and none is empty. At most kMaxRects are kept:
// a rectangle that overlaps others is merged with them into their bounding
// rectangle, and while there are more than kMaxRects, the two whose bounding
// rectangle adds the fewest pixels that neither covers are merged. The list
// therefore always covers every rectangle added since the last Clear (it may
// cover more).
//
// A value type without locks; no allocation.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "core/Geometry.h"

class DamageList {
public:
    static constexpr std::size_t kMaxRects = 16;

    // Adds rect (an empty one adds nothing).
    void Add(Rect rect);
    // Adds every rectangle of other.
    void Add(const DamageList& other);
    void Clear() { m_nCount = 0; }
    // Cuts every rectangle to [0, size.width) x [0, size.height), dropping
    // those left empty.
    void ClipTo(Size size);

    bool Empty() const { return m_nCount == 0; }
    std::size_t Count() const { return m_nCount; }
    const Rect* begin() const { return m_rects.data(); }
    const Rect* end() const { return m_rects.data() + m_nCount; }
    const Rect& operator[](std::size_t i) const { return m_rects[i]; }
    // The smallest rectangle holding them all ({} when empty).
    Rect Bounds() const;
    // Pixels covered.
    std::int64_t Area() const;

private:
    // Removes entry i (order is not kept).
    void Remove(std::size_t i);

    // One slot more than kept: an addition lands there before a merge.
    std::array<Rect, kMaxRects + 1> m_rects{};
    std::size_t m_nCount = 0;
};

// Whether a and b share a pixel.
constexpr bool Overlap(Rect a, Rect b) {
    return a.x.first < b.x.end && b.x.first < a.x.end && a.y.first < b.y.end && b.y.first < a.y.end;
}

// a cut to clip (empty when they do not overlap).
constexpr Rect Intersect(Rect a, Rect b) {
    const Rect r{
        {a.x.first > b.x.first ? a.x.first : b.x.first, a.x.end < b.x.end ? a.x.end : b.x.end},
        {a.y.first > b.y.first ? a.y.first : b.y.first, a.y.end < b.y.end ? a.y.end : b.y.end}};
    return r.Empty() ? Rect{} : r;
}
