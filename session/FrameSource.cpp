#include "session/FrameSource.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "session/ByteOrder.h"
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
    // 2 * S + 1 bytes behind the header exceed LZO1X-1's worst case for every
    // real screen; tiny frames get the worst case.
    const std::size_t messageSize = std::max(
        2 * size + 1111, kScreenFrameHeaderSize + CFrameCompressor::MaxCompressedSize(size));
    std::unique_ptr<std::uint8_t[]> current(new (std::nothrow) std::uint8_t[size]);
    std::unique_ptr<std::uint8_t[]> reference(new (std::nothrow) std::uint8_t[size]);
    std::unique_ptr<std::uint8_t[]> message(new (std::nothrow) std::uint8_t[messageSize]);
    if (!current || !reference || !message) {
        m_bActive = false;
        return false;
    }
    std::memset(current.get(), 0, size);
    std::memset(reference.get(), 0, size);
    std::memset(message.get(), 0, std::max(2 * size, kScreenFrameHeaderSize));
    m_pCurrent = std::move(current);
    m_pReference = std::move(reference);
    m_pMessage = std::move(message);
    m_nFrameSize = frameSize;
    m_nMessageSize = messageSize;
    m_bActive = true;
    m_compressor.Init();
    return true;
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
}

bool CFrameSource::NextFrame(const std::uint8_t** message, std::int32_t* length) {
    if (!m_bActive) {
        return false;
    }
    CaptureScreen();
    const std::size_t size = static_cast<std::size_t>(m_nFrameSize);
    std::uint8_t* current = m_pCurrent.get();
    std::uint8_t* reference = m_pReference.get();
    if (!DiffFrame(current, reference, size)) {
        std::memcpy(reference, current, size);
        return false;
    }
    std::uint8_t* header = m_pMessage.get();
    StoreLE32(header + kHeaderCompressed, kCompressedLzo);
    const std::uint32_t dataSize =
        m_compressor.Compress(reference, size, header + kScreenFrameHeaderSize);
    StoreLE32(header + kHeaderDataSize, dataSize);
    StoreLE32(header + kHeaderFrameNo, LoadLE32(header + kHeaderFrameNo) + 1);
    StoreLE32(header + kHeaderRotation, static_cast<std::uint32_t>(GetRotation()));
    if (message != nullptr) {
        *message = header;
    }
    if (length != nullptr) {
        *length = static_cast<std::int32_t>(kScreenFrameHeaderSize + dataSize);
    }
    std::memcpy(reference, current, size);
    return true;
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
