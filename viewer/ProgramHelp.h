// What quillmoor --help says (core/ProgramInfo.h prints it).
#pragma once

#include "core/ProgramInfo.h"

// Adjacent literals are joined as they stand, so each line of text needs its own \n. The port and
// the exit codes are plain text here and have to be changed by hand along with the code.
inline constexpr ProgramHelp kViewerHelp = {
    "quillmoor",
    "quillmoor [QT-OPTION]...\n",
    "The Vistrel viewer: listens on TCP port 15532 for a device's agent and shows\n"
    "the device's live screen; forwards pointer and key input, writes snapshots\n"
    "and animated GIFs, and installs or starts the agent on a linked device.\n",
    "  QT-OPTION        Qt's own options, for instance -platform or -display\n",
    "\n"
    "Exit status: 0 done, 1 failure (no display to show the window on, among\n"
    "others), 2 usage error (an argument that is none of Qt's options).\n",
};
