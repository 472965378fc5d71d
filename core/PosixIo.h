// Reads, writes, polls and waits on descriptors and children that go on when
// a signal interrupts them (EINTR). Every function may be called from any
// thread; errno describes a failure, as for the system call.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// One read(), repeated while interrupted. read()'s result.
ssize_t ReadRetry(int fd, void* buffer, std::size_t size);

// One write(), repeated while interrupted. write()'s result.
ssize_t WriteRetry(int fd, const void* data, std::size_t size);

// Writes all size bytes. True when all went out. False when a write failed
// (errno from it) or wrote nothing (errno ENOSPC). *done (when not null) is
// the number of bytes written either way.
bool WriteAll(int fd, const void* data, std::size_t size, std::size_t* done = nullptr);
inline bool WriteAll(int fd, std::string_view text) {
    return WriteAll(fd, text.data(), text.size());
}

// Reads until size bytes have arrived or the end of the file. True then
// (*done tells how many); false when a read failed (errno from it, *done the
// bytes read before). done may be null.
bool ReadFull(int fd, void* buffer, std::size_t size, std::size_t* done = nullptr);

// Appends everything up to the end of the file to *text. False when a read
// failed (errno from it) or *text would grow beyond maxBytes (errno EFBIG);
// *text then holds what was read.
bool ReadToEnd(int fd, std::string* text, std::size_t maxBytes = SIZE_MAX);

// poll(), repeated while interrupted with the time still left of timeoutMs
// (negative: no limit). poll()'s result: 0 once the time is up.
int PollRetry(pollfd* fds, nfds_t count, int timeoutMs);

// waitpid(), repeated while interrupted. waitpid()'s result.
pid_t WaitPidRetry(pid_t pid, int* status, int options);
