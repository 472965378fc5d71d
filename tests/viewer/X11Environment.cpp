// The X server of the X11 viewer tests: an Xvfb of the test's own (1024 x 768
// at depth 24), started before the first test with a home of its own, and the
// Qt application on it.
#include "tests/support/QtTestEnvironment.h"

namespace {

const auto* const g_environment = ::testing::AddGlobalTestEnvironment(
    new test_support::QtTestEnvironment("viewer_x11_tests", test_support::kOwnXServer));

}  // namespace
