#include "core/ChildStart.h"

#include <signal.h>
#include <unistd.h>

#include <csignal>

CExecStrings::CExecStrings(const std::vector<std::string>& strings) : m_strings(strings) {
    m_pointers.reserve(m_strings.size() + 1);
    for (std::string& text : m_strings) {
        m_pointers.push_back(text.data());
    }
    m_pointers.push_back(nullptr);
}

void ResetSignalsForExec() {
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP) {
            ::sigaction(sig, &dfl, nullptr);
        }
    }
}

void CloseDescriptorsFrom(int first) {
    if (::close_range(static_cast<unsigned>(first), ~0u, 0) == 0) {
        return;
    }
    const long max = ::sysconf(_SC_OPEN_MAX);
    for (long fd = first; fd < (max > 0 && max < 65536 ? max : 65536); ++fd) {
        ::close(static_cast<int>(fd));
    }
}
