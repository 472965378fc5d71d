/*
 * Polls against a steady-clock deadline; the condition is tested before the time, so it runs at
 * least once even with a zero timeout.
 */
#include "tests/support/WaitUntil.h"

#include <thread>

namespace test_support {

bool WaitUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout,
               std::chrono::milliseconds step) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(step);
    }
    return true;
}

}  // namespace test_support
