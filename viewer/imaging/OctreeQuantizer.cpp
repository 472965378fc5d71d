/*
 * Reads a packed bitmap pixel by pixel into an octree and turns the leaves that remain into
 * palette entries. BuildTree checks the header against the buffer, then passes each pixel to
 * InsertColour and calls ReduceOnce while there are too many leaves. Those two share the per-level
 * lists of inner nodes and the remembered last leaf, which a fold must clear. FillPalette only
 * reads the tree, so it belongs after BuildTree; a second BuildTree adds to the same tree.
 */
#include "viewer/imaging/OctreeQuantizer.h"

#include <new>

#include "core/LittleEndian.h"

namespace {

// Frees children before their parent. The destructor passes the whole tree, ReduceOnce a single
// leaf.
void FreeTree(OctreeNode* node) {
    if (node == nullptr) {
        return;
    }
    for (OctreeNode*& child : node->pChild) {
        FreeTree(child);
        child = nullptr;
    }
    delete node;
}

// The recursion shares next by reference, so entries follow one another without gaps where
// branches are absent.
void FillFrom(const OctreeNode* node, imagekit::RgbQuad* table, std::uint32_t& next) {
    if (node == nullptr) {
        return;
    }
    if (node->bIsLeaf) {
        // A count of 0 is taken as 1 to keep the division defined. With 3 pixels and a red sum of
        // 500 the entry gets 166.
        const std::uint64_t count = node->nPixelCount != 0 ? node->nPixelCount : 1;
        table[next++] = imagekit::RgbQuad{static_cast<std::uint8_t>(node->nBlueSum / count),
                                          static_cast<std::uint8_t>(node->nGreenSum / count),
                                          static_cast<std::uint8_t>(node->nRedSum / count),
                                          static_cast<std::uint8_t>(node->nAlphaSum / count)};
        return;
    }
    for (const OctreeNode* child : node->pChild) {
        FillFrom(child, table, next);
    }
}

}  // namespace

// A request for 4 colours still keeps up to 16 leaves while GetOutputColours answers 4, so
// FillPalette may write more entries than were asked for.
COctreeQuantizer::COctreeQuantizer(std::uint32_t maxColours, std::uint32_t significantBits)
    : m_nMaxColours(maxColours < 16 ? 16 : maxColours),
      m_nOutputColours(maxColours),
      m_nSignificantBits(significantBits < 1 ? 1 : (significantBits < 8 ? significantBits : 8)) {}

COctreeQuantizer::~COctreeQuantizer() {
    FreeTree(m_pRoot);
}

bool COctreeQuantizer::BuildTree(const std::uint8_t* dib, std::size_t dibSize) {
    if (dib == nullptr || dibSize < imagekit::kInfoHeaderSize) {
        return false;
    }
    const std::uint32_t headerSize = LoadLE32(dib);
    const std::int64_t width = static_cast<std::int32_t>(LoadLE32(dib + 4));
    std::int64_t height = static_cast<std::int32_t>(LoadLE32(dib + 8));
    const std::uint32_t bpp = LoadLE16(dib + 14);
    const std::uint32_t used = LoadLE32(dib + 32);
    // The sign only tells the row order, which does not matter for counting. In 64 bits even the
    // smallest 32-bit value can be negated.
    if (height < 0) {
        height = -height;
    }
    if (headerSize < imagekit::kInfoHeaderSize || width <= 0 || height <= 0 ||
        (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24)) {
        return false;
    }
    const std::uint64_t entries = used != 0 ? used : (bpp <= 8 ? 1u << bpp : 0);
    // Rows are padded to 4 bytes: 5 pixels of 24 bits make 120 bits, (120 + 31) / 32 = 4, so 16
    // bytes.
    const std::uint64_t stride = ((bpp * static_cast<std::uint64_t>(width) + 31) / 32) * 4;
    const std::uint64_t offset = headerSize + 4 * entries;
    // Testing offset first keeps dibSize - offset from wrapping.
    if (offset > dibSize || stride * static_cast<std::uint64_t>(height) > dibSize - offset) {
        return false;
    }
    // The colour table, with zero entries for indexes it does not reach.
    std::uint8_t table[256][4] = {};
    if (bpp <= 8) {
        const std::uint64_t n = entries < 256 ? entries : 256;
        for (std::uint64_t i = 0; i < n; ++i) {
            for (int c = 0; c < 4; ++c) {
                table[i][c] = dib[headerSize + 4 * i + c];
            }
        }
    }
    const std::uint8_t* rows = dib + offset;
    for (std::int64_t s = 0; s < height; ++s) {
        const std::uint8_t* row = rows + static_cast<std::size_t>(s * stride);
        for (std::int64_t x = 0; x < width; ++x) {
            bool inserted;
            if (bpp == 24) {
                const std::uint8_t* p = row + 3 * x;
                inserted = InsertColour(p[2], p[1], p[0], 0);
            } else {
                std::uint32_t index;
                if (bpp == 8) {
                    index = row[x];
                } else if (bpp == 4) {
                    index = (x & 1) ? row[x / 2] & 0x0F : row[x / 2] >> 4;
                } else {
                    // The leftmost pixel is the top bit: x = 10 reads byte 1 shifted right by 5.
                    index = (row[x / 8] >> (7 - x % 8)) & 1;
                }
                const std::uint8_t* e = table[index];
                inserted = InsertColour(e[2], e[1], e[0], e[3]);
            }
            if (!inserted) {
                return false;
            }
            // A loop, because folding a node with a single child replaces one leaf by another and
            // leaves the count as it was.
            while (m_nLeafCount > m_nMaxColours) {
                ReduceOnce();
            }
        }
    }
    return true;
}

bool COctreeQuantizer::InsertColour(std::uint32_t red, std::uint32_t green, std::uint32_t blue,
                                    std::uint32_t alpha) {
    const std::uint32_t colour = red | green << 8 | blue << 16 | alpha << 24;
    OctreeNode* node = nullptr;
    // Runs of equal pixels skip the walk from the root.
    if (m_pLastLeaf != nullptr && colour == m_nLastColour) {
        node = m_pLastLeaf;
    } else {
        OctreeNode** slot = &m_pRoot;
        for (std::uint32_t level = 0;; ++level) {
            if (*slot == nullptr) {
                OctreeNode* created = new (std::nothrow) OctreeNode;
                if (created == nullptr) {
                    return false;
                }
                // Inner nodes go to the head of their level's list, which is how ReduceOnce meets
                // the newest first.
                if (level == m_nSignificantBits) {
                    created->bIsLeaf = 1;
                    ++m_nLeafCount;
                } else {
                    created->pNextReducible = m_pReducible[level];
                    m_pReducible[level] = created;
                }
                *slot = created;
            }
            node = *slot;
            // A folded node is a leaf above the usual depth, so the walk may end early; colours
            // below it merge there.
            if (node->bIsLeaf) {
                break;
            }
            const std::uint32_t shift = 7 - level;
            // One bit of each channel picks the child: red 200, green 100, blue 50 give 1, 0, 0 at
            // level 0, child 4, then 1, 1, 0 at level 1, child 6. Alpha does not steer the path.
            const std::uint32_t index =
                ((red >> shift) & 1) << 2 | ((green >> shift) & 1) << 1 | ((blue >> shift) & 1);
            slot = &node->pChild[index];
        }
        m_pLastLeaf = node;
        m_nLastColour = colour;
    }
    ++node->nPixelCount;
    node->nRedSum += red;
    node->nGreenSum += green;
    node->nBlueSum += blue;
    node->nAlphaSum += alpha;
    return true;
}

void COctreeQuantizer::ReduceOnce() {
    // Starting at the deepest level ensures that the chosen node's children are all leaves, so no
    // freed child is still on a reducible list.
    std::uint32_t level = m_nSignificantBits - 1;
    while (level > 0 && m_pReducible[level] == nullptr) {
        --level;
    }
    OctreeNode* node = m_pReducible[level];
    if (node == nullptr) {
        // Only a folded root leaves every list empty, and a single leaf is
        // always within the maximum; stop rather than spin.
        m_nMaxColours = m_nLeafCount;
        return;
    }
    m_pReducible[level] = node->pNextReducible;
    node->pNextReducible = nullptr;
    std::uint64_t red = 0;
    std::uint64_t green = 0;
    std::uint64_t blue = 0;
    std::uint64_t alpha = 0;
    std::uint32_t children = 0;
    for (OctreeNode*& child : node->pChild) {
        if (child == nullptr) {
            continue;
        }
        red += child->nRedSum;
        green += child->nGreenSum;
        blue += child->nBlueSum;
        alpha += child->nAlphaSum;
        // Pixels are counted in leaves only, so this node's own count starts at 0.
        node->nPixelCount += child->nPixelCount;
        FreeTree(child);
        child = nullptr;
        ++children;
    }
    node->bIsLeaf = 1;
    node->nRedSum = red;
    node->nGreenSum = green;
    node->nBlueSum = blue;
    node->nAlphaSum = alpha;
    // Folding 3 children out of 17 leaves gives 17 - 3 + 1 = 15.
    m_nLeafCount = m_nLeafCount - children + 1;
    // The remembered leaf may be one just freed; the next insertion has to walk from the root.
    m_pLastLeaf = nullptr;
}

void COctreeQuantizer::FillPalette(imagekit::RgbQuad* table) const {
    if (table == nullptr) {
        return;
    }
    std::uint32_t next = 0;
    FillFrom(m_pRoot, table, next);
}
