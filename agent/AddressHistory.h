// The history of viewer addresses that led to a connection, kept in a text
// file (VISTREL.DAT, AgentFiles.h says where): one entry per line, each
// followed by a line feed, oldest first; no header, no count.
//
// Used on the agent's user-interface thread only; no locks.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// Bounds of the history: the list shows a handful of addresses, so a file of
// any size costs at most this much memory (the newest entries) and time (the
// bytes looked at: the end of a file that can seek, the beginning of one that
// cannot).
inline constexpr int kMaxHistoryEntries = 64;
inline constexpr long kMaxScannedBytes = 256L * 1024L;

class CAddressHistory {
public:
    // Replaces the entries by the lines of the file at path. A missing or
    // unreadable file leaves the history empty. See Load(FILE*) for the
    // result.
    bool Load(const std::string& path);

    // Replaces the entries by the lines read from file, from its current
    // position; file stays open and belongs to the caller. Null leaves the
    // history empty. A line is read as into a 256-byte buffer: at most 255
    // characters, up to and including a line feed. The line feed and a
    // trailing carriage return are removed, and the entry ends at the first
    // NUL byte. A longer line therefore becomes several entries; empty lines
    // are entries too. The newest kMaxHistoryEntries entries are kept (the
    // last lines of the file, in file order). At most kMaxScannedBytes bytes
    // are looked at: of a regular file that holds more, its last ones, from
    // the first line that begins among them; of any other stream, its first
    // ones. Returns false when entries of the file were left out (they are
    // gone from the file at the next Save); true when the whole file is in
    // the history.
    bool Load(std::FILE* file);

    // Writes every entry followed by a line feed into a new file beside path
    // (path + ".new") and renames it over path, so an interrupted or failed
    // write never damages the previous history. False when the new file
    // cannot be written or renamed; path is then unchanged.
    bool Save(const std::string& path) const;

    // Appends text unless an entry equal to it (exact, case-sensitive) exists;
    // past kMaxHistoryEntries the oldest entry goes.
    void Add(const std::string& text);

    int GetCount() const { return static_cast<int>(m_entries.size()); }

    // The entry at index, or null for an index outside 0 .. GetCount() - 1.
    // Valid until the history changes.
    const char* GetEntry(int index) const;

private:
    std::vector<std::string> m_entries;
};
