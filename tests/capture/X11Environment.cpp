// The process of the screenshot tests: an Xvfb of the test's own (1024 x 768
// at depth 24), the Qt application on it and the transport, with a home of
// its own.
#include "tests/support/QtTestEnvironment.h"

namespace {

const auto* const g_environment =
    ::testing::AddGlobalTestEnvironment(new test_support::QtTestEnvironment(
        "capture_x11_tests", test_support::kOwnXServer | test_support::kStartTransport));

}  // namespace
