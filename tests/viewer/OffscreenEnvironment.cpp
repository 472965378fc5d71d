// The application of the offscreen viewer tests: one CViewerApp for the whole
// process (the program's own application class, so that its start-up and
// exit can be driven too), made before the first test with a home of its own.
#include "tests/support/QtTestEnvironment.h"
#include "viewer/ViewerApp.h"

namespace {

test_support::QtEnvironmentOptions Options() {
    test_support::QtEnvironmentOptions options;
    options.programName = "viewer_tests";
    options.makeApplication = [](int& argc, char** argv) -> std::unique_ptr<QApplication> {
        return std::make_unique<CViewerApp>(argc, argv);
    };
    return options;
}

const auto* const g_environment =
    ::testing::AddGlobalTestEnvironment(new test_support::QtTestEnvironment(Options()));

}  // namespace
