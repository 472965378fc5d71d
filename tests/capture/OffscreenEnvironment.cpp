// The process of the offscreen capture tests: one Qt application and the
// transport, with a home of its own.
#include "tests/support/QtTestEnvironment.h"

namespace {

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(
    new test_support::QtTestEnvironment("capture_tests", test_support::kStartTransport));

}  // namespace
