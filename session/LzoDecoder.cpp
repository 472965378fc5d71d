#include "session/LzoDecoder.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "core/LittleEndian.h"
#include "session/ByteCopy.h"
#include "session/ZeroBytes.h"

namespace {

using Byte = std::uint8_t;

// Writes the length bytes of a match at distance bytes back (1 <= distance,
// all of it already written). Bytes from op - distance on repeat with period
// distance, so once k bytes are written a copy from op - distance of up to
// distance + k bytes reads only written bytes: the blocks double.
inline void CopyMatch(Byte* op, std::size_t distance, std::size_t length) {
    const Byte* from = op - distance;
    if (distance >= length) {
        CopyDisjoint(op, from, length);
    } else if (distance == 1) {
        std::memset(op, *from, length);
    } else {
        while (length > 0) {
            const std::size_t block = std::min(length, static_cast<std::size_t>(op - from));
            CopyDisjoint(op, from, block);
            op += block;
            length -= block;
        }
    }
}

// A long count adds 255 for every zero byte; the count may not pass
// SIZE_MAX - 511, so that no later sum overflows. More zeros than this make
// the stream fail (unreachable with 64-bit sizes: 7 * 10^16 bytes of input).
constexpr std::size_t kMaxCountZeros = (std::numeric_limits<std::size_t>::max() - 511) / 255;

// Matches at least this long are checked for a source of zeros.
constexpr std::size_t kZeroLookLength = 32;

}  // namespace

// The LZO1X stream. Each instruction starts with a byte t; how t < 16 reads
// depends on the state the instruction before left: 0 at the start of the
// main loop and after a match followed by no literals, 1-3 after a match
// followed by that many literals, 4 after a literal run (4 or more bytes).
// "next" is the byte after t; v the little-endian 16-bit value of the two
// bytes after t (or after its long count). A long count is z zero bytes and
// then a byte n > 0, worth 255 * z + n.
//
//   t        state  instruction       length L                      distance D
//   18..255  first  literal run       t - 17 (state 1-3 or 4)        -
//   0        0      literal run       18 + long count                -
//   1..15    0      literal run       t + 3                          -
//   0..15    1-3    match (M1)        2                              1 + (t >> 2) + 4 * next
//   0..15    4      match (M1 far)    3                              2049 + (t >> 2) + 4 * next
//   64..255  any    match (M2)        (t >> 5) + 1         [3..8]    1 + ((t >> 2) & 7) + 8 * next
//   32       any    match (M3)        33 + long count                1 + (v >> 2)      [1..16384]
//   33..63   any    match (M3)        (t & 31) + 2         [3..33]   1 + (v >> 2)
//   16, 24   any    match (M4)        9 + long count                 16384 + ((t & 8) << 11) + (v
//   >> 2) 17..23,  any    match (M4)        (t & 7) + 2          [3..9]      [16385..49151] 25..31
//   M4 with (t & 8) == 0 and (v >> 2) == 0 is the end marker (usually 11 00 00).
//
// After a match, the low 2 bits of the byte two before the next one (t for M1
// and M2, the first byte of v for M3 and M4) give 0-3 literals that follow it
// and the next state. Checks, in the order made (the first that fails ends
// decoding with its code; *produced = bytes written until then):
//   start: 1 input byte                                 else input overrun
//   state 0: 3 input bytes left, t included             else input overrun
//   literal run of L: L bytes of room, then             else output overrun
//     L + 3 input bytes left after the run's bytes of t and count
//                                                       else input overrun
//   long count: a nonzero byte before the input's end   else input overrun
//     (and at most kMaxCountZeros zeros: literal run    else input overrun,
//     match                                             else output overrun)
//   M3/M4 with a long count: 2 input bytes left after it else input overrun
//   match: D <= bytes written so far                    else lookbehind overrun
//     then L bytes of room                              else output overrun
//   n literals after a match: n bytes of room, then     else output overrun
//     n + 3 input bytes left                            else input overrun
//   end marker: input ends right after it               else input not consumed
// Every path into an instruction that reads next or v leaves at least 2 input
// bytes after t, so those reads are always inside the input.
LzoResult DecodeLzo1x(const std::uint8_t* in, std::size_t inLength, std::uint8_t* out,
                      std::size_t capacity, std::size_t* produced, ByteSpan* dirty,
                      LzoMadeSpans* madeSpans) {
    const Byte* ip = in;
    const Byte* const ipEnd = in + inLength;
    Byte* op = out;
    Byte* const opEnd = out + capacity;
    LzoResult result = LzoResult::kOk;
    std::size_t t = 0;
    std::size_t state = 0;

    // With dirty: out may be nonzero only in [knownFirst, knownEnd) before the
    // call, and this call has written bytes that may be nonzero only in
    // [madeFirst, madeEnd) (empty while madeFirst >= madeEnd).
    const bool tracking = dirty != nullptr;
    const std::size_t knownFirst = tracking ? std::min(dirty->first, capacity) : 0;
    const std::size_t knownEnd =
        tracking ? std::min(capacity, knownFirst + std::min(dirty->Count(), capacity)) : capacity;
    std::size_t madeFirst = std::numeric_limits<std::size_t>::max();
    std::size_t madeEnd = 0;
    LzoMadeSpans* const spans = tracking ? madeSpans : nullptr;
    // With spans, the made bytes are the spans: madeFirst is where the first
    // one starts and madeEnd where the last one ends; the last one is
    // [lastFirst, madeEnd), kept out of *spans (whose stores the compiler
    // would otherwise have to reload after every byte written to out), the
    // ones before it are in spans->spans. A byte made before madeEnd + joinGap
    // joins the last span: nothing joins before the first span, and once
    // every span is used the last one takes in the rest.
    std::size_t spanCount = 0;
    std::size_t lastFirst = 0;
    std::size_t joinGap = 0;
    constexpr std::size_t kJoinAll = std::numeric_limits<std::size_t>::max() / 2;
    const auto spanAt = [&](std::size_t i) {
        return i + 1 == spanCount ? ByteSpan{lastFirst, madeEnd} : spans->spans[i];
    };
    // Adds [at, at + n) to the made spans. Bytes are made in output order (at
    // never decreases).
    const auto addSpan = [&](std::size_t at, std::size_t n) {
        if (at < madeEnd + joinGap) {
            madeEnd = std::max(madeEnd, at + n);
            return;
        }
        if (spanCount == 0) {
            madeFirst = at;
        } else {
            spans->spans[spanCount - 1] = ByteSpan{lastFirst, madeEnd};
        }
        ++spanCount;
        lastFirst = at;
        madeEnd = at + n;
        joinGap = spanCount == LzoMadeSpans::kMaxSpans ? kJoinAll : LzoMadeSpans::kJoinGap + 1;
    };
    const auto made = [&](std::size_t at, std::size_t n) {
        if (spans != nullptr) {
            addSpan(at, n);
        } else {
            madeFirst = std::min(madeFirst, at);
            madeEnd = std::max(madeEnd, at + n);
        }
    };
    // A match of a source that holds made bytes: every byte before at outside
    // the made spans is zero, so the match's nonzero bytes lie in the spans of
    // its source moved on by distance (repeated every distance bytes when the
    // match overlaps its source). A short period, or more repeats than there
    // are spans, makes the whole match one span.
    const auto madeMatch = [&](std::size_t at, std::size_t distance, std::size_t length) {
        if (spans == nullptr || distance <= 2 * LzoMadeSpans::kJoinGap ||
            length / distance >= LzoMadeSpans::kMaxSpans) {
            made(at, length);
            return;
        }
        const std::size_t from = at - distance;
        const std::size_t sourceEnd = from + std::min(distance, length);
        // The spans inside the source, copied first: adding spans may grow
        // the last one. A source of many spans (a busy area) is not worth
        // the work: the match is one span.
        constexpr std::size_t kMaxSourceSpans = 4;
        ByteSpan source[kMaxSourceSpans];
        std::size_t count = 0;
        for (std::size_t i = spanCount; i > 0; --i) {
            const ByteSpan span = spanAt(i - 1);
            if (span.end <= from) {
                break;
            }
            const std::size_t first = std::max(span.first, from);
            const std::size_t end = std::min(span.end, sourceEnd);
            if (first < end) {
                if (count == kMaxSourceSpans) {
                    addSpan(at, length);
                    return;
                }
                source[count++] = ByteSpan{first, end};
            }
        }
        const std::size_t end = at + length;
        for (std::size_t shift = distance; from + shift < end; shift += distance) {
            for (std::size_t i = count; i > 0; --i) {
                const std::size_t first = source[i - 1].first + shift;
                if (first >= end) {
                    break;
                }
                addSpan(first, std::min(source[i - 1].end + shift, end) - first);
            }
        }
    };

    const auto inputLeft = [&] { return static_cast<std::size_t>(ipEnd - ip); };
    const auto room = [&] { return static_cast<std::size_t>(opEnd - op); };
    const auto written = [&] { return static_cast<std::size_t>(op - out); };
    // Reads a long count at ip; false (result set) when the stream fails.
    const auto longCount = [&](LzoResult tooLong, std::size_t* count) {
        const std::size_t zeros = CountZeros(ip, ipEnd);
        if (zeros > kMaxCountZeros) {
            result = tooLong;
            return false;
        }
        if (zeros == inputLeft()) {
            result = LzoResult::kInputOverrun;
            return false;
        }
        ip += zeros;
        *count = 255 * zeros + *ip++;
        return true;
    };
    // Copies n literals and reads the next t; false (result set) on failure.
    const auto literals = [&](std::size_t n) {
        if (room() < n) {
            result = LzoResult::kOutputOverrun;
            return false;
        }
        if (inputLeft() < n + 3) {
            result = LzoResult::kInputOverrun;
            return false;
        }
        CopyDisjoint(op, ip, n);
        if (tracking && CountZeros(ip, ip + n) != n) {
            made(static_cast<std::size_t>(op - out), n);
        }
        op += n;
        ip += n;
        t = *ip++;
        return true;
    };
    // Writes the match, or with tracking and a source of zeros (outside what
    // this call made nonzero, or found zero when the match is long enough to
    // be worth the look), clears only bytes that may not be zero yet.
    const auto match = [&](std::size_t distance, std::size_t length) {
        if (tracking) {
            const std::size_t at = static_cast<std::size_t>(op - out);
            const std::size_t from = at - distance;
            const std::size_t source = std::min(distance, length);
            if (from + source <= madeFirst || from >= madeEnd ||
                (length >= kZeroLookLength &&
                 CountZeros(out + from, out + from + source) == source)) {
                const std::size_t first = std::max(at, knownFirst);
                const std::size_t end = std::min(at + length, knownEnd);
                if (first < end) {
                    std::memset(out + first, 0, end - first);
                }
                return;
            }
            madeMatch(at, distance, length);
        }
        CopyMatch(op, distance, length);
    };

    // A stream that fails before its first instruction goes straight to the
    // end (nothing written).
    bool started = true;
    // The two overruns stay apart: the second is judged only after the
    // first byte's literal run (the format's order).
    if (inputLeft() < 1) {  // NOLINT(bugprone-branch-clone)
        result = LzoResult::kInputOverrun;
        started = false;
    } else if (*ip > 17) {
        state = static_cast<std::size_t>(*ip++ - 17);
        started = literals(state);
        state = std::min<std::size_t>(state, 4);
    } else if (inputLeft() < 3) {
        result = LzoResult::kInputOverrun;
        started = false;
    } else {
        t = *ip++;
    }

    while (started) {
        std::size_t length = 0;
        std::size_t distance = 0;
        if (t >= 64) {
            distance = 1 + ((t >> 2) & 7) + (static_cast<std::size_t>(*ip++) << 3);
            length = (t >> 5) + 1;
        } else if (t >= 16) {
            // M3 (t >= 32) and M4: a length field, then v.
            const std::size_t field = t >= 32 ? 31 : 7;
            length = t & field;
            if (length == 0) {
                if (!longCount(LzoResult::kOutputOverrun, &length)) {
                    break;
                }
                length += field;
                if (inputLeft() < 2) {
                    result = LzoResult::kInputOverrun;
                    break;
                }
            }
            length += 2;
            const std::size_t offset = LoadLE16(ip) >> 2;
            ip += 2;
            if (t >= 32) {
                distance = 1 + offset;
            } else if ((t & 8) == 0 && offset == 0) {
                result = ip == ipEnd ? LzoResult::kOk : LzoResult::kInputNotConsumed;
                break;
            } else {
                distance = 16384 + ((t & 8) << 11) + offset;
            }
        } else if (state == 0) {
            // A literal run, then the next instruction in state 4.
            length = t + 3;
            if (t == 0) {
                if (!longCount(LzoResult::kInputOverrun, &length)) {
                    break;
                }
                length += 18;
            }
            if (!literals(length)) {
                break;
            }
            state = 4;
            continue;
        } else if (state == 4) {
            distance = 2049 + (t >> 2) + (static_cast<std::size_t>(*ip++) << 2);
            length = 3;
        } else {
            distance = 1 + (t >> 2) + (static_cast<std::size_t>(*ip++) << 2);
            length = 2;
        }

        if (distance > written()) {
            result = LzoResult::kLookbehindOverrun;
            break;
        }
        if (room() < length) {
            result = LzoResult::kOutputOverrun;
            break;
        }
        match(distance, length);
        op += length;

        state = ip[-2] & 3;
        if (state == 0) {
            if (inputLeft() < 3) {
                result = LzoResult::kInputOverrun;
                break;
            }
            t = *ip++;
        } else if (!literals(state)) {
            break;
        }
    }
    *produced = written();
    if (tracking) {
        // Bytes past the output keep what they held.
        const std::size_t keptFirst = std::max(knownFirst, written());
        if (keptFirst < knownEnd) {
            made(keptFirst, knownEnd - keptFirst);
        }
        *dirty = madeFirst < madeEnd ? ByteSpan{madeFirst, madeEnd} : ByteSpan{};
        if (spans != nullptr) {
            if (spanCount > 0) {
                spans->spans[spanCount - 1] = ByteSpan{lastFirst, madeEnd};
            }
            spans->nCount = spanCount;
        }
    }
    return result;
}
