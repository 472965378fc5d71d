// The viewer without a display: instead of Qt's abort after a long message
// ("... Reinstalling the application may fix this problem"), one line on
// stderr and exit status 1.
#pragma once

#include <string>

#include <QtGlobal>

#include "viewer/CommandLine.h"

// The exit status when no window can be shown.
inline constexpr int kExitNoDisplay = 1;

// Why request names no display Qt could open, found before Qt starts (Qt's
// default platform or xcb without $DISPLAY, and the default without
// $WAYLAND_DISPLAY either); empty when there may be one.
std::string MissingDisplayReason(const DisplayRequest& request);

// While it lives, Qt's failure to start its window system ends the process
// with the line "<program>: <kDisplayFailed> (...)" and kExitNoDisplay.
// The messages of Qt's platform plugins meanwhile (qt.qpa.plugin, .xcb,
// .wayland), which lead up to that failure, are left out; every other
// message goes to stderr as Qt would write it. Made just before the application object
// and dropped right after its construction, on the thread that makes it.
class CDisplayStartGuard {
public:
    CDisplayStartGuard();
    ~CDisplayStartGuard();
    CDisplayStartGuard(const CDisplayStartGuard&) = delete;
    CDisplayStartGuard& operator=(const CDisplayStartGuard&) = delete;

private:
    QtMessageHandler m_previous;
};
