#include "agent/HeadlessRun.h"

#include <signal.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>

#include "agent/SessionThread.h"

namespace {

// The reports of the run, handed from its threads to the waiting main thread.
struct ReportQueue {
    std::mutex lock;
    std::condition_variable arrived;
    std::deque<std::pair<std::uint32_t, std::int32_t>> reports;
};

void QueueReport(void* user, std::uint32_t message, std::uint32_t code, std::int32_t value) {
    auto* queue = static_cast<ReportQueue*>(user);
    if (message != WM_SESSION_STATUS) {
        return;
    }
    {
        std::lock_guard<std::mutex> guard(queue->lock);
        queue->reports.emplace_back(code, value);
    }
    queue->arrived.notify_one();
}

// Blocks SIGINT and SIGTERM in this thread (and the threads it starts) for
// its lifetime, so they can be taken with sigtimedwait.
class BlockedStopSignals {
public:
    BlockedStopSignals() {
        sigemptyset(&m_set);
        sigaddset(&m_set, SIGINT);
        sigaddset(&m_set, SIGTERM);
        pthread_sigmask(SIG_BLOCK, &m_set, &m_old);
    }
    ~BlockedStopSignals() { pthread_sigmask(SIG_SETMASK, &m_old, nullptr); }
    BlockedStopSignals(const BlockedStopSignals&) = delete;
    BlockedStopSignals& operator=(const BlockedStopSignals&) = delete;

    bool Pending() const {
        const timespec zero{0, 0};
        return sigtimedwait(&m_set, nullptr, &zero) > 0;
    }

private:
    sigset_t m_set;
    sigset_t m_old;
};

}  // namespace

std::string HeadlessStatusLine(std::uint32_t code, std::int32_t value) {
    switch (code) {
        case kStatusConnected:
            return "Connection established.";
        case kStatusClosed:
            return "Disconnected with viewer.";
        case kStatusConnectFailed:
            return "Failed to connect to the viewer. (" + std::to_string(value) + ")";
        case kStatusWaiting:
            return "Waiting for the viewer...";
        default:
            return {};
    }
}

int RunHeadless(CFrameSource& source, IDeviceInput& input, const HeadlessOptions& options,
                std::FILE* out) {
    BlockedStopSignals signals;
    ReportQueue queue;
    CSessionThread session(source, input, options.nViewerPort, options.nFrameIntervalMs,
                           options.retry);
    session.SetClipboard(options.pClipboard);
    SessionParams params;
    params.pfnStatus = &QueueReport;
    params.pStatusUser = &queue;
    params.nConnectionMode = kModeSyncLink;
    if (!options.deviceLine.empty()) {
        std::fprintf(out, "%s\n", options.deviceLine.c_str());
    }
    std::fprintf(out, "Connecting viewer...\n");
    std::fflush(out);
    session.StartRun(params);

    int result = 0;
    bool done = false;
    // What was said since the last connection was made: a run that keeps
    // failing says each line once, not at every attempt.
    std::set<std::string> said;
    while (!done) {
        std::unique_lock<std::mutex> guard(queue.lock);
        queue.arrived.wait_for(guard, std::chrono::milliseconds(100),
                               [&queue] { return !queue.reports.empty(); });
        while (!queue.reports.empty()) {
            const auto [code, value] = queue.reports.front();
            queue.reports.pop_front();
            const std::string line = HeadlessStatusLine(code, value);
            if (code == kStatusConnected) {
                said.clear();
            }
            if (!line.empty() && said.insert(line).second) {
                std::fprintf(out, "%s\n", line.c_str());
                std::fflush(out);
            }
            if (!options.retry.bEnabled &&
                (code == kStatusClosed || code == kStatusConnectFailed)) {
                result = code == kStatusConnectFailed ? 1 : 0;
                done = true;
            }
        }
        guard.unlock();
        if (signals.Pending()) {
            done = true;
        }
    }
    session.EndRun();
    return result;
}
