// The process of the screenshot tests: an Xvfb of the test's own (1024 x 768
// at depth 24), the Qt application on it and the transport, with a home of
// its own.
#include "tests/support/QtTestEnvironment.h"

namespace {

test_support::QtEnvironmentOptions Options() {
    test_support::QtEnvironmentOptions options;
    options.programName = "capture_x11_tests";
    options.ownXServer = true;
    options.startTransport = true;
    return options;
}

const auto* const g_environment =
    ::testing::AddGlobalTestEnvironment(new test_support::QtTestEnvironment(Options()));

}  // namespace
