// The process of the offscreen capture tests: one Qt application and the
// transport, with a home of its own.
#include "tests/support/QtTestEnvironment.h"

namespace {

test_support::QtEnvironmentOptions Options() {
    test_support::QtEnvironmentOptions options;
    options.programName = "capture_tests";
    options.startTransport = true;
    return options;
}

const auto* const g_environment =
    ::testing::AddGlobalTestEnvironment(new test_support::QtTestEnvironment(Options()));

}  // namespace
