#include "core/WorkerThread.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <exception>

namespace {

// The lowest normal priority: two nice steps below the creator's.
void LowerOwnPriority() {
    const auto tid = static_cast<id_t>(syscall(SYS_gettid));
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, tid);
    if (nice == -1 && errno != 0) {
        return;
    }
    setpriority(PRIO_PROCESS, tid, nice + 2);
}

}  // namespace

CWorkerThread::~CWorkerThread() {
    Stop();
}

int CWorkerThread::Start() {
    if (m_thread.joinable()) {
        return 0;
    }
    m_bStopRequested.store(false, std::memory_order_release);
    try {
        m_thread = std::thread([this] {
            LowerOwnPriority();
            Run();
        });
    } catch (const std::exception&) {
        // Not reported: no thread is held, as if Start had not been called.
    }
    return 0;
}

void CWorkerThread::RequestStop() {
    {
        // Under the lock, so a waiter cannot miss it between its test and its wait.
        std::lock_guard<std::mutex> guard(m_stopLock);
        m_bStopRequested.store(true, std::memory_order_release);
    }
    m_stopArrived.notify_all();
}

bool CWorkerThread::WaitForStopRequest(std::uint32_t timeoutMs) {
    std::unique_lock<std::mutex> guard(m_stopLock);
    return m_stopArrived.wait_for(guard, std::chrono::milliseconds(timeoutMs),
                                  [this] { return StopRequested(); });
}

int CWorkerThread::Stop() {
    if (!m_thread.joinable()) {
        return 0;
    }
    RequestStop();
    m_thread.join();
    return 0;
}
