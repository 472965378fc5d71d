// The application of the offscreen viewer tests: one CViewerApp for the whole
// process (the program's own application class, so that its start-up and
// exit can be driven too), made before the first test with a home of its own.
#include "tests/support/QtTestEnvironment.h"
#include "viewer/ViewerApp.h"

namespace {

const auto* const g_environment =
    ::testing::AddGlobalTestEnvironment(new test_support::QtTestEnvironment(
        "viewer_tests", test_support::kOffscreen, [](int& argc, char** argv) {
            return std::unique_ptr<QApplication>(new CViewerApp(argc, argv));
        }));

}  // namespace
