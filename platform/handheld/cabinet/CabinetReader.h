// Reads an installation cabinet: a POSIX ustar archive (TarHeader.h) held in
// memory, from bytes that come from outside (the device's file system).
//
// The whole archive is checked before any entry is handed out: every header's
// checksum, magic and numbers, every entry's data within the bytes, no name
// twice, and the two end blocks present. Entries of other types than file,
// folder, hard link and symbolic link (e.g. pax or GNU extension headers,
// devices, FIFOs) are refused. Names are reported as stored; judging whether a
// name is safe to use as a path is the caller's business.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

enum class CabinetEntryKind { kFile, kFolder, kLink };

struct CabinetEntry {
    std::string name;
    std::uint32_t mode = 0;  // permission bits
    CabinetEntryKind kind = CabinetEntryKind::kFile;
    std::span<const std::uint8_t> data;  // within the bytes given to Read
};

enum class CabinetStatus {
    kOk,
    kTruncated,         // the bytes end inside a header or an entry's data
    kBadHeader,         // a header's checksum, magic, number or name is wrong
    kUnsupportedEntry,  // an entry type other than file, folder or link
    kDuplicateName,
    kTooManyEntries,  // more than kMaxCabinetEntries
    kNoEndMarker,     // the two end blocks are missing
};

inline constexpr std::size_t kMaxCabinetEntries = 1024;

// A short English text for a status, for messages.
const char* CabinetStatusText(CabinetStatus status);

class CabinetReader {
public:
    // Reads the archive in bytes, which must outlive the reader's entries.
    // On failure no entries are kept.
    CabinetStatus Read(std::span<const std::uint8_t> bytes);

    const std::vector<CabinetEntry>& Entries() const { return m_entries; }

    // The entry with this exact name, or nullptr.
    const CabinetEntry* Find(std::string_view name) const;

private:
    std::vector<CabinetEntry> m_entries;
};
