// A safe LZO1X decoder for screen-message payloads.
//
// It decodes exactly as liblzo2's lzo1x_decompress_safe (2.10) does: for every
// input, the same result code, the same output length and the same bytes in
// the whole output buffer. The checks are the same and are made in the same
// order, so a stream that fails stops at the same instruction: the bytes of
// every instruction before it are written, nothing of it or after it, and
// *produced counts the bytes written. The viewer relies only on a success
// that produces exactly the frame size; a failure is a damaged stream (the
// frame is dropped and the session ended), whatever was written before it.
//
// What differs is how the bytes are moved: literal runs and matches whose
// distance is at least their length are copied with wide loads and stores
// (or memcpy for long ones), a distance-1 match is a fill (memset), and
// another overlapping match copies blocks that double in size, as the bytes
// repeat with the match distance. The decoder never reads outside
// in[0, inLength), never reads the output outside what it has written, and
// never writes outside out[0, capacity).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/Geometry.h"

// Results, numbered as liblzo2's LZO_E_* codes of the same meaning.
enum class LzoResult : int {
    kOk = 0,                  // the end marker ends the input exactly
    kInputOverrun = -4,       // the stream needs bytes past the input's end
    kOutputOverrun = -5,      // the stream produces more than capacity bytes
    kLookbehindOverrun = -6,  // a match reaches before the start of the output
    kInputNotConsumed = -8,   // the end marker comes before the input's end
};

// Where one decode wrote bytes that may be nonzero, in output order: parts
// closer than kJoinGap bytes are one span, and once kMaxSpans are used the
// last one grows to take in the rest.
struct LzoMadeSpans {
    static constexpr std::size_t kMaxSpans = 64;
    static constexpr std::size_t kJoinGap = 64;
    std::size_t nCount = 0;
    ByteSpan spans[kMaxSpans];
};

// Decodes the LZO1X stream in[0, inLength) into out, writing at most capacity
// bytes; *produced (not null) receives the bytes written, also on failure. in
// may be null only when inLength is 0, out only when capacity is 0. The two
// buffers must not overlap. Reentrant; no allocation, no state.
//
// With dirty (may be null), the caller vouches that out[0, capacity) is zero
// outside the bytes *dirty. The decoder then writes a run of zeros (a fill of zero, a
// copy of bytes it made zero) only where the buffer may not hold zeros yet,
// so that a frame difference that is mostly zero costs little more than its
// nonzero bytes; the buffer ends up exactly as without dirty. On return
// *dirty again covers every byte of out that may be nonzero.
//
// With dirty and made (may be null; ignored without dirty), *made receives
// the spans inside *dirty that hold every byte of out that may be nonzero on
// return, so that a caller can skip the zeros between them.
LzoResult DecodeLzo1x(const std::uint8_t* in, std::size_t inLength, std::uint8_t* out,
                      std::size_t capacity, std::size_t* produced, ByteSpan* dirty = nullptr,
                      LzoMadeSpans* made = nullptr);
