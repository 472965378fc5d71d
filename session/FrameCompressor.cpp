#include "session/FrameCompressor.h"

#include <lzo/lzo1x.h>

#include <mutex>

namespace {

std::mutex g_workMemoryLock;
alignas(16) unsigned char g_workMemory[LZO1X_1_MEM_COMPRESS];

}  // namespace

void CFrameCompressor::Init() {
    (void)lzo_init();
}

std::vector<std::uint8_t> CFrameCompressor::CompressToVector(
    const std::vector<std::uint8_t>& data) {
    Init();
    std::vector<std::uint8_t> out(MaxCompressedSize(data.size()));
    out.resize(Compress(data.data(), data.size(), out.data()));
    return out;
}

std::uint32_t CFrameCompressor::Compress(const std::uint8_t* source, std::size_t size,
                                         std::uint8_t* destination) {
    lzo_uint compressed = 0;
    std::lock_guard<std::mutex> lock(g_workMemoryLock);
    (void)lzo1x_1_compress(source, size, destination, &compressed, g_workMemory);
    return static_cast<std::uint32_t>(compressed);
}
