#include "session/LzoEncoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "session/ByteCopy.h"
#include "session/ZeroBytes.h"

namespace {

using Byte = std::uint8_t;

constexpr int kDictionaryBits = 14;
constexpr std::size_t kDictionarySize = std::size_t{1} << kDictionaryBits;
static_assert(kDictionarySize * sizeof(std::uint16_t) == kLzoEncoderWorkMemory);

// Bytes that must agree for a match in the band.
constexpr std::size_t kMinMatch = 4;
// The band's last bytes that are not searched (they go out as literals), so
// that a search reads 4 + 8 bytes on from ip without a test.
constexpr std::size_t kSearchTail = 16;
// A shorter zero run outside the band stays among the literals: the literal
// zero and a match of at least 3 bytes (an M2) do not pay for less.
constexpr std::size_t kMinZeroRun = 4;
// A run of zeros this long or longer ends a band: it goes out as a zero run
// and is not searched.
constexpr std::size_t kMinGap = 64;
// The longest block of the band searched with one dictionary: within it
// every distance fits an M4.
constexpr std::size_t kBlock = 49152;
// After a miss the search steps 1 + (run >> kSkipShift) bytes on, run being
// the bytes searched since the last match (or the block's start).
constexpr int kSkipShift = 5;

// Literal runs this short are copied as one chunk of this many bytes.
constexpr std::size_t kWideCopy = 16;
constexpr std::ptrdiff_t kWideCopyBytes = kWideCopy;

constexpr std::size_t kFirstRunMaxLength = 238;
constexpr std::size_t kShortRunMaxLength = 18;
constexpr std::size_t kM2MaxLength = 8;
constexpr std::size_t kM2MaxDistance = 0x0800;
constexpr std::size_t kM3MaxLength = 33;
constexpr std::size_t kM3MaxDistance = 0x4000;
constexpr std::size_t kM4MaxLength = 9;
constexpr std::size_t kM4MaxDistance = 0xbfff;
static_assert(kBlock - 1 <= kM4MaxDistance && kBlock <= 65536);
constexpr Byte kFirstRunBase = 17;
constexpr Byte kM3Marker = 32;
constexpr Byte kM4Marker = 16;
constexpr Byte kEndMarker = kM4Marker | 1;

std::uint32_t Load32(const Byte* p) {
    std::uint32_t v = 0;
    std::memcpy(&v, p, 4);
    return v;
}

std::size_t HashOf(std::uint32_t fourBytes) {
    return (fourBytes * 0x1824429dU) >> (32 - kDictionaryBits);
}

// The bytes before the first that differs in two words of 8 that differ.
std::size_t AgreeingBytes(std::uint64_t x, std::uint64_t y) {
    const std::uint64_t d = x ^ y;
    const int bit =
        std::endian::native == std::endian::little ? std::countr_zero(d) : std::countl_zero(d);
    return static_cast<std::size_t>(bit / 8);
}

// How many bytes from a and from b on agree, at most limit.
std::size_t CommonLength(const Byte* a, const Byte* b, std::size_t limit) {
    std::size_t n = 0;
    while (limit - n >= 8) {
        std::uint64_t x = 0;
        std::uint64_t y = 0;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        if (x != y) {
            return n + AgreeingBytes(x, y);
        }
        n += 8;
    }
    while (n < limit && a[n] == b[n]) {
        ++n;
    }
    return n;
}

// The instructions the encoder writes. n = literals, L = match length, D =
// match distance; a long count c is z = (c - 1) / 255 zero bytes and then the
// byte c - 255 * z (1..255); v0 v1 = the low 14 bits of d, shifted left by 2,
// little-endian (d = D - 1 for M3, D - 16384 for M4).
//
//   bytes                               instruction        when
//   17 + n, literals                    first literal run  n <= 238, stream start
//   n - 3, literals                     literal run        4 <= n <= 18
//   0, long count n - 18, literals      literal run        n > 18
//   (last match's state |= n), literals literals after it  1 <= n <= 3
//   (L-1) << 5 | (D-1 & 7) << 2,        M2                 3 <= L <= 8,
//     (D-1) >> 3                                           D <= 2048
//   32 | (L - 2), v0, v1                M3                 3 <= L <= 33, D <= 16384
//   32, long count L - 33, v0, v1       M3                 L > 33, D <= 16384
//   16 | (d >> 11 & 8) | (L - 2),       M4                 3 <= L <= 9,
//     v0, v1                                               16385 <= D <= 49151
//   16 | (d >> 11 & 8), long count      M4                 L > 9, 16385 <= D <= 49151
//     L - 9, v0, v1
//   17, 0, 0                            end marker         last
//
// A match's state is the low 2 bits of its second-to-last byte (its first
// byte for M2, v0 for M3 and M4), 0 as written: the number of literals that
// follow it when they are 1 to 3. Literal runs and matches alternate: after a
// run of 4 or more literals (or the first run) and after a match with state
// 0 the next instruction is a match or a literal run; after 1 to 3 literals it
// is a match. The stream starts with literals and ends with the end marker.
class CStreamWriter {
public:
    // Literals come from in[0, inSize); out holds MaxLzo1xStreamSize(inSize)
    // bytes.
    CStreamWriter(const Byte* in, std::size_t inSize, Byte* out)
        : m_inEnd(in + inSize), m_out(out), m_outEnd(out + MaxLzo1xStreamSize(inSize)), m_op(out) {}

    std::size_t Length() const { return static_cast<std::size_t>(m_op - m_out); }

    void Literals(const Byte* from, std::size_t n) {
        if (n == 0) {
            return;
        }
        if (m_op == m_out && n <= kFirstRunMaxLength) {
            *m_op++ = static_cast<Byte>(kFirstRunBase + n);
        } else if (n <= 3) {
            m_op[-2] |= static_cast<Byte>(n);
        } else if (n <= kShortRunMaxLength) {
            *m_op++ = static_cast<Byte>(n - 3);
        } else {
            *m_op++ = 0;
            LongCount(n - kShortRunMaxLength);
        }
        if (n <= kWideCopy && m_inEnd - from >= kWideCopyBytes &&
            m_outEnd - m_op >= kWideCopyBytes) {
            // Past the n bytes it writes what the next instructions overwrite
            // (or nothing of the stream, at its end).
            StoreChunk(m_op, LoadChunk<kWideCopy>(from));
        } else {
            CopyDisjoint(m_op, from, n);
        }
        m_op += n;
    }

    // 3 <= length, 1 <= distance <= kM4MaxDistance.
    void Match(std::size_t length, std::size_t distance) {
        if (length <= kM2MaxLength && distance <= kM2MaxDistance) {
            const std::size_t d = distance - 1;
            *m_op++ = static_cast<Byte>(((length - 1) << 5) | ((d & 7) << 2));
            *m_op++ = static_cast<Byte>(d >> 3);
            return;
        }
        std::size_t d = 0;
        if (distance <= kM3MaxDistance) {
            d = distance - 1;
            Token(kM3Marker, length, kM3MaxLength);
        } else {
            d = distance - kM3MaxDistance;
            Token(static_cast<Byte>(kM4Marker | ((d >> 11) & 8)), length, kM4MaxLength);
        }
        *m_op++ = static_cast<Byte>((d & 63) << 2);
        *m_op++ = static_cast<Byte>((d >> 6) & 0xff);
    }

    void End() {
        *m_op++ = kEndMarker;
        *m_op++ = 0;
        *m_op++ = 0;
    }

private:
    void Token(Byte marker, std::size_t length, std::size_t maxLength) {
        if (length <= maxLength) {
            *m_op++ = static_cast<Byte>(marker | (length - 2));
        } else {
            *m_op++ = marker;
            LongCount(length - maxLength);
        }
    }

    void LongCount(std::size_t count) {
        const std::size_t zeros = (count - 1) / 255;
        if (zeros > kWideCopy) {
            std::memset(m_op, 0, zeros);
            m_op += zeros;
        } else {
            for (std::size_t i = 0; i < zeros; ++i) {
                *m_op++ = 0;
            }
        }
        *m_op++ = static_cast<Byte>(count - 255 * zeros);
    }

    const Byte* const m_inEnd;
    Byte* const m_out;
    Byte* const m_outEnd;
    Byte* m_op;
};

}  // namespace

std::size_t EncodeLzo1x(const std::uint8_t* in, std::size_t size, ByteSpan nonzero,
                        std::uint8_t* out, void* workMemory) {
    return EncodeLzo1x(in, size, &nonzero, 1, out, workMemory);
}

// The start of the first run of at least kMinGap zero bytes in in[from, to)
// (the whole run, also when it starts before a zero word), or to when there
// is none. Any such run holds an aligned zero word of 8 bytes, so the scan
// looks at words and measures the run only around a zero one.
std::size_t FindGap(const Byte* in, std::size_t from, std::size_t to) {
    std::size_t w = (from + 7) & ~std::size_t{7};
    for (; w + 8 <= to; w += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, in + w, 8);
        if (word != 0) {
            continue;
        }
        const std::size_t start = w - CountZerosBefore(in + from, in + w);
        const std::size_t end = w + 8 + CountZeros(in + w + 8, in + to);
        if (end - start >= kMinGap || end == to) {
            return end == to && end - start < kMinGap ? to : start;
        }
        w = (end & ~std::size_t{7});
    }
    return to;
}

std::size_t EncodeLzo1x(const std::uint8_t* in, std::size_t size, const ByteSpan* nonzero,
                        std::size_t count, std::uint8_t* out, void* workMemory) {
    CStreamWriter writer(in, size, out);
    auto* dictionary = static_cast<std::uint16_t*>(workMemory);

    // Bytes from pending on are not written yet.
    std::size_t pending = 0;
    // Zeros [from, to) go out as one literal zero and one match at distance 1
    // when the run pays for it; a shorter run stays among the literals.
    const auto zeroRun = [&](std::size_t from, std::size_t to) {
        if (from < pending) {
            from = pending;
        }
        if (to > from && to - from >= kMinZeroRun) {
            writer.Literals(in + pending, from + 1 - pending);
            writer.Match(to - from - 1, 1);
            pending = to;
        }
    };

    // The bands are searched with one dictionary per block of at most
    // kBlock bytes of the input (the block starts at its first searched
    // position, base): its slots hold positions counted from base, so every
    // candidate is a position of the block before ip, at a distance of 1 to
    // kM4MaxDistance without a test. Positions between the bands are never
    // entered. A match ends at its band's end.
    std::size_t base = 0;
    bool haveBlock = false;
    std::size_t last = 0;  // end of the last band searched
    const auto searchBand = [&](std::size_t first, std::size_t end) {
        zeroRun(last, first);
        last = end;
        std::size_t ip = std::max(first, pending);
        std::size_t anchor = ip;  // the literals the search steps over count from here
        // A search reads 4 + 8 bytes on from ip and a match needs 4 bytes of
        // the band.
        const std::size_t searchEnd = std::min(end >= kMinMatch ? end - kMinMatch + 1 : 0,
                                               size >= kSearchTail ? size - kSearchTail + 1 : 0);
        while (ip < searchEnd) {
            if (!haveBlock || ip - base >= kBlock) {
                base = ip;
                anchor = ip;
                haveBlock = true;
                std::memset(dictionary, 0, kLzoEncoderWorkMemory);
                ++ip;  // the block's first position is only entered
                continue;
            }
            const std::uint32_t fourBytes = Load32(in + ip);
            std::uint16_t& slot = dictionary[HashOf(fourBytes)];
            const std::size_t candidate = base + slot;
            slot = static_cast<std::uint16_t>(ip - base);
            if (Load32(in + candidate) != fourBytes) [[unlikely]] {
                ip += 1 + ((ip - anchor) >> kSkipShift);
                continue;
            }
            std::uint64_t next = 0;
            std::uint64_t candidateNext = 0;
            std::memcpy(&next, in + ip + kMinMatch, 8);
            std::memcpy(&candidateNext, in + candidate + kMinMatch, 8);
            std::size_t length =
                next != candidateNext
                    ? kMinMatch + AgreeingBytes(next, candidateNext)
                    : kMinMatch + 8 +
                          (end > ip + kMinMatch + 8 ? CommonLength(in + ip + kMinMatch + 8,
                                                                   in + candidate + kMinMatch + 8,
                                                                   end - ip - kMinMatch - 8)
                                                    : 0);
            length = std::min(length, end - ip);
            writer.Literals(in + pending, ip - pending);
            writer.Match(length, ip - candidate);
            ip += length;
            pending = ip;
            anchor = ip;
        }
    };

    // The bands are the stretches of the input between runs of at least
    // kMinGap zero bytes, wherever the spans' edges lie: the zeros outside
    // the spans count as the zeros they are, so the stream depends on the
    // input bytes alone.
    bool haveBand = false;
    std::size_t bandFirst = 0;
    std::size_t bandEnd = 0;  // one past the band's last nonzero byte so far
    std::size_t done = 0;     // bytes before are looked at
    for (std::size_t k = 0; k < count; ++k) {
        std::size_t p = std::max(std::min(nonzero[k].first, size), done);
        const std::size_t to = std::min(std::max(nonzero[k].end, p), size);
        for (;;) {
            p += CountZeros(in + p, in + to);
            if (p >= to) {
                break;
            }
            if (haveBand && p - bandEnd >= kMinGap) {
                searchBand(bandFirst, bandEnd);
                haveBand = false;
            }
            if (!haveBand) {
                bandFirst = p;
                haveBand = true;
            }
            const std::size_t gap = FindGap(in, p, to);
            bandEnd = gap - CountZerosBefore(in + p, in + gap);
            p = gap;
        }
        done = to;
    }
    if (haveBand) {
        searchBand(bandFirst, bandEnd);
    }
    zeroRun(last, size);
    writer.Literals(in + pending, size - pending);
    writer.End();
    return writer.Length();
}
