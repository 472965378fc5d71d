// The tests' bounded wait for a condition.
#pragma once

#include <chrono>
#include <functional>

namespace test_support {

// Upper bound of a wait in the tests; generous for sanitizer builds.
inline constexpr std::chrono::milliseconds kWait{10000};

// Tests pred every step until it holds (true) or timeout has passed (false).
// pred runs on the calling thread.
bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout = kWait,
               std::chrono::milliseconds step = std::chrono::milliseconds(5));

}  // namespace test_support
