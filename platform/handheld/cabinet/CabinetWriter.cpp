/*
 * Appends each file to one byte buffer as a header block and zero-padded data, encoding the header
 * in a local block first so that a refused file leaves the buffer unchanged; finishing adds the
 * end blocks and moves the buffer out.
 */
#include "platform/handheld/cabinet/CabinetWriter.h"

#include <cstring>
#include <string>
#include <utility>

#include "platform/handheld/cabinet/TarHeader.h"

bool CabinetWriter::AddFile(std::string_view name, std::uint32_t mode,
                            std::span<const std::uint8_t> data) {
    TarHeader header;
    header.name = std::string(name);
    header.mode = mode;
    header.size = data.size();
    header.typeflag = kTarTypeFile;
    std::uint8_t block[kTarBlockSize];
    if (data.size() > kTarMaxSize || !EncodeTarHeader(header, block)) {
        return false;
    }
    // Rounds up to whole blocks: 513 bytes take 1024, 512 take 512, 0 take none.
    const std::size_t padded = (data.size() + kTarBlockSize - 1) / kTarBlockSize * kTarBlockSize;
    const std::size_t start = m_bytes.size();
    m_bytes.resize(start + kTarBlockSize + padded, 0);
    std::memcpy(m_bytes.data() + start, block, kTarBlockSize);
    if (!data.empty()) {
        std::memcpy(m_bytes.data() + start + kTarBlockSize, data.data(), data.size());
    }
    return true;
}

std::vector<std::uint8_t> CabinetWriter::Finish() {
    m_bytes.resize(m_bytes.size() + 2 * kTarBlockSize, 0);
    return std::exchange(m_bytes, {});
}
