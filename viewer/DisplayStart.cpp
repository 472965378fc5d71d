#include "viewer/DisplayStart.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <QByteArray>
#include <QString>

#include "viewer/ProgramHelp.h"
#include "viewer/Strings.h"

namespace {

// Qt's lines on the way to that failure: the plugin that could not connect
// or load, before the fatal message itself.
bool IsPlatformStartLine(const QMessageLogContext& context) {
    const char* category = context.category ? context.category : "";
    return std::strcmp(category, "qt.qpa.plugin") == 0 ||
           std::strcmp(category, "qt.qpa.xcb") == 0 || std::strcmp(category, "qt.qpa.wayland") == 0;
}

void DuringStart(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtFatalMsg) {
        // Only the window system's start can fail fatally in the application
        // object's construction.
        const QByteArray display = qgetenv("DISPLAY");
        const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
        std::fprintf(stderr, "%s: %s (platform %s, display %s)\n", kViewerHelp.program,
                     texts::kDisplayFailed, platform.isEmpty() ? "default" : platform.constData(),
                     display.isEmpty() ? "not set" : display.constData());
        std::fflush(stderr);
        std::_Exit(kExitNoDisplay);
    }
    if (IsPlatformStartLine(context)) {
        return;
    }
    const QByteArray line = qFormatLogMessage(type, context, message).toLocal8Bit();
    std::fprintf(stderr, "%s\n", line.constData());
}

}  // namespace

std::string MissingDisplayReason(const DisplayRequest& request) {
    const bool byDefault = request.platform.empty();
    if (!byDefault && request.platform != "xcb") {
        // Another window system (offscreen, wayland, a list...): Qt decides.
        return {};
    }
    if (!request.display.empty() || (byDefault && !request.wayland.empty())) {
        return {};
    }
    return texts::kNoDisplay;
}

CDisplayStartGuard::CDisplayStartGuard() : m_previous(qInstallMessageHandler(&DuringStart)) {}

CDisplayStartGuard::~CDisplayStartGuard() {
    qInstallMessageHandler(m_previous);
}
