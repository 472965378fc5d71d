// An LZO1X encoder for frame differences, which are zero but for a band.
//
// It writes the instruction forms and follows the search rules of LZO1X-1: a
// greedy search with a dictionary of 16384 positions hashed from 4 bytes, a
// match taken when 4 bytes agree and then made as long as the bytes agree,
// literal runs searched more sparsely the longer they grow, every match in the
// shortest form of M2, M3 and M4 that holds it, and the end marker. Any LZO1X
// decompressor (liblzo2's lzo1x_decompress_safe, DecodeLzo1x) gives back the
// input exactly.
//
// What differs is the caller's promise of where the nonzero bytes are, and
// long runs of zeros: the zeros outside the promised places are never read,
// and every run of 64 zero bytes or more is written at once as one literal
// zero and one match at distance 1 instead of being searched; the dictionary
// is used for the bands between them only. A change of a few rows of a large
// screen then costs the band's bytes, not the frame's. The stream depends on
// the input bytes alone, so every span (or list of spans) that covers the
// nonzero bytes gives the same stream.
#pragma once

#include <cstddef>
#include <cstdint>

#include "session/FrameDifference.h"

// Bytes of work memory EncodeLzo1x needs: the dictionary, 16384 positions of
// 2 bytes.
inline constexpr std::size_t kLzoEncoderWorkMemory = 16384 * 2;

// The longest stream EncodeLzo1x writes for size input bytes: LZO1X-1's own
// worst case, size + size / 16 + 67.
constexpr std::size_t MaxLzo1xStreamSize(std::size_t size) {
    return size + size / 16 + 67;
}

// Encodes in[0, size) as one LZO1X stream into out and returns its length.
// The caller vouches that every byte of in outside nonzero (clipped to
// [0, size)) is 0; bytes of the span may be 0 too. in may be null only when
// size is 0. out must hold MaxLzo1xStreamSize(size) bytes and not overlap in
// (all of them may be written, also past the stream's end);
// workMemory (kLzoEncoderWorkMemory bytes, aligned for a std::uint16_t) is
// overwritten and not read before that, so its previous content does not
// matter. Reentrant with a work memory of each caller's own; cannot fail.
std::size_t EncodeLzo1x(const std::uint8_t* in, std::size_t size, ByteSpan nonzero,
                        std::uint8_t* out, void* workMemory);

// The same when the nonzero bytes lie in several places: every byte outside
// nonzero[0, count) (spans in increasing order, not overlapping) is 0, and
// only the spans' bytes are read. The input is searched in bands, the
// stretches between runs of 64 or more zero bytes, with the dictionary kept
// while the bands lie within one block; the runs between bands go out as
// zero runs. The stream depends on the input bytes alone: every list of spans
// that covers the nonzero bytes gives the same stream, the one of the
// overload above with the span of the whole input.
std::size_t EncodeLzo1x(const std::uint8_t* in, std::size_t size, const ByteSpan* nonzero,
                        std::size_t count, std::uint8_t* out, void* workMemory);
