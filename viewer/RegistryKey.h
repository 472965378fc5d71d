// A thin owner of one open settings key: the current user's QSettings in the
// native format (~/.config/<organisation>/<application>.conf). Values sit
// directly in the key. Every operation returns true on success. UI thread.
//
// A flush writes the whole file under a temporary name beside it and renames
// it into place (never in place), so the file on disk is always a complete
// set: the old one or the new one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class QSettings;

class RegistryKey {
public:
    // Longest string value that can be read, terminator included.
    static constexpr int kStringBufferSize = 1024;

    RegistryKey();
    ~RegistryKey();
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // Opens the key if it exists and can be read and written; otherwise the
    // handle is cleared and false returned.
    bool Open(const char* organisation, const char* application);
    // Creates (or opens) the key for reading and writing; on failure the
    // handle is cleared.
    bool Create(const char* organisation, const char* application);

    // Stores a string value and flushes the key (unless flushes are held).
    bool WriteString(const char* name, const char* value);
    // Stores a 32-bit number (as its signed value) and flushes the key
    // (unless flushes are held).
    bool WriteNumber(const char* name, std::uint32_t value);
    // While held, writes only store their value; Flush (or Close) then
    // writes them all at once. Holding ends with the handle.
    void HoldFlushes() { m_bHoldFlushes = true; }
    // Writes what was stored to the file; false when that failed.
    bool Flush();

    // Reads a value as text, whatever was stored. Fails (value made empty)
    // when it is missing or does not fit 1024 bytes with its terminator;
    // the text ends at its first NUL.
    bool ReadString(const char* name, std::string& value);
    // Reads a value as a 32-bit number into value, whatever was stored.
    // Fails (value unchanged) when it is missing or is not a number that
    // fits 4 bytes (-2147483648 .. 4294967295).
    bool ReadNumber(const char* name, std::uint32_t& value);

    // The file the key of organisation/application lives in.
    static std::string FileName(const char* organisation, const char* application);

    // Closes the handle if one is held.
    void Close();
    bool IsOpen() const { return m_settings != nullptr; }

private:
    bool Attach(std::unique_ptr<QSettings> settings);

    std::unique_ptr<QSettings> m_settings;
    bool m_bHoldFlushes = false;
};
