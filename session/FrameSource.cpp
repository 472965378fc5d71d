#include "session/FrameSource.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "core/LittleEndian.h"
#include "session/FrameDifference.h"
#include "session/ScreenFrameHeader.h"

namespace {

constexpr std::uint32_t kCompressedLzo = 1;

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
    m_lastSpans.clear();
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
    m_lastSpans.clear();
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
    const ByteSpan span{first, count > SIZE_MAX - first ? SIZE_MAX : first + count};
    return EncodeSpans(&span, 1, message, length);
}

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
        const std::size_t end = std::min(std::max(spans[i].end, first), size);
        ByteSpan c = FindChangedSpan(current + first, reference + first, end - first);
        if (c.Empty()) {
            continue;
        }
        c.first += first;
        c.end += first;
        changedBytes += c.Count();
        if (!m_changed.empty() && m_changed.back().end >= c.first) {
            m_changed.back().end = std::max(m_changed.back().end, c.end);
        } else {
            m_changed.push_back(c);
        }
    }
    if (m_changed.empty()) {
        return false;  // the reference already equals the capture
    }
    std::uint8_t* header = m_pMessage.get();
    std::uint8_t* payload = header + kScreenFrameHeaderSize;
    std::uint32_t dataSize = 0;
    if (changedBytes > size / 2) {
        // Most of the frame changed: the difference in place in the
        // reference keeps fewer bytes in the caches than the separate area.
        // The area is left as it is (m_lastSpans still tells its content).
        DiffFrame(current, reference, size);
        dataSize =
            m_compressor.Compress(reference, size, m_changed.data(), m_changed.size(), payload);
        std::memcpy(reference, current, size);
    } else {
        // The last message has been sent: its bytes of the area go back to
        // 0, and the area holds the whole difference once the new spans are
        // written.
        std::uint8_t* difference = DifferenceArea();
        for (const ByteSpan& old : m_lastSpans) {
            std::memset(difference + old.first, 0, old.Count());
        }
        for (const ByteSpan& c : m_changed) {
            ExtractDifference(current, reference, difference, c);
        }
        dataSize =
            m_compressor.Compress(difference, size, m_changed.data(), m_changed.size(), payload);
        m_lastSpans.swap(m_changed);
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
