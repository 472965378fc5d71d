// The octree colour quantizer: fits a colour table of at most a given number
// of colours to a picture.
//
// Each level of the tree splits colour space by one more bit of red, green
// and blue (from the top bit); nodes at the level "significant bits" are
// leaves. When a new leaf makes more leaves than the maximum, the deepest,
// most recently created inner node not yet folded is folded into a leaf that
// carries the pixel-weighted sums of its children, until the count is back
// within the maximum. The table is read off the leaves in tree order.
//
// One instance per use; not shared between threads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/imagekit/Image.h"

struct OctreeNode {
    std::uint32_t bIsLeaf = 0;
    std::uint32_t nPixelCount = 0;
    // Sums of the channel values of the pixels counted here. 64 bits wide, so
    // the largest picture the kit holds cannot overflow them.
    std::uint64_t nRedSum = 0;
    std::uint64_t nGreenSum = 0;
    std::uint64_t nBlueSum = 0;
    std::uint64_t nAlphaSum = 0;
    OctreeNode* pChild[8] = {};
    OctreeNode* pNextReducible = nullptr;
};

class COctreeQuantizer {
public:
    // maxColours: most leaves kept (at least 16 are always allowed);
    // significantBits: 1..8 (above 8 counts as 8), the level of the leaves.
    COctreeQuantizer(std::uint32_t maxColours, std::uint32_t significantBits);
    virtual ~COctreeQuantizer();
    COctreeQuantizer(const COctreeQuantizer&) = delete;
    COctreeQuantizer& operator=(const COctreeQuantizer&) = delete;

    // Counts every pixel of a packed bitmap (40-byte information header,
    // colour table of the entries in use, rows in stored order) of dibSize
    // bytes: depths 1, 4 and 8 through the colour table (its fourth byte as
    // alpha), 24 as blue, green, red with alpha 0. False, with the tree
    // unchanged, for another depth or a bitmap that does not fit in dibSize;
    // false also when a node cannot be allocated (the tree then holds the
    // pixels counted so far).
    bool BuildTree(const std::uint8_t* dib, std::size_t dibSize);

    // Writes one entry per leaf from entry 0 on, in tree order (children 0
    // to 7 depth first): each channel's sum divided by the pixel count,
    // rounded down. Entries past the leaf count are not touched; table must
    // hold at least GetLeafCount() entries (256 for the viewer's use).
    void FillPalette(imagekit::RgbQuad* table) const;

    std::uint32_t GetLeafCount() const { return m_nLeafCount; }
    // The most leaves kept (never below 16) and the number of colours asked for.
    std::uint32_t GetMaxColours() const { return m_nMaxColours; }
    std::uint32_t GetOutputColours() const { return m_nOutputColours; }

private:
    bool InsertColour(std::uint32_t red, std::uint32_t green, std::uint32_t blue,
                      std::uint32_t alpha);
    void ReduceOnce();

    OctreeNode* m_pRoot = nullptr;
    std::uint32_t m_nLeafCount = 0;
    OctreeNode* m_pReducible[9] = {};
    std::uint32_t m_nMaxColours;
    std::uint32_t m_nOutputColours;
    std::uint32_t m_nSignificantBits;
    // The leaf that took the previous pixel, valid until the next fold.
    OctreeNode* m_pLastLeaf = nullptr;
    std::uint32_t m_nLastColour = 0;
};
