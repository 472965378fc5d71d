// Keeps a write to an X connection whose server has gone from raising
// SIGPIPE, which would end the whole process: while a guard lives, SIGPIPE is
// blocked for the calling thread, and one raised meanwhile is taken off the
// thread's pending set before the old signal mask comes back. Only the
// calling thread's mask is touched.
#pragma once

#include <pthread.h>
#include <signal.h>
#include <time.h>

class SigpipeGuard {
public:
    SigpipeGuard() {
        sigemptyset(&m_pipe);
        sigaddset(&m_pipe, SIGPIPE);
        sigset_t pending;
        sigemptyset(&pending);
        sigpending(&pending);
        m_bWasPending = sigismember(&pending, SIGPIPE) == 1;
        m_bBlocked = pthread_sigmask(SIG_BLOCK, &m_pipe, &m_old) == 0;
    }

    ~SigpipeGuard() {
        if (!m_bBlocked) {
            return;
        }
        if (!m_bWasPending) {
            sigset_t pending;
            sigemptyset(&pending);
            sigpending(&pending);
            if (sigismember(&pending, SIGPIPE) == 1) {
                const timespec zero{0, 0};
                sigtimedwait(&m_pipe, nullptr, &zero);
            }
        }
        pthread_sigmask(SIG_SETMASK, &m_old, nullptr);
    }

    SigpipeGuard(const SigpipeGuard&) = delete;
    SigpipeGuard& operator=(const SigpipeGuard&) = delete;

private:
    sigset_t m_pipe;
    sigset_t m_old;
    bool m_bWasPending = false;
    bool m_bBlocked = false;
};
