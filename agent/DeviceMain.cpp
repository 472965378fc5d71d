// cevistrel, device build: the agent without Qt and without a window, for
// devices that have no Qt (a framebuffer console, a bare X server, a Wayland
// compositor). It reads the options of AgentOptions.h, and runs what the
// window agent runs with --headless: one streaming run to the desktop of the
// device's link, status lines on standard output. "/LAUNCHBYPC" (the viewer
// starts the agent so) asks for exactly that run, so it changes nothing here.
#include <cstdio>
#include <string>
#include <utility>

#include "agent/AgentOptions.h"
#include "agent/AgentStart.h"
#include "agent/HeadlessRun.h"
#include "agent/LaunchSwitch.h"
#include "agent/ProgramHelp.h"
#include "platform/device/DeviceBackend.h"
#include "session/LinkToken.h"
#include "stream/capture/ScreenFrameSource.h"
#include "transport/Transport.h"

int main(int argc, char** argv) {
    if (const int answered = AnswerInfoRequest(argc, argv, kDeviceAgentHelp); answered >= 0) {
        return answered;
    }
    // The viewer's token for this run, taken out of the process's visible
    // command line at once.
    const std::string commandLine = JoinCommandLine(argc, argv);
    LinkToken linkToken;
    const bool bound = HasLaunchSwitch(commandLine) && FindLinkToken(commandLine, &linkToken);
    ScrubLinkToken(argc, argv);
    AgentOptions options;
    DeviceBackendKind requested = DeviceBackendKind::kAutomatic;
    std::string error;
    if (!ParseAgentOptions(argc, argv, &options, &error) ||
        !ReadBackendOption(options, &requested, &error)) {
        PrintUsageError(kDeviceAgentHelp, error.c_str());
        return kExitUsageError;
    }

    DeviceBackend backend = MakeDeviceBackend(requested, DeviceEnvironment::FromProcess());
    HeadlessOptions headless;
    headless.nFrameIntervalMs = options.nFrameIntervalMs;
    headless.retry = RetryOf(options);
    headless.deviceLine = DeviceLine(DeviceBackendName(backend.kind), options.nFrameIntervalMs);
    std::fprintf(stderr, "cevistrel: %s\n", headless.deviceLine.c_str());
    if (!backend.problem.empty()) {
        std::fprintf(stderr, "cevistrel: %s\n", backend.problem.c_str());
    }
    if (backend.clipboard != nullptr && backend.clipboard->Start()) {
        headless.pClipboard = backend.clipboard.get();
    }
    CScreenFrameSource source(std::move(backend.screen));
    if (bound) {
        source.SetLinkToken(linkToken);
    }
    (void)RCStartup();
    const int result = RunHeadless(source, *backend.input, headless, stdout);
    RCCleanup();
    return result;
}
