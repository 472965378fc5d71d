// Picture geometry: quarter turns, spans and rectangles, and turning points
// and rectangles of a picture.
//
// One convention: a span is half-open, [first, end), empty when end <= first;
// a rectangle is a span of columns (x) times a span of rows (y). A point lies
// on the grid of pixel corners: (0, 0) is the top-left corner of a w x h
// picture and (w, h) its bottom-right one, so pixel (x, y) is the rectangle
// [x, x + 1) x [y, y + 1) and turning a rectangle turns its corners.
//
// Turns are clockwise as seen on screen, rows counted from the top: a quarter
// turn puts the picture's top-left corner at the top-right.
//
//   turn  turned size  point (x, y) of a w x h picture goes to
//   0     w x h        (x, y)
//   90    h x w        (h - y, x)
//   180   w x h        (w - x, h - y)
//   270   h x w        (y, w - x)
#pragma once

#include <cstddef>
#include <cstdint>

enum class Turn : std::uint8_t { k0 = 0, k90 = 1, k180 = 2, k270 = 3 };

constexpr int QuarterTurns(Turn turn) {
    return static_cast<int>(turn);
}
constexpr std::int32_t Degrees(Turn turn) {
    return QuarterTurns(turn) * 90;
}
// Width and height exchange (90 and 270).
constexpr bool IsQuarter(Turn turn) {
    return (QuarterTurns(turn) & 1) != 0;
}
// first, then second.
constexpr Turn Compose(Turn first, Turn second) {
    return static_cast<Turn>((QuarterTurns(first) + QuarterTurns(second)) & 3);
}
constexpr Turn Invert(Turn turn) {
    return static_cast<Turn>((4 - QuarterTurns(turn)) & 3);
}

// degrees brought into 0..359 (360 added to a negative remainder), without
// overflow for any value, also one from outside.
constexpr std::int32_t NormaliseRotation(std::int32_t degrees) {
    const std::int32_t rest = degrees % 360;
    return rest < 0 ? rest + 360 : rest;
}

// The turn made for a rotation in degrees: exactly 90, 180 or 270 give theirs;
// every other value (45, -90, 450: normalise first where that is meant) gives
// k0, the picture left as it is.
constexpr Turn TurnOfRotation(std::int32_t degrees) {
    return degrees == 90    ? Turn::k90
           : degrees == 180 ? Turn::k180
           : degrees == 270 ? Turn::k270
                            : Turn::k0;
}

template <typename T>
struct BasicSpan {
    T first{};
    T end{};

    constexpr bool Empty() const { return end <= first; }
    constexpr T Count() const { return Empty() ? T{} : end - first; }
    // The smallest span holding both (an empty span adds nothing).
    constexpr BasicSpan Union(BasicSpan other) const {
        if (Empty()) {
            return other;
        }
        if (other.Empty()) {
            return *this;
        }
        return {first < other.first ? first : other.first, end > other.end ? end : other.end};
    }
    // The same places counted from the other end of [0, extent).
    constexpr BasicSpan Flipped(T extent) const { return {extent - end, extent - first}; }
    friend constexpr bool operator==(BasicSpan, BasicSpan) = default;
};
using Span = BasicSpan<std::int32_t>;     // pixels, rows, columns
using ByteSpan = BasicSpan<std::size_t>;  // bytes of a buffer

template <typename T>
struct BasicRect {
    BasicSpan<T> x;  // columns
    BasicSpan<T> y;  // rows

    constexpr bool Empty() const { return x.Empty() || y.Empty(); }
    constexpr T Width() const { return x.Count(); }
    constexpr T Height() const { return y.Count(); }
    // The smallest rectangle holding both (an empty one adds nothing).
    constexpr BasicRect Union(BasicRect other) const {
        if (Empty()) {
            return other;
        }
        if (other.Empty()) {
            return *this;
        }
        return {x.Union(other.x), y.Union(other.y)};
    }
    friend constexpr bool operator==(BasicRect, BasicRect) = default;
};
using Rect = BasicRect<std::int32_t>;     // pixels of a picture
using ByteRect = BasicRect<std::size_t>;  // x: bytes of a row, y: rows of a buffer

struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend constexpr bool operator==(Point, Point) = default;
};

struct Size {
    std::int32_t width = 0;
    std::int32_t height = 0;
    friend constexpr bool operator==(Size, Size) = default;
};

constexpr Size TurnSize(Turn turn, Size size) {
    return IsQuarter(turn) ? Size{size.height, size.width} : size;
}

// point of a picture of size, turned with the picture (the table above).
constexpr Point TurnPoint(Turn turn, Point point, Size size) {
    switch (turn) {
        case Turn::k90:
            return {size.height - point.y, point.x};
        case Turn::k180:
            return {size.width - point.x, size.height - point.y};
        case Turn::k270:
            return {point.y, size.width - point.x};
        default:
            return point;
    }
}

// rect of a picture of size, turned with the picture.
constexpr Rect TurnRect(Turn turn, Rect rect, Size size) {
    switch (turn) {
        case Turn::k90:
            return {rect.y.Flipped(size.height), rect.x};
        case Turn::k180:
            return {rect.x.Flipped(size.width), rect.y.Flipped(size.height)};
        case Turn::k270:
            return {rect.y, rect.x.Flipped(size.width)};
        default:
            return rect;
    }
}

// The way back: point or rect of the turned picture (of size turned) where it
// lay before turn.
constexpr Point UnturnPoint(Turn turn, Point point, Size turned) {
    return TurnPoint(Invert(turn), point, turned);
}
constexpr Rect UnturnRect(Turn turn, Rect rect, Size turned) {
    return TurnRect(Invert(turn), rect, turned);
}
