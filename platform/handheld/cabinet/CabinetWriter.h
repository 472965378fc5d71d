// Writes an installation cabinet: a POSIX ustar archive (TarHeader.h) of
// regular files, in memory. The output depends only on what is added: owner
// and group 0, modification time 0, no user or group names.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

class CabinetWriter {
public:
    // Adds a file entry. mode: permission bits (e.g. 0755 for a program).
    // False, with nothing added, when the name cannot be stored (empty, holds
    // a NUL, longer than 100 bytes without a '/' to split it) or the data or
    // mode do not fit the format.
    bool AddFile(std::string_view name, std::uint32_t mode, std::span<const std::uint8_t> data);

    // The archive: the entries added, then the two end blocks. The writer is
    // empty afterwards.
    std::vector<std::uint8_t> Finish();

private:
    std::vector<std::uint8_t> m_bytes;
};
