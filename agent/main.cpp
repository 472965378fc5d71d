// cevistrel: the agent on the device. Streams the device screen to the viewer
// and replays the viewer's input. "/LAUNCHBYPC" anywhere on the command line
// (the viewer starts it so) connects at once to the desktop of the sync link;
// the run connects again whenever its connection ends, and with
// --no-reconnect the program ends after that run instead. The agent's own
// options are listed in AgentOptions.h and read with QCommandLineParser
// (ui/AgentCommandLine.h); with --headless there is no window and the status
// goes to standard output.
#include <QApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "agent/AgentOptions.h"
#include "agent/AgentStart.h"
#include "agent/HeadlessRun.h"
#include "agent/LaunchSwitch.h"
#include "agent/ProgramHelp.h"
#include "agent/ui/AgentCommandLine.h"
#include "agent/ui/AgentWindow.h"
#include "agent/ui/SingleInstance.h"
#include "core/QuitSignalPipe.h"
#include "platform/device/DeviceBackend.h"
#include "qtprogram/ProgramTranslations.h"
#include "qtprogram/QtCommandLine.h"
#include "session/LinkToken.h"
#include "stream/capture/ScreenFrameSource.h"
#include "transport/Transport.h"

int main(int argc, char** argv) {
    if (const int answered = AnswerInfoRequest(argc, argv, kAgentHelp); answered >= 0) {
        return answered;
    }
    // Before QApplication takes the options it knows out of argv.
    const std::string commandLine = JoinCommandLine(argc, argv);
    // The viewer's token for this run, taken out of the process's visible
    // command line at once.
    LinkToken linkToken;
    const bool bound = HasLaunchSwitch(commandLine) && FindLinkToken(commandLine, &linkToken);
    ScrubLinkToken(argc, argv);
    AgentOptions agentOptions;
    std::vector<std::string> qtArguments;
    DeviceBackendKind requested = DeviceBackendKind::kAutomatic;
    std::string error;
    if (!ReadWindowAgentCommandLine(argc, argv, &agentOptions, &qtArguments, &error) ||
        !ReadBackendOption(agentOptions, &requested, &error)) {
        PrintUsageError(kAgentHelp, error.c_str());
        return kExitUsageError;
    }

    DeviceBackend backend = MakeDeviceBackend(requested, DeviceEnvironment::FromProcess());
    AgentWindowOptions options;
    options.bLaunchedByViewer = HasLaunchSwitch(commandLine);
    options.nFrameIntervalMs = agentOptions.nFrameIntervalMs;
    options.retry = RetryOf(agentOptions);
    options.backendName = DeviceBackendName(backend.kind);
    const std::string deviceLine = DeviceLineText(options).toStdString();
    std::fprintf(stderr, "cevistrel: %s\n", deviceLine.c_str());
    if (!backend.problem.empty()) {
        std::fprintf(stderr, "cevistrel: %s\n", backend.problem.c_str());
    }
    CScreenFrameSource source(std::move(backend.screen));
    if (bound) {
        source.SetLinkToken(linkToken);
    }
    IDeviceInput& input = *backend.input;

    if (agentOptions.bHeadless) {
        HeadlessOptions headless;
        headless.nFrameIntervalMs = agentOptions.nFrameIntervalMs;
        headless.retry = RetryOf(agentOptions);
        headless.deviceLine = deviceLine;
        if (backend.clipboard != nullptr && backend.clipboard->Start()) {
            headless.pClipboard = backend.clipboard.get();
        }
        (void)RCStartup();
        const int result = RunHeadless(source, input, headless, stdout);
        RCCleanup();
        return result;
    }
    // The window goes where the screen is read: on a bare console it draws
    // into the framebuffer itself, on Wayland it is a Wayland client.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        if (backend.kind == DeviceBackendKind::kFramebuffer) {
            qputenv("QT_QPA_PLATFORM", "linuxfb");
        } else if (backend.kind == DeviceBackendKind::kWayland) {
            qputenv("QT_QPA_PLATFORM", "wayland;xcb");
        }
    }

    // Qt's options, each as "-name value", which is how Qt reads them.
    QtArguments applicationArguments(std::move(qtArguments));
    QApplication app(applicationArguments.Argc(), applicationArguments.Argv());
    QCoreApplication::setOrganizationName(QStringLiteral("Norvale"));
    QCoreApplication::setApplicationName(QStringLiteral("Vistrel"));
    // The window ends the program itself (Exit, or the end of a viewer's run);
    // hiding it or closing a dialog must not.
    app.setQuitOnLastWindowClosed(false);
    InstallProgramTranslations(&app, QStringLiteral("cevistrel"));

    // SIGINT and SIGTERM end the agent as Exit does, so that the destructors
    // run (the console's socket goes with the instance); heard from before
    // the socket is made, answered once the event loop runs.
    CQuitSignalPipe quitSignals;
    quitSignals.Install();
    CSingleInstance instance;
    if (instance.ClaimInstance() == CSingleInstance::Claim::kHandedOver) {
        return 0;
    }

    if (backend.clipboard != nullptr && backend.clipboard->Start()) {
        options.pClipboard = backend.clipboard.get();
    }
    CAgentWindow window(source, input, options);
    QObject::connect(&instance, &CSingleInstance::showRequested, &window,
                     &CAgentWindow::ShowAndRaise);
    if (quitSignals.IsInstalled()) {
        auto* notifier = new QSocketNotifier(quitSignals.ReadFd(), QSocketNotifier::Read, &window);
        QObject::connect(notifier, &QSocketNotifier::activated, &window, [&quitSignals, &window] {
            if (quitSignals.TakeSignal() != 0) {
                window.OnCommand(IDM_EXIT);
            }
        });
    }
    window.ShowAndRaise();
    QTimer::singleShot(0, &window, &CAgentWindow::Start);
    return app.exec();
}
