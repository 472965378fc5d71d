// CAddressHistory::Load on arbitrary file bytes, read through a memory
// stream. At most kMaxHistoryEntries entries; every entry must be one line of
// at most 255 characters with no line feed and no NUL; text made of such
// clean entries must read back unchanged.
#include <stdio.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "agent/AddressHistory.h"

namespace {

std::vector<std::string> LoadFrom(const void* data, std::size_t size) {
    CAddressHistory history;
    // fmemopen refuses an empty buffer; a zero-length file is simply empty.
    static char empty = 0;
    FILE* stream =
        ::fmemopen(size > 0 ? const_cast<void*>(data) : &empty, size > 0 ? size : 1, "r");
    if (stream == nullptr) {
        std::abort();
    }
    if (size > 0) {
        history.Load(stream);
    }
    std::fclose(stream);
    std::vector<std::string> entries;
    for (int i = 0; i < history.GetCount(); ++i) {
        const char* entry = history.GetEntry(i);
        if (entry == nullptr) {
            std::abort();
        }
        entries.emplace_back(entry);
    }
    if (history.GetEntry(history.GetCount()) != nullptr || history.GetEntry(-1) != nullptr) {
        std::abort();
    }
    return entries;
}

bool Clean(const std::string& entry) {
    return entry.size() < 255 && (entry.empty() || entry.back() != '\r');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> entries = LoadFrom(data, size);
    if (entries.size() > static_cast<std::size_t>(kMaxHistoryEntries)) {
        std::abort();
    }
    bool clean = true;
    std::string rewritten;
    for (const std::string& entry : entries) {
        if (entry.size() > 255 || entry.find('\n') != std::string::npos ||
            entry.find('\0') != std::string::npos) {
            std::abort();
        }
        clean = clean && Clean(entry);
        rewritten += entry;
        rewritten += '\n';
    }
    if (clean && LoadFrom(rewritten.data(), rewritten.size()) != entries) {
        std::abort();
    }
    return 0;
}
