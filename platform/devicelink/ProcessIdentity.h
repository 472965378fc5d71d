// A process named by its id and its kernel start time, so that a recorded id
// that the system has since given to another process is never mistaken for the
// one that was recorded.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>

// The start time of process pid in clock ticks after boot (field 22 of
// /proc/<pid>/stat); nullopt when there is no such process or it has ended
// (a zombie counts as ended).
std::optional<std::uint64_t> ProcessStartTime(pid_t pid);

// True while process pid runs and is the one that started at startTime.
bool IsSameProcessRunning(pid_t pid, std::uint64_t startTime);
