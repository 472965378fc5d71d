/*
 * Turns successive screen captures into messages that carry only the exclusive-or with the
 * previous state. StartCapture makes zeroed buffers, and NextFrame captures and encodes; the
 * encoders compare the capture with the reference, emit the difference and bring the reference up
 * to the capture for the bytes sent. The first message of a chain is a screen message from
 * EncodeSpans; after it EncodeRects may send rectangle messages instead, if they are enabled. Both
 * kinds take their numbers from one counter in the screen message header. Returned messages point
 * into buffers of this object, which a later encode overwrites and StopCapture frees.
 */
#include "session/FrameSource.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "core/DamageList.h"
#include "core/LittleEndian.h"
#include "session/FrameDifference.h"
#include "session/RectMessage.h"
#include "session/RectPieces.h"
#include "session/ScreenFrameHeader.h"

namespace {

// The value for an LZO payload in the header's compressed field; the viewer takes any other value
// as a stored payload.
constexpr std::uint32_t kCompressedLzo = 1;

}  // namespace

CFrameSource::~CFrameSource() {
    // The qualified name calls this class's own version directly; the derived part of the object
    // is already destroyed here.
    CFrameSource::StopCapture();
}

bool CFrameSource::StartCapture() {
    // An earlier capture is ended first, so a failure further down leaves the source stopped, not
    // running on old buffers.
    StopCapture();
    const std::int32_t frameSize = QueryScreen();
    if (frameSize < 0) {
        return false;
    }
    const std::size_t size = static_cast<std::size_t>(frameSize);
    // Dividing the limit, rather than multiplying size, keeps the test itself from overflowing.
    if (size > (std::numeric_limits<std::size_t>::max() - kScreenFrameHeaderSize) / 3) {
        return false;  // the message buffer's size would not fit a size_t
    }
    const std::size_t messageSize =
        kScreenFrameHeaderSize + CFrameCompressor::MaxCompressedSize(size) + size;
    // The buffers are held in locals until all three exist, so if one allocation fails the others
    // are freed on return and no member points to a partial set.
    std::unique_ptr<std::uint8_t[]> current(new (std::nothrow) std::uint8_t[size]);
    std::unique_ptr<std::uint8_t[]> reference(new (std::nothrow) std::uint8_t[size]);
    std::unique_ptr<std::uint8_t[]> message(new (std::nothrow) std::uint8_t[messageSize]);
    if (!current || !reference || !message) {
        m_bActive = false;
        return false;
    }
    std::memset(current.get(), 0, size);
    // A zeroed reference matches the viewer's reconstruction, which is also cleared when made, so
    // the first difference is the picture itself.
    std::memset(reference.get(), 0, size);
    // All of it: the difference area at the top must start out 0 as well.
    std::memset(message.get(), 0, messageSize);
    m_pCurrent = std::move(current);
    m_pReference = std::move(reference);
    m_pMessage = std::move(message);
    m_nFrameSize = frameSize;
    m_nMessageSize = messageSize;
    // No span of the difference area is in use, which agrees with the area having just been
    // zeroed.
    m_lastSpans.clear();
    m_bChainStarted = false;
    m_nLastFrameNo = 0;
    m_bActive = true;
    // Has to follow the clearing of the message, which would wipe the token. The token is kept in
    // a member, so it carries over from one capture to the next.
    WriteLinkToken(m_linkToken, m_pMessage.get());
    m_compressor.Init();
    return true;
}

// May be called at any time: without a capture the token is only remembered and StartCapture
// writes it, and with one it also goes into the current header at once.
void CFrameSource::SetLinkToken(const LinkToken& token) {
    m_linkToken = token;
    if (m_bActive) {
        WriteLinkToken(m_linkToken, m_pMessage.get());
    }
}

void CFrameSource::StopCapture() {
    if (!m_bActive) {
        return;
    }
    m_bActive = false;
    m_pCurrent.reset();
    m_pReference.reset();
    m_pMessage.reset();
    m_nFrameSize = 0;
    m_nMessageSize = 0;
    m_lastSpans.clear();
    // A rectangle message is released with the rest (the caller has ended
    // the connection that may hold it).
    m_rectMessage = std::vector<std::uint8_t>();
    // Assigning a new vector gives the memory back, where clear() would keep the capacity.
    m_rectDifference = std::vector<std::uint8_t>();
}

bool CFrameSource::NextFrame(const std::uint8_t** message, std::int32_t* length) {
    if (!m_bActive) {
        return false;
    }
    CaptureScreen();
    // Rectangle messages need a started chain and dimensions that account for exactly the whole
    // frame at 2 bytes a pixel, for instance 1366 x 768 x 2 = 2098176 bytes. Otherwise the frame
    // goes out as a screen message.
    if (m_bRectMessages && m_bChainStarted && m_nWidth > 0 && m_nHeight > 0 &&
        static_cast<std::int64_t>(m_nWidth) * m_nHeight * 2 == m_nFrameSize) {
        const Rect whole{{0, m_nWidth}, {0, m_nHeight}};
        return EncodeRects(&whole, 1, message, length);
    }
    return EncodeFrame(0, static_cast<std::size_t>(m_nFrameSize), message, length);
}

// This version does not wait: it reports a possible change at once, and the encoders then find out
// whether anything differs.
bool CFrameSource::WaitForChange(std::uint32_t /*timeoutMs*/) {
    return true;
}

bool CFrameSource::EncodeFrame(std::size_t first, std::size_t count, const std::uint8_t** message,
                               std::int32_t* length) {
    // The end saturates instead of wrapping round, and EncodeSpans clips it to the frame size.
    const ByteSpan span{first, count > SIZE_MAX - first ? SIZE_MAX : first + count};
    return EncodeSpans(&span, 1, message, length);
}

// The spans have to come in ascending order, since a changed span is compared only with the last
// one kept. Returns false, with the reference and the frame number as they were, when there is
// nothing to send.
bool CFrameSource::EncodeSpans(const ByteSpan* spans, std::size_t count,
                               const std::uint8_t** message, std::int32_t* length) {
    if (!m_bActive) {
        return false;
    }
    const std::size_t size = static_cast<std::size_t>(m_nFrameSize);
    std::uint8_t* current = m_pCurrent.get();
    std::uint8_t* reference = m_pReference.get();
    // What changed inside each span, in order; touching ones joined.
    m_changed.clear();
    std::size_t changedBytes = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t first = std::min(spans[i].first, size);
        // Clips the span to the frame and turns one whose end lies before its start into an empty
        // one.
        const std::size_t end = std::min(std::max(spans[i].end, first), size);
        ByteSpan c = FindChangedSpan(current + first, reference + first, end - first);
        if (c.Empty()) {
            continue;
        }
        // The result counts from the start of the part searched. For a span {40, 60} with changes
        // at bytes 45 to 49 it is {5, 10}, shifted here to {45, 50}.
        c.first += first;
        c.end += first;
        changedBytes += c.Count();
        if (!m_changed.empty() && m_changed.back().end >= c.first) {
            m_changed.back().end = std::max(m_changed.back().end, c.end);
        } else {
            m_changed.push_back(c);
        }
    }
    if (m_changed.empty() && !m_bChainStarted && size > 0) {
        // A chain's first message goes out even when the screen is all 0
        // (black) like the zeroed reference: without it the viewer never
        // learns the screen's size nor shows it.
        m_changed.push_back(ByteSpan{0, size});
    } else if (m_changed.empty()) {
        return false;  // the reference already equals the capture
    }
    std::uint8_t* header = m_pMessage.get();
    std::uint8_t* payload = header + kScreenFrameHeaderSize;
    std::uint32_t dataSize = 0;
    // For a forced first message of an all-zero screen changedBytes is still 0, so it takes the
    // other branch and sends a difference of zeros.
    if (changedBytes > size / 2) {
        // Most of the frame changed: the difference in place in the
        // reference keeps fewer bytes in the caches than the separate area.
        // The area is left as it is (m_lastSpans still tells its content).
        DiffFrame(current, reference, size);
        dataSize =
            m_compressor.Compress(reference, size, m_changed.data(), m_changed.size(), payload);
        // The reference holds the difference at this point; without this copy the next message
        // would be formed against it instead of against the picture the viewer has.
        std::memcpy(reference, current, size);
    } else {
        // The last message has been sent: its bytes of the area go back to
        // 0, and the area holds the whole difference once the new spans are
        // written.
        std::uint8_t* difference = DifferenceArea();
        for (const ByteSpan& old : m_lastSpans) {
            std::memset(difference + old.first, 0, old.Count());
        }
        // Also brings the reference up to the capture, inside the changed spans only; elsewhere
        // within the requested spans the two are already equal.
        for (const ByteSpan& c : m_changed) {
            ExtractDifference(current, reference, difference, c);
        }
        dataSize =
            m_compressor.Compress(difference, size, m_changed.data(), m_changed.size(), payload);
        // Records where the area is now nonzero, for the next message that uses it to clear.
        // m_changed receives the old list, which the next call empties.
        m_lastSpans.swap(m_changed);
    }
    StoreLE32(header + kHeaderCompressed, kCompressedLzo);
    StoreLE32(header + kHeaderDataSize, dataSize);
    // The counter lives in the header itself, which StartCapture zeroes, so the first message of a
    // capture has number 1. Picture fields and token stay in the header from message to message
    // and are not written here.
    const std::uint32_t frameNo = LoadLE32(header + kHeaderFrameNo) + 1;
    StoreLE32(header + kHeaderFrameNo, frameNo);
    StoreLE32(header + kHeaderRotation, static_cast<std::uint32_t>(GetRotation()));
    WriteRectOffer(header, m_bRectOffer && frameNo < kRectOfferFrameLimit);
    // From here on rectangle messages are possible, as the viewer has been sent a screen message
    // to build on.
    m_bChainStarted = true;
    m_nLastFrameNo = frameNo;
    if (message != nullptr) {
        *message = header;
    }
    if (length != nullptr) {
        *length = static_cast<std::int32_t>(kScreenFrameHeaderSize + dataSize);
    }
    return true;
}

// Sends the changed part of each rectangle as its own entry, or falls back to a screen message
// over the same pixels when a rectangle message is not possible. Returns false when nothing
// changed in any of them.
bool CFrameSource::EncodeRects(const Rect* rects, std::size_t count, const std::uint8_t** message,
                               std::int32_t* length) {
    if (!m_bActive) {
        return false;
    }
    const std::int32_t width = m_nWidth;
    const std::int32_t height = m_nHeight;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 2;
    const bool rectsFit = width > 0 && height > 0 &&
                          static_cast<std::int64_t>(width) * height * 2 == m_nFrameSize &&
                          count <= kMaxRectsPerMessage;
    if (!rectsFit || !m_bRectMessages || !m_bChainStarted) {
        // A screen message over the rectangles' rows and columns.
        m_rectSpans.clear();
        for (std::size_t i = 0; i < count && rowBytes > 0; ++i) {
            const Rect r = Intersect(rects[i], Rect{{0, width}, {0, height}});
            for (std::int32_t row = r.y.first; row < r.y.end; ++row) {
                const std::size_t start = static_cast<std::size_t>(row) * rowBytes;
                m_rectSpans.push_back(ByteSpan{start + static_cast<std::size_t>(r.x.first) * 2,
                                               start + static_cast<std::size_t>(r.x.end) * 2});
            }
        }
        // Rows of different rectangles interleave in memory, and EncodeSpans needs its spans in
        // order.
        std::sort(m_rectSpans.begin(), m_rectSpans.end(),
                  [](const ByteSpan& a, const ByteSpan& b) { return a.first < b.first; });
        std::size_t kept = 0;
        for (std::size_t i = 1; i < m_rectSpans.size(); ++i) {
            // Joins overlapping and touching spans in place, with kept as the index of the last
            // one retained. {0, 4}, {2, 8}, {10, 12} become {0, 8}, {10, 12}.
            if (m_rectSpans[kept].end >= m_rectSpans[i].first) {
                m_rectSpans[kept].end = std::max(m_rectSpans[kept].end, m_rectSpans[i].end);
            } else {
                m_rectSpans[++kept] = m_rectSpans[i];
            }
        }
        if (!m_rectSpans.empty()) {
            m_rectSpans.resize(kept + 1);
        }
        return EncodeSpans(m_rectSpans.data(), m_rectSpans.size(), message, length);
    }
    // Room for the worst case of every rectangle.
    std::size_t room = kRectMessageHeaderSize;
    std::size_t largest = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const Rect r = Intersect(rects[i], Rect{{0, width}, {0, height}});
        const std::size_t bytes = static_cast<std::size_t>(r.Width()) * r.Height() * 2;
        room += kRectHeaderSize + CFrameCompressor::MaxCompressedSize(bytes);
        largest = std::max(largest, bytes);
    }
    // The buffers only grow and are reused by later messages. Sizing before the loop matters
    // because out and the payload pointers point into m_rectMessage, and a resize in between could
    // move it.
    if (m_rectMessage.size() < room) {
        m_rectMessage.resize(room);
    }
    if (m_rectDifference.size() < largest) {
        m_rectDifference.resize(largest);
    }
    std::uint8_t* current = m_pCurrent.get();
    std::uint8_t* reference = m_pReference.get();
    std::uint8_t* out = m_rectMessage.data();
    std::size_t at = kRectMessageHeaderSize;
    std::size_t written = 0;
    for (std::size_t i = 0; i < count; ++i) {
        Rect r = Intersect(rects[i], Rect{{0, width}, {0, height}});
        if (r.Empty()) {
            continue;
        }
        // The rows and columns in it that changed.
        std::int32_t top = r.y.end;
        std::int32_t bottom = r.y.first;
        std::int32_t left = r.x.end;
        std::int32_t right = r.x.first;
        const std::size_t spanBytes = static_cast<std::size_t>(r.Width()) * 2;
        for (std::int32_t row = r.y.first; row < r.y.end; ++row) {
            const std::size_t start =
                static_cast<std::size_t>(row) * rowBytes + static_cast<std::size_t>(r.x.first) * 2;
            // Earlier rectangles of this message have already updated the reference, so pixels
            // shared with one of them compare equal here. They are not sent a second time, which
            // would undo the change, as the viewer applies each entry by exclusive-or.
            const ByteSpan c = FindChangedSpan(current + start, reference + start, spanBytes);
            if (c.Empty()) {
                continue;
            }
            top = std::min(top, row);
            bottom = std::max(bottom, row + 1);
            // Bytes are widened to whole pixels: the start rounds down and the end rounds up. With
            // r.x.first 10 and changed bytes {3, 6}, left is 10 + 1 = 11 and right is 10 + 3 = 13,
            // so pixels 11 and 12 are covered.
            left = std::min(left, r.x.first + static_cast<std::int32_t>(c.first / 2));
            right = std::max(right, r.x.first + static_cast<std::int32_t>((c.end + 1) / 2));
        }
        // True when no row changed, since top and bottom still hold their crossed starting values.
        if (top >= bottom) {
            continue;
        }
        r = Rect{{left, right}, {top, bottom}};
        const std::size_t bytes = static_cast<std::size_t>(r.Width()) * 2;
        std::uint8_t* difference = m_rectDifference.data();
        for (std::int32_t row = r.y.first; row < r.y.end; ++row) {
            const std::size_t start =
                static_cast<std::size_t>(row) * rowBytes + static_cast<std::size_t>(r.x.first) * 2;
            // The rows are packed without gaps, because the difference is encoded as a picture of
            // just this rectangle's width.
            std::uint8_t* d = difference + static_cast<std::size_t>(row - r.y.first) * bytes;
            for (std::size_t k = 0; k < bytes; ++k) {
                d[k] = static_cast<std::uint8_t>(current[start + k] ^ reference[start + k]);
            }
            // Follows the difference of the same row, which needs the old reference. What was
            // trimmed off the rectangle is already equal, so the reference now matches the capture
            // over all of it.
            std::memcpy(reference + start, current + start, bytes);
        }
        RectEntry entry;
        entry.x = r.x.first;
        entry.row = r.y.first;
        entry.width = r.Width();
        entry.height = r.Height();
        std::uint8_t* payload = out + at + kRectHeaderSize;
        ChooseRectMethod(difference, &entry, payload);
        WriteRectHeader(entry, out + at);
        at += kRectHeaderSize + entry.dwDataSize;
        ++written;
    }
    // Nothing differed, so the reference was not written and the frame number stays unused.
    if (written == 0) {
        return false;
    }
    // The number comes from the screen message header even though that message is not sent, so
    // both kinds share one sequence without gaps.
    std::uint8_t* header = m_pMessage.get();
    const std::uint32_t frameNo = LoadLE32(header + kHeaderFrameNo) + 1;
    StoreLE32(header + kHeaderFrameNo, frameNo);
    m_nLastFrameNo = frameNo;
    WriteRectMessageHeader(frameNo, width, height, written, out);
    if (message != nullptr) {
        *message = out;
    }
    if (length != nullptr) {
        *length = static_cast<std::int32_t>(at);
    }
    return true;
}

// Picks the shortest form found for one rectangle and leaves the method and length in entry and
// the bytes in payload. The payload needs room for the worst case of compression, because the
// compressor writes there first. For 10 x 4 pixels, 80 bytes, that pack to 60 and can be told in
// 24 bytes of pieces, the pieces win.
void CFrameSource::ChooseRectMethod(const std::uint8_t* difference, RectEntry* entry,
                                    std::uint8_t* payload) {
    const std::size_t total =
        static_cast<std::size_t>(entry->width) * static_cast<std::size_t>(entry->height) * 2;
    const std::uint32_t packed = m_compressor.Compress(difference, total, payload);
    entry->method = kRectLzo;
    entry->dwDataSize = packed;
    // Only the choice is noted here; the raw bytes are copied at the end, if neither solid nor
    // pieces replaces them.
    if (packed >= total) {
        entry->method = kRectStored;
        entry->dwDataSize = static_cast<std::uint32_t>(total);
    }
    // The pieces, when shorter than that; a single one over the whole
    // rectangle goes out as solid. Finding them gives up as soon as they are
    // longer (but always looks for the single one), so a busy difference
    // costs little more than its compression.
    const std::size_t onePiece = 2 + RectPieceBytes(entry->width, entry->height);
    // One byte less than the best so far, as pieces must be strictly shorter to win. The larger
    // onePiece can let through a result that is no shorter, hence the second length test before
    // pieces are chosen.
    const std::size_t limit = std::max<std::size_t>(entry->dwDataSize - 1, onePiece);
    if (m_rectPieces.size() < limit) {
        m_rectPieces.resize(limit);
    }
    const std::size_t pieces = WriteRectPieces(difference, entry->width, entry->height, limit,
                                               &m_pieceScratch, m_rectPieces.data());
    const std::vector<RectPiece>& found = m_pieceScratch.pieces;
    if (pieces > 0 && found.size() == 1 && found[0].width == entry->width &&
        found[0].height == entry->height) {
        entry->method = kRectSolid;
        entry->dwDataSize = kRectSolidSize;
        // One pixel value of two bytes stands for the whole rectangle and overwrites the start of
        // the compressed output.
        payload[0] = found[0].value[0];
        payload[1] = found[0].value[1];
    } else if (pieces > 0 && pieces < entry->dwDataSize) {
        entry->method = kRectPieces;
        entry->dwDataSize = static_cast<std::uint32_t>(pieces);
        std::memcpy(payload, m_rectPieces.data(), pieces);
    } else if (entry->method == kRectStored) {
        // For LZO nothing is left to copy, as the compressor's output is already in payload.
        std::memcpy(payload, difference, total);
    }
}

// The message buffer holds the header, then room for the largest payload, then this area of one
// frame. The offset must agree with the size computed in StartCapture, or payload and difference
// would overlap.
std::uint8_t* CFrameSource::DifferenceArea() {
    return m_pMessage.get() + kScreenFrameHeaderSize +
           CFrameCompressor::MaxCompressedSize(static_cast<std::size_t>(m_nFrameSize));
}

void CFrameSource::SetPictureFields(std::int16_t width, std::int16_t height, std::int16_t bitCount,
                                    std::uint32_t pixelFormat, std::uint8_t flip) {
    // Without a capture there is no header to write, so the values are dropped, not remembered.
    // This includes a call made from QueryScreen, which StartCapture runs before it makes the
    // buffers.
    if (!m_bActive) {
        return;
    }
    std::uint8_t* header = m_pMessage.get();
    StoreLE16(header + kHeaderBitCount, static_cast<std::uint16_t>(bitCount));
    StoreLE32(header + kHeaderPixelFormat, pixelFormat);
    StoreLE16(header + kHeaderWidth, static_cast<std::uint16_t>(width));
    StoreLE16(header + kHeaderHeight, static_cast<std::uint16_t>(height));
    header[kHeaderFlip] = flip;
}
