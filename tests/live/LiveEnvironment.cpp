// The process of the live tests: one Qt application (the offscreen platform
// from the test's environment) and the transport, with a home of its own.
#include "tests/support/QtTestEnvironment.h"

namespace {

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(
    new test_support::QtTestEnvironment("live_tests", test_support::kStartTransport));

}  // namespace
