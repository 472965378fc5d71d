#include "core/DamageList.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

Rect R(int x, int y, int w, int h) {
    return Rect{{x, x + w}, {y, y + h}};
}

bool Covers(const DamageList& list, int x, int y) {
    for (const Rect& r : list) {
        if (r.x.first <= x && x < r.x.end && r.y.first <= y && y < r.y.end) {
            return true;
        }
    }
    return false;
}

// Two separated changes stay two rectangles; overlapping ones become one.
TEST(DamageList, SeparatedChangesStaySeparateAndOverlappingOnesMerge) {
    struct Case {
        std::vector<Rect> added;
        std::vector<Rect> expected;  // in any order
    };
    const Case cases[] = {
        {{R(1800, 16, 96, 24), R(100, 440, 48, 48)}, {R(1800, 16, 96, 24), R(100, 440, 48, 48)}},
        {{R(0, 0, 10, 10), R(5, 5, 10, 10)}, {R(0, 0, 15, 15)}},
        // The merge of the first two reaches the third.
        {{R(0, 0, 10, 10), R(20, 0, 10, 10), R(8, 0, 14, 2)}, {R(0, 0, 30, 10)}},
        // Touching rectangles are not merged.
        {{R(0, 0, 10, 10), R(10, 0, 10, 10)}, {R(0, 0, 10, 10), R(10, 0, 10, 10)}},
        {{R(0, 0, 0, 10), Rect{}}, {}},
    };
    for (const Case& c : cases) {
        DamageList list;
        for (const Rect& r : c.added) {
            list.Add(r);
        }
        ASSERT_EQ(list.Count(), c.expected.size());
        for (const Rect& e : c.expected) {
            bool found = false;
            for (const Rect& r : list) {
                found |= r == e;
            }
            EXPECT_TRUE(found);
        }
    }
}

// Over the bound, the two closest are merged: a 17th rectangle beside the
// 16th joins it, the far ones stay as they were.
TEST(DamageList, OverTheBoundTheClosestMerge) {
    DamageList list;
    for (int i = 0; i < 16; ++i) {
        list.Add(R(i * 100, i * 100, 10, 10));
    }
    EXPECT_EQ(list.Count(), 16u);
    list.Add(R(1512, 1500, 10, 10));
    EXPECT_EQ(list.Count(), 16u);
    bool merged = false;
    for (const Rect& r : list) {
        merged |= r == R(1500, 1500, 22, 10);
        EXPECT_TRUE(r == R(1500, 1500, 22, 10) || r.Width() == 10) << r.x.first;
    }
    EXPECT_TRUE(merged);
}

// However many rectangles come, the list holds at most 16 that do not
// overlap and covers every pixel added.
TEST(DamageList, AnyAdditionsStayBoundedDisjointAndCovered) {
    std::mt19937 random(7);
    for (int round = 0; round < 50; ++round) {
        DamageList list;
        std::vector<Rect> added;
        const int n = 1 + static_cast<int>(random() % 60);
        for (int i = 0; i < n; ++i) {
            const Rect r =
                R(static_cast<int>(random() % 300), static_cast<int>(random() % 200),
                  1 + static_cast<int>(random() % 40), 1 + static_cast<int>(random() % 40));
            added.push_back(r);
            list.Add(r);
            ASSERT_LE(list.Count(), DamageList::kMaxRects);
        }
        for (std::size_t a = 0; a < list.Count(); ++a) {
            for (std::size_t b = a + 1; b < list.Count(); ++b) {
                EXPECT_FALSE(Overlap(list[a], list[b]));
            }
        }
        for (const Rect& r : added) {
            EXPECT_TRUE(Covers(list, r.x.first, r.y.first));
            EXPECT_TRUE(Covers(list, r.x.end - 1, r.y.end - 1));
        }
        list.ClipTo(Size{100, 100});
        for (const Rect& r : list) {
            EXPECT_TRUE(r.x.end <= 100 && r.y.end <= 100 && !r.Empty());
        }
    }
}

}  // namespace
