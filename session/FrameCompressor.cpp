/*
 * Compresses frame differences with EncodeLzo1x, lending it one work memory that belongs to the
 * process, not to the object. The overloads that call the encoder hold the lock until it returns,
 * so compressions run one at a time even on different objects.
 */
#include "session/FrameCompressor.h"

#include <mutex>

namespace {

std::mutex g_workMemoryLock;
alignas(16) std::uint16_t g_workMemory[kLzoEncoderWorkMemory / sizeof(std::uint16_t)];

}  // namespace

void CFrameCompressor::Init() {}

std::vector<std::uint8_t> CFrameCompressor::CompressToVector(
    const std::vector<std::uint8_t>& data) {
    Init();
    std::vector<std::uint8_t> out(MaxCompressedSize(data.size()));
    // The buffer starts at the worst-case size and shrinks to the length Compress returns.
    out.resize(Compress(data.data(), data.size(), out.data()));
    return out;
}

std::uint32_t CFrameCompressor::Compress(const std::uint8_t* source, std::size_t size,
                                         std::uint8_t* destination) {
    // One span over all bytes means nothing is known to be zero. The lock is left to the called
    // overload, since taking this non-recursive mutex twice would deadlock.
    return Compress(source, size, ByteSpan{0, size}, destination);
}

std::uint32_t CFrameCompressor::Compress(const std::uint8_t* source, std::size_t size,
                                         ByteSpan nonzero, std::uint8_t* destination) {
    std::lock_guard<std::mutex> lock(g_workMemoryLock);
    return static_cast<std::uint32_t>(
        EncodeLzo1x(source, size, nonzero, destination, g_workMemory));
}

std::uint32_t CFrameCompressor::Compress(const std::uint8_t* source, std::size_t size,
                                         const ByteSpan* nonzero, std::size_t count,
                                         std::uint8_t* destination) {
    std::lock_guard<std::mutex> lock(g_workMemoryLock);
    return static_cast<std::uint32_t>(
        EncodeLzo1x(source, size, nonzero, count, destination, g_workMemory));
}
