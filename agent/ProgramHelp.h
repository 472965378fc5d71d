// What cevistrel --help says (core/ProgramInfo.h prints it). The options are
// those of AgentOptions.h and LaunchSwitch.h.
#pragma once

#include "core/ProgramInfo.h"

inline constexpr ProgramHelp kAgentHelp = {
    "cevistrel",
    "cevistrel [OPTION]... [/LAUNCHBYPC] [QT-OPTION]...\n",
    "The Vistrel agent on the device: streams the device's screen to the Vistrel\n"
    "viewer and replays the viewer's pointer and key input. Without /LAUNCHBYPC\n"
    "it asks for the viewer's address.\n",
    "      --backend=NAME   the device back end: x11 (the X display $DISPLAY),\n"
    "                       wayland or fb (the framebuffer and uinput); chosen\n"
    "                       from the environment when not given\n"
    "      --interval=MS    the least time between two captures that sent a\n"
    "                       screen, 1 to 60000 (default 200)\n"
    "      --headless       no window: status lines on standard output\n"
    "  /LAUNCHBYPC          connect at once to the desktop of the device's link\n"
    "                       (the viewer starts the agent so) and end after that run\n"
    "  QT-OPTION            Qt's own options, for instance -platform or -display\n",
};
