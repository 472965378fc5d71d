/*
 * Checks the turning of sizes, points and rectangles against tables worked out by hand, and then
 * against itself, by turning there and back and by chaining two turns. Points are corners between
 * pixels, so they run from 0 up to and including the width or height, while spans leave out their
 * end. The size passed along is that of the picture before the turn in TurnPoint and TurnRect, and
 * after it in UnturnPoint and UnturnRect.
 */
#include "core/Geometry.h"

#include <climits>

#include <gtest/gtest.h>

namespace {

constexpr Turn kTurns[] = {Turn::k0, Turn::k90, Turn::k180, Turn::k270};

// A 3 x 2 picture; the point is its top-left pixel's far corner, the
// rectangle its top-left pixel, each turned as the picture turns.
TEST(Geometry, EveryTurnOfAPointAndARectangle) {
    const Size size{3, 2};
    const struct {
        Turn turn;
        Size turned;
        // A corner (x, y) goes to (height - y, x) at 90 degrees, (width - x, height - y) at 180
        // and (y, width - x) at 270. With 3 x 2, (1, 1) becomes (1, 1), (2, 1) and (1, 2).
        Point point;  // of (1, 1)
        Rect pixel;   // of [0, 1) x [0, 1)
    } rows[] = {
        {Turn::k0, {3, 2}, {1, 1}, {{0, 1}, {0, 1}}},
        {Turn::k90, {2, 3}, {1, 1}, {{1, 2}, {0, 1}}},   // top-left lands top-right
        {Turn::k180, {3, 2}, {2, 1}, {{2, 3}, {1, 2}}},  // ... bottom-right
        {Turn::k270, {2, 3}, {1, 2}, {{0, 1}, {2, 3}}},  // ... bottom-left
    };
    for (const auto& row : rows) {
        const int degrees = Degrees(row.turn);
        EXPECT_EQ(TurnSize(row.turn, size), row.turned) << degrees;
        EXPECT_EQ(TurnPoint(row.turn, {1, 1}, size), row.point) << degrees;
        EXPECT_EQ(TurnRect(row.turn, {{0, 1}, {0, 1}}, size), row.pixel) << degrees;
    }
}

TEST(Geometry, InvertAfterTurnIsTheIdentity) {
    const Size size{5, 3};
    // The whole picture, an inner part, a corner pixel and one of no width, which must come back
    // in its place too.
    const Rect rects[] = {{{0, 5}, {0, 3}}, {{1, 4}, {2, 3}}, {{4, 5}, {0, 1}}, {{2, 2}, {1, 3}}};
    for (Turn turn : kTurns) {
        const Size turned = TurnSize(turn, size);
        EXPECT_EQ(TurnSize(Invert(turn), turned), size);
        // Up to and including the size, as the far edges are corners too: 6 x 4 points for 5 x 3
        // pixels.
        for (std::int32_t y = 0; y <= size.height; ++y) {
            for (std::int32_t x = 0; x <= size.width; ++x) {
                const Point point{x, y};
                EXPECT_EQ(UnturnPoint(turn, TurnPoint(turn, point, size), turned), point)
                    << Degrees(turn) << " " << x << "," << y;
            }
        }
        for (const Rect& rect : rects) {
            EXPECT_EQ(UnturnRect(turn, TurnRect(turn, rect, size), turned), rect) << Degrees(turn);
        }
    }
}

TEST(Geometry, ComposeIsOneTurnAfterTheOther) {
    const Size size{5, 3};
    const Point point{1, 2};
    const Rect rect{{1, 4}, {0, 2}};
    for (Turn first : kTurns) {
        for (Turn second : kTurns) {
            const Turn both = Compose(first, second);
            // The second turn works on the picture the first one left: after a quarter turn 5 x 3
            // is 3 x 5.
            const Size between = TurnSize(first, size);
            EXPECT_EQ(Degrees(both), (Degrees(first) + Degrees(second)) % 360);
            EXPECT_EQ(TurnPoint(both, point, size),
                      TurnPoint(second, TurnPoint(first, point, size), between));
            EXPECT_EQ(TurnRect(both, rect, size),
                      TurnRect(second, TurnRect(first, rect, size), between));
        }
        EXPECT_EQ(Compose(first, Invert(first)), Turn::k0);
    }
}

// Normalising brings a value into 0 to 359, also from below zero: -450 % 360 is -90, and adding
// 360 gives 270. TurnOfRotation does not normalise first: it knows the exact values 90, 180 and
// 270, so -90 and 450 give k0.
TEST(Geometry, RotationsInDegrees) {
    const struct {
        std::int32_t in;
        std::int32_t normalised;
        Turn turn;  // of the value as it is
    } rows[] = {{0, 0, Turn::k0},
                {90, 90, Turn::k90},
                {180, 180, Turn::k180},
                {270, 270, Turn::k270},
                {45, 45, Turn::k0},
                {-90, 270, Turn::k0},
                {-450, 270, Turn::k0},
                {450, 90, Turn::k0},
                {360, 0, Turn::k0},
                {INT_MAX, INT_MAX % 360, Turn::k0},
                {INT_MIN, INT_MIN % 360 + 360, Turn::k0},
                {-360, 0, Turn::k0},
                {719, 359, Turn::k0}};
    for (const auto& row : rows) {
        EXPECT_EQ(NormaliseRotation(row.in), row.normalised) << row.in;
        EXPECT_EQ(TurnOfRotation(row.in), row.turn) << row.in;
    }
}

TEST(Geometry, UnionLeavesOutEmptyOnes) {
    const Rect a{{2, 4}, {1, 3}};
    const Rect b{{0, 1}, {5, 6}};
    // Empty in x alone. If it counted, its y span would stretch the union with a to 0 to 9.
    const Rect empty{{3, 3}, {0, 9}};
    EXPECT_EQ(a.Union(b), (Rect{{0, 4}, {1, 6}}));
    EXPECT_EQ(a.Union(empty), a);
    EXPECT_EQ(empty.Union(b), b);
    // An end before the start counts as 0, not as -2.
    EXPECT_EQ((Span{7, 5}).Count(), 0);
    // Mirrored in a length of 10, [1, 3) becomes [10 - 3, 10 - 1).
    EXPECT_EQ((Span{1, 3}).Flipped(10), (Span{7, 9}));
}

}  // namespace
