// The exclusive-or difference between two raw frames, both directions of the
// frame codec:
//
//   agent:  reference ^= current   (DiffFrame; the reference then holds the
//                                   difference that is compressed and sent)
//           or, in two steps that leave the current frame and the bytes
//           outside the change alone: FindChangedSpan, then ExtractDifference
//           into a separate difference buffer
//   viewer: reconstruction ^= difference   (ApplyDifferenceByRows, or
//           ApplyDifference for the whole frame)
//
// All of them cover every byte of the frame, including the last 1 to 3 bytes
// of a frame whose size is not a multiple of 4 (a 16-bit frame of odd width
// times odd height), so that the last pixel of such a frame is carried too.
// The buffers need no particular alignment and must not overlap.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/Geometry.h"

// Forms the difference in place: reference[i] ^= current[i] for i < size.
// Returns true when any byte of the difference is nonzero (the frame changed).
bool DiffFrame(const std::uint8_t* current, std::uint8_t* reference, std::size_t size);

// The smallest span of bytes in which current and reference differ: current[i]
// == reference[i] for every i outside it. {} when the frames are equal.
// Reads only.
ByteSpan FindChangedSpan(const std::uint8_t* current, const std::uint8_t* reference,
                         std::size_t size);

// For i in span: difference[i] = current[i] ^ reference[i], then
// reference[i] = current[i]. Bytes outside the span are not touched, so when
// span is FindChangedSpan's result and difference is 0 outside it, difference
// holds the whole frame difference and reference equals current afterwards.
void ExtractDifference(const std::uint8_t* current, std::uint8_t* reference,
                       std::uint8_t* difference, ByteSpan span);

// Applies a difference: reconstruction[i] ^= difference[i] for i < size.
// Returns true when any difference byte is nonzero; then *span (when not
// null) is the smallest span holding every nonzero difference byte, and the
// bytes outside it were not written. When false, nothing was written and
// *span is {}.
bool ApplyDifference(std::uint8_t* reconstruction, const std::uint8_t* difference, std::size_t size,
                     ByteSpan* span);

// ApplyDifference for a difference that is zero outside regions[0, count)
// (in order, apart, inside a frame of rowBytes-byte rows), made a row at a
// time: in each row of a region only the bytes from its first to its last
// nonzero difference byte are read and written, so a change of a few columns
// costs little more than those. Returns true when any difference byte is
// nonzero; then *block (when not null) is the smallest block holding every
// nonzero difference byte: rows y, and bytes x of a row. When false, nothing
// was written and *block is {}.
bool ApplyDifferenceByRows(std::uint8_t* reconstruction, const std::uint8_t* difference,
                           std::size_t rowBytes, const ByteSpan* regions, std::size_t count,
                           ByteRect* block);
