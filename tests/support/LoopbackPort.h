// Loopback TCP ports for tests that listen or connect on 127.0.0.1.
#pragma once

namespace test_support {

// A TCP port on 127.0.0.1 that nothing used a moment ago (bound and released
// again); 0 when none could be had. Another process may take it meanwhile.
int FreeLoopbackPort();

}  // namespace test_support
