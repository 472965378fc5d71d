// cevistrel: the agent on the device. Streams the device screen to the viewer
// and replays the viewer's input. "/LAUNCHBYPC" anywhere on the command line
// (the viewer starts it so) connects at once to the desktop of the sync link
// and ends the program after that run.
#include <QApplication>
#include <QTimer>
#include <string>
#include <utility>

#include "agent/LaunchSwitch.h"
#include "agent/ui/AgentStrings.h"
#include "agent/ui/AgentWindow.h"
#include "agent/ui/SingleInstance.h"
#include "platform/device/DeviceBackend.h"
#include "session/capture/ScreenFrameSource.h"

int main(int argc, char** argv) {
    // Before QApplication takes the options it knows out of argv.
    const std::string commandLine = JoinCommandLine(argc, argv);

    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Norvale"));
    QCoreApplication::setApplicationName(QStringLiteral("Vistrel"));
    // The window ends the program itself (Exit, or the end of a viewer's run);
    // hiding it or closing a dialog must not.
    app.setQuitOnLastWindowClosed(false);

    const QString display = qEnvironmentVariable("DISPLAY");
    CSingleInstance instance(CSingleInstance::ServerName(AgentString(IDS_APP_TITLE), display));
    if (instance.ClaimInstance() == CSingleInstance::Claim::kHandedOver) {
        return 0;
    }

    DeviceBackend backend =
        MakeDeviceBackend(DeviceBackendKind::kAutomatic, DeviceEnvironment::FromProcess());
    CScreenFrameSource source(std::move(backend.screen));
    IDeviceInput& input = *backend.input;

    AgentWindowOptions options;
    options.bLaunchedByViewer = HasLaunchSwitch(commandLine);
    CAgentWindow window(source, input, options);
    QObject::connect(&instance, &CSingleInstance::showRequested, &window,
                     &CAgentWindow::ShowAndRaise);
    window.ShowAndRaise();
    QTimer::singleShot(0, &window, &CAgentWindow::Start);
    return app.exec();
}
