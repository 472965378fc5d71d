// quillmoor's command line. The viewer has no options of its own: it takes
// Qt's (the Qt programs' common options, as QGuiApplication and QApplication
// document them, "-name" or "--name", a value as the next argument or after
// "="), read with QCommandLineParser (qtprogram/QtCommandLine.h), and
// nothing else. Anything else is a usage error, found before Qt starts, so
// it is reported also without a display:
//   unrecognized option '--bogus'
//   option '-platform' requires an argument
//   option '-reverse' doesn't allow an argument
//   unexpected argument 'file'
#pragma once

#include <string>
#include <vector>

// Where Qt is to show the windows, as the command line and the environment
// say.
struct DisplayRequest {
    std::string platform;  // -platform, else $QT_QPA_PLATFORM; empty: Qt's default
    std::string display;   // -display, else $DISPLAY
    std::string wayland;   // $WAYLAND_DISPLAY
};

struct ViewerCommandLine {
    std::string problem;  // empty: the command line is good
    // The arguments for the application object: the program and Qt's
    // options, each "-name" followed by its value, which is how Qt reads them.
    std::vector<std::string> qtArguments;
    DisplayRequest display;
};

// Reads argv[1..argc-1] (argv[0] is the program).
ViewerCommandLine ReadViewerCommandLine(int argc, const char* const* argv);
