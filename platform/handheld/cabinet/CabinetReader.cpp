/*
 * Reads a tar archive held in memory into a list of entries that can be looked up by name. Read
 * goes through the blocks header by header, collecting entries in a local list that replaces
 * m_entries only when the end marker is reached; after a failure the reader is therefore empty.
 * Find searches the result of the last successful Read.
 */
#include "platform/handheld/cabinet/CabinetReader.h"

#include <set>

#include "platform/handheld/cabinet/TarHeader.h"

const char* CabinetStatusText(CabinetStatus status) {
    switch (status) {
        case CabinetStatus::kOk:
            return "ok";
        case CabinetStatus::kTruncated:
            return "the cabinet is truncated";
        case CabinetStatus::kBadHeader:
            return "the cabinet has a damaged entry header";
        case CabinetStatus::kUnsupportedEntry:
            return "the cabinet has an entry of an unsupported type";
        case CabinetStatus::kDuplicateName:
            return "the cabinet names an entry twice";
        case CabinetStatus::kTooManyEntries:
            return "the cabinet has too many entries";
        case CabinetStatus::kNoEndMarker:
            return "the cabinet has no end marker";
    }
    return "the cabinet is damaged";
}

CabinetStatus CabinetReader::Read(std::span<const std::uint8_t> bytes) {
    m_entries.clear();
    std::vector<CabinetEntry> entries;
    std::set<std::string, std::less<>> names;
    std::size_t offset = 0;
    for (;;) {
        // offset never passes bytes.size(), so the subtraction cannot wrap. Ending exactly on a
        // block boundary, as empty input does, means a missing end marker; a partial block means
        // truncation.
        if (bytes.size() - offset < kTarBlockSize) {
            return offset == bytes.size() ? CabinetStatus::kNoEndMarker : CabinetStatus::kTruncated;
        }
        TarHeader header;
        TarHeaderResult result = DecodeTarHeader(bytes.data() + offset, &header);
        offset += kTarBlockSize;
        if (result == TarHeaderResult::kEndBlock) {
            // The archive ends with two end blocks in a row; one alone is not accepted. Bytes
            // after the second are not looked at.
            if (bytes.size() - offset < kTarBlockSize) {
                return CabinetStatus::kNoEndMarker;
            }
            if (DecodeTarHeader(bytes.data() + offset, &header) != TarHeaderResult::kEndBlock) {
                return CabinetStatus::kNoEndMarker;
            }
            break;
        }
        if (result != TarHeaderResult::kOk) {
            return CabinetStatus::kBadHeader;
        }
        CabinetEntry entry;
        switch (header.typeflag) {
            case kTarTypeFile:
            case kTarTypeFileOld:
                entry.kind = CabinetEntryKind::kFile;
                break;
            case kTarTypeFolder:
                entry.kind = CabinetEntryKind::kFolder;
                break;
            case kTarTypeHardLink:
            case kTarTypeSymbolicLink:
                entry.kind = CabinetEntryKind::kLink;
                break;
            default:
                return CabinetStatus::kUnsupportedEntry;
        }
        // Data fills whole blocks: with tar's 512-byte blocks, 0 stays 0, 1 and 512 give 512, and
        // 513 gives 1024.
        const std::uint64_t padded =
            (header.size + kTarBlockSize - 1) / kTarBlockSize * kTarBlockSize;
        if (padded > bytes.size() - offset) {
            return CabinetStatus::kTruncated;
        }
        if (entries.size() == kMaxCabinetEntries) {
            return CabinetStatus::kTooManyEntries;
        }
        // The set takes a copy of the name, so this has to come before the name is moved into the
        // entry.
        if (!names.insert(header.name).second) {
            return CabinetStatus::kDuplicateName;
        }
        entry.name = std::move(header.name);
        entry.mode = header.mode;
        // subspan is a view into bytes; taking size rather than padded leaves out the filler.
        entry.data = bytes.subspan(offset, static_cast<std::size_t>(header.size));
        entries.push_back(std::move(entry));
        offset += static_cast<std::size_t>(padded);
    }
    m_entries = std::move(entries);
    return CabinetStatus::kOk;
}

// Compares names exactly, case included. The pointer is good until the next Read, which clears the
// list.
const CabinetEntry* CabinetReader::Find(std::string_view name) const {
    for (const CabinetEntry& entry : m_entries) {
        if (entry.name == name) {
            return &entry;
        }
    }
    return nullptr;
}
