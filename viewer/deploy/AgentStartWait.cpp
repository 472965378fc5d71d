/*
 * Keeps at most one wait thread: a thread that has been started but not joined still counts as
 * running, even when its work is over, so Join must come before the next Start, which otherwise
 * returns false.
 */
#include "viewer/deploy/AgentStartWait.h"

#include <system_error>
#include <utility>

#include "viewer/deploy/DeviceDeployment.h"

CAgentStartWait::~CAgentStartWait() {
    Cancel();
    Join();
}

bool CAgentStartWait::Start(CRapiLink& link, DoneProc done) {
    if (IsRunning()) {
        return false;
    }
    m_bCancel.store(false);
    try {
        m_thread = std::thread([this, &link, done = std::move(done)] {
            const bool started = StartInstalledAgent(link, &m_bCancel);
            if (done) {
                done(started);
            }
        });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void CAgentStartWait::Join() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
}
