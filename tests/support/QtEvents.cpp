/*
 * Runs the Qt event loop in short slices so that a test can wait for a condition or a fixed time.
 */
#include "tests/support/QtEvents.h"

#include <thread>

#include <QCoreApplication>

namespace test_support {

bool ProcessUntil(const std::function<bool()>& pred, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Events are handled before the first look at pred, so even a zero timeout gets one round.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (pred()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= end) {
            return pred();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void ProcessFor(std::chrono::milliseconds duration) {
    ProcessUntil([] { return false; }, duration);
}

}  // namespace test_support
