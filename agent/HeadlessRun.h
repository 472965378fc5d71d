// The agent without a window (--headless): one streaming run to the desktop
// of the sync link (mode 1, as when the viewer starts the agent), with its
// status as lines on a stream (standard output), ending when SIGINT or
// SIGTERM arrives or, when it does not keep trying (--no-reconnect), when the
// run ends. Between two connections each line is printed once, so a run
// that keeps failing to connect says so once, not every few seconds.
//
// Threads: RunHeadless runs on the program's main thread and waits there;
// the run's status callback only queues the report (it never waits for the
// main thread), which prints it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "agent/SessionParams.h"

class IDeviceClipboard;

class CFrameSource;
class IDeviceInput;

struct HeadlessOptions {
    int nViewerPort = kViewerPort;
    std::uint32_t nFrameIntervalMs = kFrameIntervalMs;
    // Whether the run connects again (the programs' --reconnect, the default).
    SessionRetry retry;
    // Printed first: which back end runs at what pacing.
    std::string deviceLine;
    // The device's clipboard, started, or null (SessionThread::SetClipboard).
    IDeviceClipboard* pClipboard = nullptr;
};

// The status line of a report (the texts of the agent's window), empty for
// reports the window does not show either.
std::string HeadlessStatusLine(std::uint32_t code, std::int32_t value);

// Runs until a SIGINT/SIGTERM ends it (0); a run that does not keep trying
// also ends when the viewer's connection ends (0) or cannot be made (1). The transport must be
// started (RCStartup). SIGINT and SIGTERM are blocked in the calling thread for the call.
int RunHeadless(CFrameSource& source, IDeviceInput& input, const HeadlessOptions& options,
                std::FILE* out);
