/*
 * Restores pictures from a stream of differences: a payload is expanded into a difference buffer,
 * which is then applied to the reconstruction kept from earlier messages. A screen message passes
 * CheckScreenMessage, RestoreDifference and Reconstruct in that order; a rectangle message goes to
 * ApplyRects, which needs buffers of its frame's size to exist already. Both routes share the two
 * buffers and the record of which difference bytes may be nonzero. A payload is restored
 * completely before the reconstruction is touched, so a message that fails leaves the last picture
 * as it was.
 */
#include "session/FrameDecoder.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

#include "session/FrameDifference.h"
#include "session/LzoDecoder.h"
#include "session/RectPieces.h"

namespace {
// At 16 bits a pixel takes two bytes, which is where the factors of 2 in the code below come from.
constexpr std::int16_t kSupportedBitCount = 16;
constexpr std::uint32_t kCompressedLzo = 1;

// One rectangle's difference into out (bytes, its pixels' bytes), whatever
// its method. False when the payload does not restore to exactly that.
bool RestoreRect(const RectEntry& r, std::uint8_t* out, std::size_t bytes) {
    switch (r.method) {
        case kRectStored:
            // The size must match exactly: a shorter payload would be read past its end, a longer
            // one would not be this rectangle's difference.
            if (r.dwDataSize != bytes) {
                return false;
            }
            std::memcpy(out, r.pPayload, bytes);
            return true;
        case kRectLzo: {
            // A stream that decodes well but ends early is refused too, because the rest of the
            // rectangle would keep bytes of an earlier message.
            std::size_t produced = 0;
            return DecodeLzo1x(r.pPayload, r.dwDataSize, out, bytes, &produced) == LzoResult::kOk &&
                   produced == bytes;
        }
        case kRectSolid:
            if (r.dwDataSize != kRectSolidSize) {
                return false;
            }
            // The payload is a single two-byte pixel, repeated over the rectangle: for 6 bytes k
            // takes 0, 2 and 4.
            for (std::size_t k = 0; k + 1 < bytes; k += 2) {
                out[k] = r.pPayload[0];
                out[k + 1] = r.pPayload[1];
            }
            return true;
        case kRectPieces:
            // ExpandRectPieces is given the width and height but not the byte count, so the two
            // are compared first.
            return bytes == static_cast<std::size_t>(r.width) * r.height * 2 &&
                   ExpandRectPieces(r.pPayload, r.dwDataSize, r.width, r.height, out);
        default:
            return false;
    }
}

}  // namespace

const char* FrameDecodeResultName(FrameDecodeResult result) {
    switch (result) {
        case FrameDecodeResult::kOk:
            return "ok";
        case FrameDecodeResult::kUnchanged:
            return "unchanged";
        case FrameDecodeResult::kShortBody:
            return "short-body";
        case FrameDecodeResult::kPayloadPastBody:
            return "payload-past-body";
        case FrameDecodeResult::kUnsupportedDepth:
            return "unsupported-depth";
        case FrameDecodeResult::kBadDimensions:
            return "bad-dimensions";
        case FrameDecodeResult::kFrameTooLarge:
            return "frame-too-large";
        case FrameDecodeResult::kStoredTooLarge:
            return "stored-too-large";
        case FrameDecodeResult::kStoredTooShort:
            return "stored-too-short";
        case FrameDecodeResult::kDecompressFailed:
            return "decompress-failed";
        case FrameDecodeResult::kNoBuffers:
            return "no-buffers";
        case FrameDecodeResult::kBadRectMessage:
            return "bad-rect-message";
    }
    // Reached only by a value outside the enumeration, as the cases above return.
    return "unknown";
}

// Checks the header against the body and the decoder's limits without decoding anything. The later
// steps take their sizes from the info filled here and do not repeat these checks.
FrameDecodeResult CheckScreenMessage(const void* body, std::size_t length,
                                     ScreenMessageInfo* info) {
    const auto* bytes = static_cast<const std::uint8_t*>(body);
    ScreenFrameHeader header;
    if (!ReadScreenFrameHeader(bytes, length, &header)) {
        return FrameDecodeResult::kShortBody;
    }
    // The header was read, so length is at least its size and the subtraction cannot wrap. Bytes
    // after the payload are tolerated.
    if (static_cast<std::uint64_t>(header.dwDataSize) > length - kScreenFrameHeaderSize) {
        return FrameDecodeResult::kPayloadPastBody;
    }
    if (header.wBitCount != kSupportedBitCount) {
        return FrameDecodeResult::kUnsupportedDepth;
    }
    if (header.nWidth <= 0 || header.nHeight <= 0) {
        return FrameDecodeResult::kBadDimensions;
    }
    // The frame's size in bytes: 100 by 50 pixels at 16 bits give 50 * 100 * 16 / 8 = 10000.
    const std::int64_t frameSize =
        static_cast<std::int64_t>(header.nHeight) * header.nWidth * header.wBitCount / 8;
    if (frameSize > kMaxFrameBytes) {
        return FrameDecodeResult::kFrameTooLarge;
    }
    const std::int32_t size = static_cast<std::int32_t>(frameSize);
    const std::int32_t capacity = FrameBufferCapacity(size);
    // For a compressed payload only emptiness can be judged now; whether it yields a whole frame
    // shows when it is decoded. Any other value of dwCompressed is taken as stored bytes.
    if (header.dwCompressed == kCompressedLzo) {
        if (header.dwDataSize == 0) {
            return FrameDecodeResult::kDecompressFailed;
        }
    } else {
        // A stored payload may be longer than the frame, up to the buffer's capacity, because
        // RestoreDifference copies all of it. One shorter than the frame would leave pixels
        // without a difference.
        if (header.dwDataSize > static_cast<std::uint32_t>(capacity)) {
            return FrameDecodeResult::kStoredTooLarge;
        }
        if (header.dwDataSize < static_cast<std::uint32_t>(size)) {
            return FrameDecodeResult::kStoredTooShort;
        }
    }
    if (info != nullptr) {
        info->header = header;
        info->nFrameSize = size;
        info->nCapacity = capacity;
        // This points into the caller's body, which must stay alive and unchanged until the
        // payload has been restored.
        info->pPayload = bytes + kScreenFrameHeaderSize;
    }
    return FrameDecodeResult::kOk;
}

// Expands a checked payload into difference, which must hold info.nCapacity bytes. On entry *dirty
// tells which bytes may be left over from earlier messages; afterwards it covers the new ones as
// well. dirty and made may be null.
FrameDecodeResult RestoreDifference(const ScreenMessageInfo& info, std::uint8_t* difference,
                                    ByteSpan* dirty, LzoMadeSpans* made) {
    if (info.header.dwCompressed == kCompressedLzo) {
        std::size_t produced = 0;
        const LzoResult rc =
            DecodeLzo1x(info.pPayload, info.header.dwDataSize, difference,
                        static_cast<std::size_t>(info.nCapacity), &produced, dirty, made);
        // The decoder may fill up to the capacity, which can exceed the frame, so the produced
        // length is compared with the frame's size separately.
        if (rc != LzoResult::kOk || produced != static_cast<std::size_t>(info.nFrameSize)) {
            return FrameDecodeResult::kDecompressFailed;
        }
    } else {
        std::memcpy(difference, info.pPayload, info.header.dwDataSize);
        if (dirty != nullptr) {
            // The extent must not shrink while older bytes still lie past the payload: with a
            // payload of 10000 bytes and an old end of 10040, the span becomes 0..10040.
            const std::size_t end =
                std::max<std::size_t>(info.header.dwDataSize, dirty->Empty() ? 0 : dirty->end);
            *dirty = ByteSpan{0, end};
            if (made != nullptr) {
                made->nCount = 1;
                made->spans[0] = *dirty;
            }
        }
    }
    return FrameDecodeResult::kOk;
}

// Keeps the buffers and their contents when the size is unchanged; otherwise replaces them with
// zeroed ones, which also discards the picture. After a failure the decoder has no buffers at all.
bool CFrameDecoder::EnsureBuffers(std::int32_t frameSize) {
    if (frameSize == m_nFrameSize && m_pReconstruction) {
        return true;
    }
    // Freed before the new ones are allocated, so the old and new pairs never take up memory
    // together here.
    ReleaseBuffers();
    if (frameSize < 0 || frameSize > kMaxFrameBytes) {
        return false;
    }
    const std::int32_t capacity = FrameBufferCapacity(frameSize);
    // Value-initialised: both buffers start as zeros.
    std::unique_ptr<std::uint8_t[]> reconstruction(new (std::nothrow) std::uint8_t[capacity]());
    std::unique_ptr<std::uint8_t[]> difference(new (std::nothrow) std::uint8_t[capacity]());
    // The members are set only once both allocations succeeded, so the decoder holds either both
    // buffers or neither.
    if (!reconstruction || !difference) {
        return false;
    }
    m_pReconstruction = std::move(reconstruction);
    m_pDifference = std::move(difference);
    m_differenceDirty = ByteSpan{};
    m_differenceMade.nCount = 0;
    m_nFrameSize = frameSize;
    m_nCapacity = capacity;
    return true;
}

void CFrameDecoder::ReleaseBuffers() {
    m_pReconstruction.reset();
    m_pDifference.reset();
    // The spans describe bytes of the freed difference buffer and must go with it, or they would
    // be read as true of the next one.
    m_differenceDirty = ByteSpan{};
    m_differenceMade.nCount = 0;
    m_nFrameSize = 0;
    m_nCapacity = 0;
}

// Handles a message whose frame size matches the present buffers. If the restore fails, only the
// difference buffer and its spans may have changed.
FrameDecodeResult CFrameDecoder::Apply(const ScreenMessageInfo& info, Rect* changed) {
    if (!m_pReconstruction || info.nFrameSize != m_nFrameSize) {
        return FrameDecodeResult::kNoBuffers;
    }
    FrameDecodeResult result =
        RestoreDifference(info, m_pDifference.get(), &m_differenceDirty, &m_differenceMade);
    if (result != FrameDecodeResult::kOk) {
        return result;
    }
    return Reconstruct(info, changed);
}

FrameDecodeResult CFrameDecoder::Reconstruct(const ScreenMessageInfo& info, Rect* changed) {
    // The difference is zero outside the spans the restore made: only those
    // are applied, each row by row.
    const std::size_t size = static_cast<std::size_t>(m_nFrameSize);
    ByteSpan regions[LzoMadeSpans::kMaxSpans];
    std::size_t count = 0;
    for (std::size_t i = 0; i < m_differenceMade.nCount; ++i) {
        const ByteSpan& made = m_differenceMade.spans[i];
        // Spans may reach past the frame into the buffer's spare capacity, so they are cut to its
        // size. With a size of 10000, 9990..10020 becomes 9990..10000; a span wholly past the end
        // becomes empty.
        const std::size_t first = std::min(made.first, size);
        regions[count++] = ByteSpan{first, first + std::min(made.Count(), size - first)};
    }
    ByteRect block;
    // Two bytes per pixel make nWidth * 2 the length of a row. A false result means that no byte
    // of the picture changed.
    if (!ApplyDifferenceByRows(m_pReconstruction.get(), m_pDifference.get(),
                               static_cast<std::size_t>(info.header.nWidth) * 2, regions, count,
                               &block)) {
        if (changed != nullptr) {
            *changed = Rect{};
        }
        return FrameDecodeResult::kUnchanged;
    }
    // Columns are turned from bytes to pixels, rounding the first down and the end up: bytes 5..7
    // become pixels 5 / 2 = 2 to (7 + 1) / 2 = 4, end excluded. Rows need no conversion.
    if (changed != nullptr) {
        // A changed byte changes its pixel.
        changed->x = Span{static_cast<std::int32_t>(block.x.first / 2),
                          static_cast<std::int32_t>((block.x.end + 1) / 2)};
        changed->y =
            Span{static_cast<std::int32_t>(block.y.first), static_cast<std::int32_t>(block.y.end)};
    }
    return FrameDecodeResult::kOk;
}

FrameDecodeResult CFrameDecoder::Decode(const void* body, std::size_t length,
                                        ScreenMessageInfo* info, Rect* changed) {
    ScreenMessageInfo checked;
    const FrameDecodeResult result = CheckScreenMessage(body, length, &checked);
    if (result != FrameDecodeResult::kOk) {
        return result;
    }
    // Filled as soon as the checks pass, so the caller has the header even when the payload then
    // fails to decode.
    if (info != nullptr) {
        *info = checked;
    }
    return DecodeChecked(checked, changed);
}

// Takes an info that CheckScreenMessage accepted. Buffers are matched by byte count alone, so a 50
// by 100 frame after one of 100 by 50 goes on with the same reconstruction.
FrameDecodeResult CFrameDecoder::DecodeChecked(const ScreenMessageInfo& checked, Rect* changed) {
    FrameDecodeResult result = FrameDecodeResult::kOk;
    if (m_pReconstruction && checked.nFrameSize == m_nFrameSize) {
        return Apply(checked, changed);
    }
    // A new frame size: restore into fresh buffers first, so that a payload
    // that fails to decode leaves the previous buffers in place.
    CFrameDecoder fresh;
    // The fresh reconstruction is all zeros, so the first message of a new size is applied to a
    // zero picture. Until the moves below, both pairs of buffers are in memory.
    if (!fresh.EnsureBuffers(checked.nFrameSize)) {
        return FrameDecodeResult::kNoBuffers;
    }
    result = RestoreDifference(checked, fresh.m_pDifference.get(), &fresh.m_differenceDirty,
                               &fresh.m_differenceMade);
    if (result != FrameDecodeResult::kOk) {
        return result;
    }
    // Buffers, spans and sizes describe one another and are taken over together. The moves empty
    // fresh's pointers, so its destructor frees nothing that is in use here.
    m_pReconstruction = std::move(fresh.m_pReconstruction);
    m_pDifference = std::move(fresh.m_pDifference);
    m_differenceDirty = fresh.m_differenceDirty;
    m_differenceMade = fresh.m_differenceMade;
    m_nFrameSize = fresh.m_nFrameSize;
    m_nCapacity = fresh.m_nCapacity;
    return Reconstruct(checked, changed);
}

// Gives back difference memory past the first used bytes. The bytes below used are kept, since
// ApplyRects has yet to read them, and bytes no longer covered by m_differenceDirty read as zero
// afterwards.
void CFrameDecoder::TrimDifference(std::size_t used) {
    // A rectangle stream uses the start of the difference buffer only; what
    // an earlier screen message left past that goes back to the system
    // (whole pages, which read as zeros afterwards), so that the buffer does
    // not stay resident at the frame's size.
    constexpr std::size_t kMinTrim = std::size_t{1} << 20;
    // With less than 1 MiB to gain, the buffer is left as it is and its extent stays recorded.
    if (m_differenceDirty.end < used + kMinTrim) {
        return;
    }
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    // The masks below need a power of two. A sysconf failure of -1 turns into a value with all
    // bits set, which this test also turns away.
    if (page == 0 || (page & (page - 1)) != 0) {
        return;
    }
    // Offsets into the buffer of the first and past the last whole page.
    std::uint8_t* const buffer = m_pDifference.get();
    const auto misalignment = static_cast<std::size_t>(reinterpret_cast<std::uintptr_t>(buffer) &
                                                       static_cast<std::uintptr_t>(page - 1));
    // The buffer need not start on a page boundary, so rounding is done on its address and the
    // misalignment taken off again. With pages of 4096, a misalignment of 16 and used 5000, (16 +
    // 5000 + 4095) rounds down to 8192, so first is 8176. A dirty end of 2000000 gives end
    // 1998832.
    const std::size_t first = ((misalignment + used + page - 1) & ~(page - 1)) - misalignment;
    const std::size_t end = ((misalignment + m_differenceDirty.end) & ~(page - 1)) - misalignment;
    if (end <= first) {
        return;
    }
    // The part page past the last whole one is zeroed by hand.
    std::memset(buffer + end, 0, m_differenceDirty.end - end);
    // If the system refuses the advice, the pages are cleared by hand: they stay resident, but
    // still read as zeros as the new extent promises.
    if (::madvise(buffer + first, end - first, MADV_DONTNEED) != 0) {
        std::memset(buffer + first, 0, end - first);
    }
    // The extent ends at first, not at used, because the bytes between the two were not cleared.
    m_differenceDirty = ByteSpan{0, first};
}

// Works in two passes: all differences are restored before the first one is applied, so a bad
// rectangle cannot leave the picture half updated. It never allocates, so a decoder without
// buffers of this frame size refuses the message. The rectangles must already lie within the frame
// and add up to no more than nPixelBytes.
FrameDecodeResult CFrameDecoder::ApplyRects(const RectMessageInfo& info, Rect* changed) {
    if (!m_pReconstruction || info.nWidth <= 0 || info.nHeight <= 0 ||
        static_cast<std::int64_t>(info.nWidth) * info.nHeight * 2 != m_nFrameSize ||
        info.nPixelBytes > static_cast<std::size_t>(m_nFrameSize)) {
        return FrameDecodeResult::kBadRectMessage;
    }
    // Every rectangle's difference, one after the other.
    std::uint8_t* difference = m_pDifference.get();
    // Differences are packed without gaps: a rectangle of 10 by 4 pixels takes 80 bytes, and the
    // next one starts at 80.
    std::size_t at = 0;
    for (std::size_t i = 0; i < info.nRects; ++i) {
        const RectEntry& r = info.rects[i];
        const std::size_t bytes = static_cast<std::size_t>(r.width) * r.height * 2;
        if (!RestoreRect(r, difference + at, bytes)) {
            // The bytes written are no longer known to be 0.
            m_differenceDirty = ByteSpan{0, std::max(m_differenceDirty.end, at + bytes)};
            return FrameDecodeResult::kBadRectMessage;
        }
        at += bytes;
    }
    if (at > 0) {
        // The larger end is kept because bytes of an earlier, longer message may still lie past
        // at.
        m_differenceDirty = ByteSpan{0, std::max(m_differenceDirty.end, at)};
    }
    // Comes after the extent is brought up to date, which the trimming relies on.
    TrimDifference(at);
    const std::size_t rowBytes = static_cast<std::size_t>(info.nWidth) * 2;
    std::uint8_t* reconstruction = m_pReconstruction.get();
    Rect touched;
    // The second pass walks the rectangles in the same order, so at meets each one's difference
    // where the first pass put it.
    at = 0;
    for (std::size_t i = 0; i < info.nRects; ++i) {
        const RectEntry& r = info.rects[i];
        const std::size_t bytes = static_cast<std::size_t>(r.width) * 2;
        bool any = false;
        for (std::int32_t j = 0; j < r.height; ++j) {
            // Rows are contiguous in the difference but a full frame row apart in the picture: at
            // a width of 100, column 10 of row 3 is at 3 * 200 + 20 = 620.
            std::uint8_t* to = reconstruction + static_cast<std::size_t>(r.row + j) * rowBytes +
                               static_cast<std::size_t>(r.x) * 2;
            const std::uint8_t* from = difference + at;
            // The difference is an exclusive or, so zero bytes leave the picture as it is and a
            // rectangle of zeros does not count as a change.
            for (std::size_t k = 0; k < bytes; ++k) {
                any = any || from[k] != 0;
                to[k] ^= from[k];
            }
            at += bytes;
        }
        if (any) {
            // The whole rectangle is reported even if a single pixel changed, and the union may
            // also cover unchanged ground between rectangles.
            touched = touched.Union(Rect{{r.x, r.x + r.width}, {r.row, r.row + r.height}});
        }
    }
    if (changed != nullptr) {
        *changed = touched;
    }
    // With no rectangles, or only zero differences, touched stays empty, and that is what *changed
    // receives.
    return touched.Empty() ? FrameDecodeResult::kUnchanged : FrameDecodeResult::kOk;
}
