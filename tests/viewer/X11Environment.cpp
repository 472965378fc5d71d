// The X server of the X11 viewer tests: an Xvfb of the test's own (1024 x 768
// at depth 24), started before the first test with a home of its own, and the
// Qt application on it.
#include "tests/support/QtTestEnvironment.h"

namespace {

test_support::QtEnvironmentOptions Options() {
    test_support::QtEnvironmentOptions options;
    options.programName = "viewer_x11_tests";
    options.ownXServer = true;
    return options;
}

const auto* const g_environment =
    ::testing::AddGlobalTestEnvironment(new test_support::QtTestEnvironment(Options()));

}  // namespace
