// Event processing with a bound, for Qt tests.
#pragma once

#include <chrono>
#include <functional>

namespace test_support {

// Processes the thread's events until pred holds (true) or timeout passes
// (false, after one more look at pred).
bool ProcessUntil(const std::function<bool()>& pred,
                  std::chrono::milliseconds timeout = std::chrono::milliseconds(10000));
// Processes the thread's events for the given time.
void ProcessFor(std::chrono::milliseconds duration);

}  // namespace test_support
