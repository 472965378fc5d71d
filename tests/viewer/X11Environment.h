// The X server of the X11 viewer tests: an Xvfb of the test's own (1024 x 768
// at depth 24, display number chosen by the server), started before the
// first test with a home of its own, and the Qt application on it.
#pragma once

#include <QString>

namespace viewertest {

// ":N" of the running Xvfb.
QString XDisplayName();
// The home folder the environment made.
QString EnvironmentHome();

}  // namespace viewertest
