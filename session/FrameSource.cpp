#include "session/FrameSource.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "core/LittleEndian.h"
#include "session/FrameDifference.h"
#include "session/ScreenFrameHeader.h"

namespace {

constexpr std::uint32_t kCompressedLzo = 1;

// Zeroes the bytes of data in span old that lie outside span keep.
void ZeroOutside(std::uint8_t* data, ByteSpan old, ByteSpan keep) {
    if (old.first < keep.first) {
        std::memset(data + old.first, 0, std::min(old.end, keep.first) - old.first);
    }
    if (old.end > keep.end) {
        const std::size_t from = std::max(old.first, keep.end);
        std::memset(data + from, 0, old.end - from);
    }
}

}  // namespace

CFrameSource::~CFrameSource() {
    CFrameSource::StopCapture();
}

bool CFrameSource::StartCapture() {
    StopCapture();
    const std::int32_t frameSize = QueryScreen();
    if (frameSize < 0) {
        return false;
    }
    const std::size_t size = static_cast<std::size_t>(frameSize);
    if (size > (std::numeric_limits<std::size_t>::max() - kScreenFrameHeaderSize) / 3) {
        return false;  // the message buffer's size would not fit a size_t
    }
    const std::size_t messageSize =
        kScreenFrameHeaderSize + CFrameCompressor::MaxCompressedSize(size) + size;
    std::unique_ptr<std::uint8_t[]> current(new (std::nothrow) std::uint8_t[size]);
    std::unique_ptr<std::uint8_t[]> reference(new (std::nothrow) std::uint8_t[size]);
    std::unique_ptr<std::uint8_t[]> message(new (std::nothrow) std::uint8_t[messageSize]);
    if (!current || !reference || !message) {
        m_bActive = false;
        return false;
    }
    std::memset(current.get(), 0, size);
    std::memset(reference.get(), 0, size);
    // All of it: the difference area at the top must start out 0 as well.
    std::memset(message.get(), 0, messageSize);
    m_pCurrent = std::move(current);
    m_pReference = std::move(reference);
    m_pMessage = std::move(message);
    m_nFrameSize = frameSize;
    m_nMessageSize = messageSize;
    m_lastSpan = ByteSpan{};
    m_bActive = true;
    WriteLinkToken(m_linkToken, m_pMessage.get());
    m_compressor.Init();
    return true;
}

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
    m_lastSpan = ByteSpan{};
}

bool CFrameSource::NextFrame(const std::uint8_t** message, std::int32_t* length) {
    if (!m_bActive) {
        return false;
    }
    CaptureScreen();
    return EncodeFrame(0, static_cast<std::size_t>(m_nFrameSize), message, length);
}

bool CFrameSource::WaitForChange(std::uint32_t /*timeoutMs*/) {
    return true;
}

bool CFrameSource::EncodeFrame(std::size_t first, std::size_t count, const std::uint8_t** message,
                               std::int32_t* length) {
    if (!m_bActive) {
        return false;
    }
    const std::size_t size = static_cast<std::size_t>(m_nFrameSize);
    first = std::min(first, size);
    count = std::min(count, size - first);
    std::uint8_t* current = m_pCurrent.get();
    std::uint8_t* reference = m_pReference.get();
    ByteSpan span = FindChangedSpan(current + first, reference + first, count);
    if (span.Empty()) {
        return false;  // the reference already equals the capture
    }
    span.first += first;
    span.end += first;
    std::uint8_t* header = m_pMessage.get();
    std::uint8_t* payload = header + kScreenFrameHeaderSize;
    std::uint32_t dataSize = 0;
    if (span.Count() > size / 2) {
        // Most of the frame changed: the difference in place in the
        // reference keeps fewer bytes in the caches than the separate area.
        // The area is left as it is.
        DiffFrame(current, reference, size);
        dataSize = m_compressor.Compress(reference, size, span, payload);
        std::memcpy(reference, current, size);
    } else {
        // The last message has been sent: what its span leaves outside the
        // new one goes back to 0, and the area holds the whole difference
        // once the new span is written.
        std::uint8_t* difference = DifferenceArea();
        ZeroOutside(difference, m_lastSpan, span);
        ExtractDifference(current, reference, difference, span);
        m_lastSpan = span;
        dataSize = m_compressor.Compress(difference, size, span, payload);
    }
    StoreLE32(header + kHeaderCompressed, kCompressedLzo);
    StoreLE32(header + kHeaderDataSize, dataSize);
    StoreLE32(header + kHeaderFrameNo, LoadLE32(header + kHeaderFrameNo) + 1);
    StoreLE32(header + kHeaderRotation, static_cast<std::uint32_t>(GetRotation()));
    if (message != nullptr) {
        *message = header;
    }
    if (length != nullptr) {
        *length = static_cast<std::int32_t>(kScreenFrameHeaderSize + dataSize);
    }
    return true;
}

std::uint8_t* CFrameSource::DifferenceArea() {
    return m_pMessage.get() + kScreenFrameHeaderSize +
           CFrameCompressor::MaxCompressedSize(static_cast<std::size_t>(m_nFrameSize));
}

void CFrameSource::SetPictureFields(std::int16_t width, std::int16_t height, std::int16_t bitCount,
                                    std::uint32_t pixelFormat, std::uint8_t flip) {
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
