#include "agent/AddressHistory.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

// One line of the file: 255 characters and the terminator.
constexpr long kLineBufferSize = 256;

}  // namespace

bool CAddressHistory::Load(const std::string& path) {
    m_entries.clear();
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) {
        return true;
    }
    const bool whole = Load(file);
    std::fclose(file);
    return whole;
}

bool CAddressHistory::Load(std::FILE* file) {
    m_entries.clear();
    if (file == nullptr) {
        return true;
    }
    char line[kLineBufferSize];
    // Each entry takes one read of at most 255 bytes: the entry bound is the
    // byte bound.
    static_assert(kMaxLoadedBytes == kMaxLoadedEntries * (kLineBufferSize - 1));
    while (static_cast<int>(m_entries.size()) < kMaxLoadedEntries &&
           std::fgets(line, sizeof line, file) != nullptr) {
        std::size_t length = std::strcspn(line, "\n");
        if (length > 0 && line[length - 1] == '\r') {
            --length;
        }
        m_entries.emplace_back(line, length);
    }
    const int next = std::fgetc(file);
    if (next == EOF) {
        return true;
    }
    std::ungetc(next, file);
    return false;
}

bool CAddressHistory::Save(const std::string& path) const {
    const std::string temporary = path + ".new";
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        return false;
    }
    std::FILE* file = ::fdopen(fd, "w");
    if (file == nullptr) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return false;
    }
    bool ok = true;
    for (const std::string& entry : m_entries) {
        if (std::fwrite(entry.data(), 1, entry.size(), file) != entry.size() ||
            std::fputc('\n', file) == EOF) {
            ok = false;
            break;
        }
    }
    // The new file must be complete on disk before it replaces the old one.
    ok = std::fflush(file) == 0 && ok;
    ok = ::fsync(::fileno(file)) == 0 && ok;
    ok = std::fclose(file) == 0 && ok;
    if (!ok || std::rename(temporary.c_str(), path.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

void CAddressHistory::Add(const std::string& text) {
    if (std::find(m_entries.begin(), m_entries.end(), text) == m_entries.end()) {
        m_entries.push_back(text);
    }
}

const char* CAddressHistory::GetEntry(int index) const {
    if (index < 0 || index >= GetCount()) {
        return nullptr;
    }
    return m_entries[static_cast<std::size_t>(index)].c_str();
}
