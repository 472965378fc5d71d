// What cevistrel --help says (core/ProgramInfo.h prints it). The options are
// those of AgentOptions.h and LaunchSwitch.h.
#pragma once

#include "core/ProgramInfo.h"

// Main hands this text to AnswerInfoRequest before it does anything else, and to PrintUsageError
// when the options cannot be read. The numbers in it are typed by hand and must follow the
// constants of SessionParams.h: 200 is kFrameIntervalMs, 0.5 s is kRetryFirstDelayMs (500) and 5 s
// is kRetryMaxDelayMs (5000). Neighbouring literals merge into one string, so only the commas part
// the four fields, and each line needs its own newline. The default of 200 ms holds until the
// viewer answers the rectangle offer; from then on the session thread uses a 16 ms floor, while an
// interval other than 200 stays as given.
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
    "      --reconnect      connect again whenever the connection ends or cannot\n"
    "                       be made, every 0.5 s at first, then at most every 5 s,\n"
    "                       until stopped (Tools > Exit or Disconnect, SIGTERM or\n"
    "                       SIGINT with --headless); the default\n"
    "      --no-reconnect   one connection: the run ends with it\n"
    "  /LAUNCHBYPC          connect at once to the desktop of the device's link\n"
    "                       (the viewer starts the agent so); with --no-reconnect\n"
    "                       the agent ends after that run\n"
    "  QT-OPTION            Qt's own options, for instance -platform or -display\n",
};

// What the device build of the agent (no Qt, no window) says: the same
// options, always the run of --headless.
inline constexpr ProgramHelp kDeviceAgentHelp = {
    "cevistrel",
    "cevistrel [OPTION]... [/LAUNCHBYPC]\n",
    "The Vistrel agent on the device, device build (no window, no Qt): streams the\n"
    "device's screen to the Vistrel viewer of the device's link (this device's\n"
    "localhost:15532, which the link forwards to the viewer) and replays the\n"
    "viewer's pointer and key input. Its status goes to standard output; when\n"
    "the connection ends or cannot be made it connects again (SIGTERM or SIGINT\n"
    "end it).\n",
    "      --backend=NAME   the device back end: x11 (the X display $DISPLAY),\n"
    "                       wayland ($WAYLAND_DISPLAY) or fb (the framebuffer\n"
    "                       and uinput); chosen from the environment when not\n"
    "                       given\n"
    "      --interval=MS    the least time between two captures that sent a\n"
    "                       screen, 1 to 60000 (default 200)\n"
    "      --headless       accepted; this build never has a window\n"
    "      --reconnect      connect again whenever the connection ends or cannot\n"
    "                       be made, every 0.5 s at first, then at most every 5 s,\n"
    "                       until SIGTERM or SIGINT; the default\n"
    "      --no-reconnect   one connection: the agent ends with it\n"
    "  /LAUNCHBYPC          accepted (the viewer starts the agent so); this build\n"
    "                       always connects to the desktop of the device's link\n",
};
