// The process of the live tests: one Qt application (the offscreen platform
// from the test's environment) and the transport, with a home of its own.
#include "tests/support/QtTestEnvironment.h"

namespace {

test_support::QtEnvironmentOptions Options() {
    test_support::QtEnvironmentOptions options;
    options.programName = "live_tests";
    options.startTransport = true;
    return options;
}

const auto* const g_environment =
    ::testing::AddGlobalTestEnvironment(new test_support::QtTestEnvironment(Options()));

}  // namespace
