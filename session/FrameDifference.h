// The exclusive-or difference between two raw frames, both directions of the
// frame codec:
//
//   agent:  reference ^= current   (DiffFrame; the reference then holds the
//                                   difference that is compressed and sent)
//   viewer: reconstruction ^= difference   (ApplyDifference)
//
// Both run over every byte of the frame, including the last 1 to 3 bytes of a
// frame whose size is not a multiple of 4 (a 16-bit frame of odd width times
// odd height), so that the last pixel of such a frame is carried too. The
// buffers need no particular alignment and must not overlap.
#pragma once

#include <cstddef>
#include <cstdint>

// Forms the difference in place: reference[i] ^= current[i] for i < size.
// Returns true when any byte of the difference is nonzero (the frame changed).
bool DiffFrame(const std::uint8_t* current, std::uint8_t* reference, std::size_t size);

// Bytes [first, first + count) of a frame: the span that a difference changed.
struct ChangedSpan {
    std::size_t first = 0;
    std::size_t count = 0;
};

// Applies a difference: reconstruction[i] ^= difference[i] for i < size.
// Returns true when any difference byte is nonzero; then *span (when not
// null) is the smallest span holding every nonzero difference byte, and the
// bytes outside it were not written. When false, nothing was written and
// *span is {0, 0}.
bool ApplyDifference(std::uint8_t* reconstruction, const std::uint8_t* difference, std::size_t size,
                     ChangedSpan* span);
