/*
 * Turns SIGINT and SIGTERM into bytes in a non-blocking pipe, so that ordinary code can act on
 * them outside the handler. Install publishes the write end in the process-wide g_writeEnd, which
 * also limits the process to one installed object; TakeSignal drains the read end.
 */
#include "core/QuitSignalPipe.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace {

// The write end the handler uses; -1 while no object is installed. A signal
// handler can reach nothing else.
std::atomic<int> g_writeEnd{-1};

constexpr int kSignals[] = {SIGINT, SIGTERM};

extern "C" void OnQuitSignal(int number) {
    // write() may change errno, which the interrupted code may be about to read.
    const int saved = errno;
    const int fd = g_writeEnd.load();
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(number);
        // A full pipe already holds a pending request.
        [[maybe_unused]] const ssize_t ignored = ::write(fd, &byte, 1);
    }
    errno = saved;
}

}  // namespace

bool CQuitSignalPipe::Install() {
    if (IsInstalled() || g_writeEnd.load() >= 0) {
        return false;
    }
    if (::pipe2(m_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        m_fds[0] = m_fds[1] = -1;
        return false;
    }
    // Published before the handlers are set, so the first signal caught already finds the pipe.
    g_writeEnd.store(m_fds[1]);
    struct sigaction action {};
    action.sa_handler = &OnQuitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int number : kSignals) {
        if (::sigaction(number, &action, nullptr) != 0) {
            Uninstall();
            return false;
        }
    }
    return true;
}

int CQuitSignalPipe::TakeSignal() {
    if (m_fds[0] < 0) {
        return 0;
    }
    unsigned char bytes[16];
    int last = 0;
    ssize_t count = 0;
    // Reads until the pipe is empty and keeps the newest byte: SIGINT followed by SIGTERM returns
    // SIGTERM.
    while ((count = ::read(m_fds[0], bytes, sizeof bytes)) > 0) {
        last = bytes[count - 1];
    }
    return last;
}

void CQuitSignalPipe::Uninstall() {
    if (m_fds[0] < 0) {
        return;
    }
    // The default actions return before the pipe closes, so later signals do not reach a closed
    // descriptor.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    for (const int number : kSignals) {
        ::sigaction(number, &action, nullptr);
    }
    g_writeEnd.store(-1);
    ::close(m_fds[0]);
    ::close(m_fds[1]);
    m_fds[0] = m_fds[1] = -1;
}
