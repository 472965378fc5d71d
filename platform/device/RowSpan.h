// A band of rows of a frame: rows first .. end-1, counted in the frame's own
// row order. Empty when end <= first.
#pragma once

struct RowSpan {
    int first = 0;
    int end = 0;

    bool Empty() const { return end <= first; }
    int Count() const { return Empty() ? 0 : end - first; }

    // The smallest band holding both (an empty band adds nothing).
    RowSpan Union(RowSpan other) const {
        if (Empty()) {
            return other;
        }
        if (other.Empty()) {
            return *this;
        }
        return {first < other.first ? first : other.first, end > other.end ? end : other.end};
    }
};
