// The handheld's single-instance lock: an exclusive flock on
// <runtime folder>/handheld.lock, held by the supervisor for its whole life and
// released by the kernel when it ends, however it ends.
#pragma once

#include <string>

#include "core/UniqueFd.h"

class DeviceLock {
public:
    enum class Result { kTaken, kBusy, kFailed };

    // Tries to take the lock without waiting. kBusy: another process holds it.
    Result TryTake(const std::string& runtimeDir, std::string* error);

    bool Held() const { return m_fd.Valid(); }
    void Release() { m_fd.Reset(); }

private:
    UniqueFd m_fd;
};
