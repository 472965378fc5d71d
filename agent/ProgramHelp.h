// What cevistrel --help says (core/ProgramInfo.h prints it).
#pragma once

#include "core/ProgramInfo.h"

inline constexpr ProgramHelp kAgentHelp = {
    "cevistrel",
    "cevistrel [/LAUNCHBYPC] [QT-OPTION]...\n",
    "The Vistrel agent on the device: streams the device's screen (the X display\n"
    "$DISPLAY) to the Vistrel viewer and replays the viewer's pointer and key\n"
    "input. Without an option it asks for the viewer's address.\n",
    "  /LAUNCHBYPC      connect at once to the desktop of the device's link\n"
    "                   (the viewer starts the agent so) and end after that run\n"
    "  QT-OPTION        Qt's own options, for instance -platform or -display\n",
};
