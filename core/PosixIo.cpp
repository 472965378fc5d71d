/*
 * Wraps read, write, poll and waitpid so that an interrupting signal does not surface as a
 * failure. The whole-buffer loops build on the single-call wrappers and advance by the count each
 * call returns, so short transfers are continued. Nothing is kept between calls.
 */
#include "core/PosixIo.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

ssize_t ReadRetry(int fd, void* buffer, std::size_t size) {
    ssize_t count;
    do {
        count = ::read(fd, buffer, size);
    } while (count < 0 && errno == EINTR);
    return count;
}

ssize_t WriteRetry(int fd, const void* data, std::size_t size) {
    ssize_t count;
    do {
        count = ::write(fd, data, size);
    } while (count < 0 && errno == EINTR);
    return count;
}

bool WriteAll(int fd, const void* data, std::size_t size, std::size_t* done) {
    const char* bytes = static_cast<const char*>(data);
    std::size_t written = 0;
    bool ok = true;
    while (written < size) {
        const ssize_t count = WriteRetry(fd, bytes + written, size - written);
        // A write that returns 0 sets no errno and could repeat forever, so the loop ends and
        // gives it one.
        if (count <= 0) {
            if (count == 0) {
                errno = ENOSPC;
            }
            ok = false;
            break;
        }
        written += static_cast<std::size_t>(count);
    }
    if (done != nullptr) {
        *done = written;
    }
    return ok;
}

bool ReadFull(int fd, void* buffer, std::size_t size, std::size_t* done) {
    char* bytes = static_cast<char*>(buffer);
    std::size_t have = 0;
    bool ok = true;
    while (have < size) {
        const ssize_t count = ReadRetry(fd, bytes + have, size - have);
        if (count < 0) {
            ok = false;
            break;
        }
        // The end of the file is no failure: ok stays true, and only *done below size shows that
        // data ran short.
        if (count == 0) {
            break;
        }
        have += static_cast<std::size_t>(count);
    }
    if (done != nullptr) {
        *done = have;
    }
    return ok;
}

bool ReadToEnd(int fd, std::string* text, std::size_t maxBytes) {
    char buffer[65536];
    for (;;) {
        const ssize_t count = ReadRetry(fd, buffer, sizeof buffer);
        if (count < 0) {
            return false;
        }
        if (count == 0) {
            return true;
        }
        // Comparing with the room left, not adding the sizes, avoids overflow at the default limit
        // of SIZE_MAX. With 90 bytes held and a limit of 100, a chunk of 11 fails.
        if (static_cast<std::size_t>(count) > maxBytes - text->size()) {
            errno = EFBIG;
            return false;
        }
        text->append(buffer, static_cast<std::size_t>(count));
    }
}

int PollRetry(pollfd* fds, nfds_t count, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    // Fixed once before the loop, so that repeated signals cannot stretch the wait.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int wait = timeoutMs;
    for (;;) {
        const int ready = ::poll(fds, count, wait);
        if (ready >= 0 || errno != EINTR) {
            return ready;
        }
        // Of 1000 ms, a signal after 300 leaves about 700 for the next poll. Past the deadline the
        // wait is 0, one last look without blocking. A negative timeout stays as it is.
        if (timeoutMs >= 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            wait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
    }
}

pid_t WaitPidRetry(pid_t pid, int* status, int options) {
    pid_t result;
    do {
        result = ::waitpid(pid, status, options);
    } while (result < 0 && errno == EINTR);
    return result;
}
