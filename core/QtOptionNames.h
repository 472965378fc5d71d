// The options every Qt program takes itself (QGuiApplication, QApplication
// and the X11 ones), as names and whether each takes a value. The Qt
// programs declare them beside their own options, so that their option
// reader refuses only what neither knows; the agent's build without Qt
// accepts them too (and ignores them), so that one start command suits both
// builds. Data only: nothing here needs Qt.
#pragma once

struct QtOptionName {
    const char* name;  // without the leading dash
    bool takesValue;
};

inline constexpr QtOptionName kQtOptionNames[] = {
    {"platform", true},      {"platformpluginpath", true},
    {"platformtheme", true}, {"plugin", true},
    {"qmljsdebugger", true}, {"qwindowgeometry", true},
    {"qwindowicon", true},   {"qwindowtitle", true},
    {"session", true},       {"display", true},
    {"geometry", true},      {"style", true},
    {"stylesheet", true},    {"fontengine", true},
    {"title", true},         {"visual", true},
    {"ncols", true},         {"name", true},
    {"reverse", false},      {"widgetcount", false},
    {"nograb", false},       {"dograb", false},
    {"sync", false},         {"cmap", false},
};
