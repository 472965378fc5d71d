/*
 * Works on frames in 16-byte blocks and finishes the odd bytes singly, so any size and alignment
 * is covered. The search helpers run in two stages: groups of four blocks are skipped while they
 * are all zero or all equal, then the exact byte is found in what remains. FindChangedSpan joins a
 * forward and a backward search into one span, which ExtractDifference can take as its range.
 * ApplyDifference is the one-row case of ApplyDifferenceByRows, which narrows every row to its
 * nonzero bytes before writing. Nothing is kept between calls; all state is in the caller's
 * buffers.
 */
#include "session/FrameDifference.h"

#include <algorithm>
#include <cstring>

#include "session/ZeroBytes.h"

namespace {

// 16 bytes handled as one value; the compiler maps it to a vector register
// where the target has one and to two 64-bit words otherwise.
typedef std::uint64_t Block __attribute__((vector_size(16)));
constexpr std::size_t kBlock = sizeof(Block);

// Going through memcpy lets p have any alignment; dereferencing a Block pointer would require a
// 16-byte aligned address.
inline Block LoadBlock(const std::uint8_t* p) {
    Block b;
    std::memcpy(&b, p, kBlock);
    return b;
}

inline void StoreBlock(std::uint8_t* p, Block b) {
    std::memcpy(p, &b, kBlock);
}

inline bool IsZero(Block b) {
    return (b[0] | b[1]) == 0;
}

void XorInto(std::uint8_t* __restrict target, const std::uint8_t* __restrict source,
             std::size_t size) {
    std::size_t i = 0;
    for (; i + kBlock <= size; i += kBlock) {
        StoreBlock(target + i, LoadBlock(target + i) ^ LoadBlock(source + i));
    }
    // The last size % 16 bytes: for 35 bytes the block loop covers 0 to 31 and this one 32 to 34.
    for (; i < size; ++i) {
        target[i] ^= source[i];
    }
}

// Index of the first nonzero byte of data[0, size), or size when all are 0.
std::size_t FirstNonZero(const std::uint8_t* data, std::size_t size) {
    std::size_t i = 0;
    // Four blocks per test keeps the loop on loads and ORs.
    for (; i + 4 * kBlock <= size; i += 4 * kBlock) {
        Block any = LoadBlock(data + i) | LoadBlock(data + i + kBlock) |
                    LoadBlock(data + i + 2 * kBlock) | LoadBlock(data + i + 3 * kBlock);
        // The break leaves i at the start of the group that holds a nonzero byte, so the count
        // below has to look through at most 64 bytes. With the first nonzero byte at 70 of 200,
        // the group at 0 is skipped, i stops at 64 and 6 more zeros give 70.
        if (!IsZero(any)) {
            break;
        }
    }
    return i + CountZeros(data + i, data + size);
}

// One past the last nonzero byte of data[0, size), or 0 when all are 0.
std::size_t EndOfNonZero(const std::uint8_t* data, std::size_t size) {
    std::size_t end = size;
    // Groups are taken from the end, so the leftover piece shorter than 64 bytes lies at the
    // front. For 100 bytes with the last nonzero one at 20, the group 36 to 99 is dropped, end
    // becomes 36, and the 15 zeros before it give 21.
    while (end >= 4 * kBlock) {
        const std::uint8_t* p = data + end - 4 * kBlock;
        Block any = LoadBlock(p) | LoadBlock(p + kBlock) | LoadBlock(p + 2 * kBlock) |
                    LoadBlock(p + 3 * kBlock);
        if (!IsZero(any)) {
            break;
        }
        end -= 4 * kBlock;
    }
    return end - CountZerosBefore(data, data + end);
}

// Index of the first i with a[i] != b[i], or size when the two are equal.
std::size_t FirstDifference(const std::uint8_t* a, const std::uint8_t* b, std::size_t size) {
    std::size_t i = 0;
    for (; i + 4 * kBlock <= size; i += 4 * kBlock) {
        Block any = (LoadBlock(a + i) ^ LoadBlock(b + i)) |
                    (LoadBlock(a + i + kBlock) ^ LoadBlock(b + i + kBlock)) |
                    (LoadBlock(a + i + 2 * kBlock) ^ LoadBlock(b + i + 2 * kBlock)) |
                    (LoadBlock(a + i + 3 * kBlock) ^ LoadBlock(b + i + 3 * kBlock));
        if (!IsZero(any)) {
            break;
        }
    }
    // Serves both exits of the loop above: it finds the exact byte in a group known to differ, or
    // compares the last bytes that do not fill a group.
    for (; i < size; ++i) {
        if (a[i] != b[i]) {
            return i;
        }
    }
    return size;
}

// One past the last i with a[i] != b[i], or 0 when the two are equal.
std::size_t EndOfDifference(const std::uint8_t* a, const std::uint8_t* b, std::size_t size) {
    std::size_t end = size;
    while (end >= 4 * kBlock) {
        const std::uint8_t* p = a + end - 4 * kBlock;
        const std::uint8_t* q = b + end - 4 * kBlock;
        Block any = (LoadBlock(p) ^ LoadBlock(q)) |
                    (LoadBlock(p + kBlock) ^ LoadBlock(q + kBlock)) |
                    (LoadBlock(p + 2 * kBlock) ^ LoadBlock(q + 2 * kBlock)) |
                    (LoadBlock(p + 3 * kBlock) ^ LoadBlock(q + 3 * kBlock));
        if (!IsZero(any)) {
            break;
        }
        end -= 4 * kBlock;
    }
    // The test of end comes first so that two equal buffers stop at 0 instead of reading before
    // their start.
    while (end > 0 && a[end - 1] == b[end - 1]) {
        --end;
    }
    return end;
}

}  // namespace

ByteSpan FindChangedSpan(const std::uint8_t* current, const std::uint8_t* reference,
                         std::size_t size) {
    const std::size_t first = FirstDifference(current, reference, size);
    // Also taken for size 0, where both sides are 0.
    if (first == size) {
        return ByteSpan{};
    }
    // The backward search runs only over the part from first on, which is known to differ at its
    // first byte, so the span is never empty here. With differences at bytes 10 and 20 of 100, it
    // searches 90 bytes, returns 11, and the span is {10, 21}.
    return ByteSpan{first,
                    first + EndOfDifference(current + first, reference + first, size - first)};
}

void ExtractDifference(const std::uint8_t* __restrict current, std::uint8_t* __restrict reference,
                       std::uint8_t* __restrict difference, ByteSpan span) {
    const std::uint8_t* c = current + span.first;
    std::uint8_t* r = reference + span.first;
    std::uint8_t* d = difference + span.first;
    const std::size_t count = span.Count();
    std::size_t i = 0;
    for (; i + kBlock <= count; i += kBlock) {
        const Block now = LoadBlock(c + i);
        // The difference must be stored before the reference is overwritten, because it needs the
        // old reference block.
        StoreBlock(d + i, now ^ LoadBlock(r + i));
        StoreBlock(r + i, now);
    }
    for (; i < count; ++i) {
        d[i] = c[i] ^ r[i];
        r[i] = c[i];
    }
}

bool DiffFrame(const std::uint8_t* __restrict current, std::uint8_t* __restrict reference,
               std::size_t size) {
    Block any0 = {0, 0};
    Block any1 = {0, 0};
    std::size_t i = 0;
    // There is no early exit on a difference: every byte of the reference has to be turned into
    // the difference, and the accumulators only record whether any of it was nonzero. Afterwards
    // the reference is no longer a copy of a frame until the caller restores it.
    for (; i + 2 * kBlock <= size; i += 2 * kBlock) {
        Block d0 = LoadBlock(reference + i) ^ LoadBlock(current + i);
        Block d1 = LoadBlock(reference + i + kBlock) ^ LoadBlock(current + i + kBlock);
        StoreBlock(reference + i, d0);
        StoreBlock(reference + i + kBlock, d1);
        any0 |= d0;
        any1 |= d1;
    }
    std::uint8_t tail = 0;
    for (; i < size; ++i) {
        reference[i] ^= current[i];
        tail |= reference[i];
    }
    return !IsZero(any0 | any1) || tail != 0;
}

bool ApplyDifference(std::uint8_t* reconstruction, const std::uint8_t* difference, std::size_t size,
                     ByteSpan* span) {
    // The frame as one row of size bytes.
    const ByteSpan all{0, size};
    ByteRect block;
    // With a single row, the block's byte columns are offsets in the frame, so block.x is the span
    // wanted. A size of 0 skips the row loop and gives false and an empty span.
    const bool changed = ApplyDifferenceByRows(reconstruction, difference, size, &all, 1, &block);
    if (span != nullptr) {
        *span = block.x;
    }
    return changed;
}

bool ApplyDifferenceByRows(std::uint8_t* reconstruction, const std::uint8_t* difference,
                           std::size_t rowBytes, const ByteSpan* regions, std::size_t count,
                           ByteRect* block) {
    std::size_t firstRow = 0;
    std::size_t lastRow = 0;
    // The starting values are neutral for the min and max below, so the first changed row sets
    // both column bounds.
    std::size_t firstByte = rowBytes;
    std::size_t endByte = 0;
    bool changed = false;
    // The row of the region being applied and where it starts; regions come
    // in order, so a near one is reached by steps rather than a division.
    std::size_t row = 0;
    std::size_t rowStart = 0;
    for (std::size_t r = 0; rowBytes > 0 && r < count; ++r) {
        const std::size_t regionEnd = regions[r].end;
        std::size_t at = regions[r].first;
        // Divides only when the region starts four or more rows ahead, or behind. With rows of 100
        // bytes and rowStart 200, a start at 650 is divided to row 6, while one at 450 is reached
        // by two steps to row 4.
        if (at >= rowStart + 4 * rowBytes || at < rowStart) {
            row = at / rowBytes;
            rowStart = row * rowBytes;
        }
        while (at >= rowStart + rowBytes) {
            ++row;
            rowStart += rowBytes;
        }
        for (; at < regionEnd; ++row, rowStart += rowBytes) {
            const std::size_t end = std::min(rowStart + rowBytes, regionEnd);
            // The search is limited to the part of the row inside the region; head equal to end
            // means that this part did not change, and nothing is written for it.
            const std::size_t head = at + FirstNonZero(difference + at, end - at);
            if (head < end) {
                const std::size_t tail = head + EndOfNonZero(difference + head, end - head);
                XorInto(reconstruction + head, difference + head, tail - head);
                if (!changed) {
                    firstRow = row;
                    changed = true;
                }
                lastRow = row;
                // Columns are relative to the row, so the block is the union over all rows. With
                // 10-byte rows and nonzero bytes at 13 and 27, row 1 gives column 3 and row 2
                // column 7: x is {3, 8} and y is {1, 3}.
                firstByte = std::min(firstByte, head - rowStart);
                endByte = std::max(endByte, tail - rowStart);
            }
            at = end;
            // Leaving without the loop's step keeps row and rowStart on this row, where the next
            // region may begin.
            if (end < rowStart + rowBytes) {
                break;  // the region ends inside this row
            }
        }
    }
    if (block != nullptr) {
        *block = changed ? ByteRect{{firstByte, endByte}, {firstRow, lastRow + 1}} : ByteRect{};
    }
    return changed;
}
