#include "agent/AddressHistory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace {

// One line of the file: what a 256-byte buffer holds with its terminator.
constexpr int kLineCharacters = 255;

// Reads one line as fgets into a 256-byte buffer would: at most 255 bytes, up
// to and including a line feed, each counted off *budget. *entry: the bytes
// before the first NUL or line feed, without a trailing carriage return.
// False when nothing was read (the end of the file, or no budget left).
bool ReadLine(std::FILE* file, long* budget, std::string* entry) {
    entry->clear();
    int count = 0;
    bool cut = false;
    while (count<kLineCharacters&& * budget> 0) {
        const int c = std::getc(file);
        if (c == EOF) {
            break;
        }
        ++count;
        --*budget;
        if (c == '\n') {
            break;
        }
        cut = cut || c == '\0';
        if (!cut) {
            entry->push_back(static_cast<char>(c));
        }
    }
    if (count == 0) {
        return false;
    }
    if (!entry->empty() && entry->back() == '\r') {
        entry->pop_back();
    }
    return true;
}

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
    bool whole = true;
    long budget = kMaxScannedBytes;
    struct stat info {};
    const int fd = ::fileno(file);
    const long position = std::ftell(file);
    if (fd >= 0 && position >= 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        info.st_size - position > kMaxScannedBytes) {
        // The newest lines are at the end: look at the last bytes only, from
        // the first line that begins among them. The byte before them says
        // whether one begins right there.
        const long from = static_cast<long>(info.st_size) - kMaxScannedBytes;
        if (std::fseek(file, from - 1, SEEK_SET) == 0) {
            whole = false;
            ++budget;
            for (int c = 0; budget > 0 && c != '\n';) {
                c = std::getc(file);
                if (c == EOF) {
                    break;
                }
                --budget;
            }
        }
    }
    // The newest entries so far, oldest first from `oldest` once full.
    std::vector<std::string> ring;
    ring.reserve(kMaxHistoryEntries);
    std::size_t oldest = 0;
    std::string line;
    while (ReadLine(file, &budget, &line)) {
        if (ring.size() < static_cast<std::size_t>(kMaxHistoryEntries)) {
            ring.push_back(line);
        } else {
            ring[oldest].swap(line);
            oldest = (oldest + 1) % ring.size();
            whole = false;
        }
    }
    std::rotate(ring.begin(), ring.begin() + static_cast<std::ptrdiff_t>(oldest), ring.end());
    m_entries = std::move(ring);
    if (budget == 0) {
        const int next = std::getc(file);
        if (next != EOF) {
            std::ungetc(next, file);
            whole = false;
        }
    }
    return whole;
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
    if (std::find(m_entries.begin(), m_entries.end(), text) != m_entries.end()) {
        return;
    }
    m_entries.push_back(text);
    if (m_entries.size() > static_cast<std::size_t>(kMaxHistoryEntries)) {
        m_entries.erase(m_entries.begin());
    }
}

const char* CAddressHistory::GetEntry(int index) const {
    if (index < 0 || index >= GetCount()) {
        return nullptr;
    }
    return m_entries[static_cast<std::size_t>(index)].c_str();
}
