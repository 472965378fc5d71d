// quillmoor's command line. The viewer has no options of its own: it takes
// Qt's (the Qt programs' common options, as QGuiApplication and QApplication
// document them, with one or two leading dashes, a value as the next
// argument or after "=") and nothing else. Anything else is a usage error,
// found before Qt starts, so it is reported also without a display.
#pragma once

#include <string>

// Which Qt option argument names, and whether it takes a value; an argument
// Qt does not know gives kUnknown.
enum class QtOption { kUnknown, kFlag, kWithValue };
QtOption FindQtOption(const std::string& argument);

// The problem with argv (argv[0] is the program and is not looked at), or
// empty when every argument is one of Qt's options with its value:
// "unrecognized option '--bogus'", "option '-platform' needs a value",
// "unexpected argument 'file'".
std::string CommandLineProblem(int argc, char* const* argv);

// Where Qt is to show the windows, as argv and the environment say.
struct DisplayRequest {
    std::string platform;  // -platform, else $QT_QPA_PLATFORM; empty: Qt's default
    std::string display;   // -display, else $DISPLAY
    std::string wayland;   // $WAYLAND_DISPLAY
};
DisplayRequest FindDisplayRequest(int argc, char* const* argv);
