// A named lock of one user: an advisory lock (flock) on a file named after
// the lock, in a folder of that user's alone (LockFolder.h), so that another
// user can neither hold it nor replace the file. The kernel releases it when
// the holding process ends, however it ends; Close (a normal exit, SIGINT or
// SIGTERM) also removes the file. The holder removes it while it still
// holds the lock, and a taker checks after flock that the name still means
// the file it locked, so a file being removed is never held by two.
#pragma once

#include <cstdint>
#include <string>

// The result of Create when another process holds the lock.
inline constexpr std::uint32_t kErrorAlreadyExists = 183;

class MachineLock {
public:
    MachineLock() = default;
    ~MachineLock() { Close(); }
    MachineLock(const MachineLock&) = delete;
    MachineLock& operator=(const MachineLock&) = delete;

    // Takes the lock name in folder (the file is created if missing, readable
    // and writable by this user only). Returns 0 when this process now holds
    // it, kErrorAlreadyExists when another one does, otherwise the errno of
    // the call that failed: ENOENT for a missing folder, ELOOP for a symbolic
    // link in the file's place, EPERM for a file that is not this user's own
    // regular file. A held lock is released first.
    std::uint32_t Create(const std::string& folder, const std::string& name);
    // Removes the file and releases the lock, if held.
    void Close();
    bool IsHeld() const { return m_fd >= 0; }

    // The file name for a lock name: every "\" and "/" becomes "_".
    static std::string FileName(const std::string& name);

private:
    int m_fd = -1;
    std::string m_path;
};
