// quillmoor: the desktop viewer of a handheld's screen.
#include <cstdio>
#include <optional>

#include "qtprogram/QtCommandLine.h"
#include "viewer/CommandLine.h"
#include "viewer/DisplayStart.h"
#include "viewer/ProgramHelp.h"
#include "viewer/ViewerApp.h"

int main(int argc, char** argv) {
    if (const int answered = AnswerInfoRequest(argc, argv, kViewerHelp); answered >= 0) {
        return answered;
    }
    // Both before Qt starts: it would abort without a display, and it takes
    // any argument it does not know as the program's.
    ViewerCommandLine commandLine = ReadViewerCommandLine(argc, argv);
    if (!commandLine.problem.empty()) {
        PrintUsageError(kViewerHelp, commandLine.problem.c_str());
        return kExitUsageError;
    }
    if (const std::string missing = MissingDisplayReason(commandLine.display); !missing.empty()) {
        std::fprintf(stderr, "%s: %s\n", kViewerHelp.program, missing.c_str());
        return kExitNoDisplay;
    }
    QtArguments arguments(std::move(commandLine.qtArguments));
    std::optional<CDisplayStartGuard> guard(std::in_place);
    CViewerApp app(arguments.Argc(), arguments.Argv());
    guard.reset();
    return app.Run();
}
