// The Qt side of the agent tests: one application object for the process
// (the offscreen platform, from QT_QPA_PLATFORM), event processing with a
// bound, and answering the modal dialogs a step opens.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>

#include "tests/support/QtEvents.h"

namespace agent_test {

// Creates the application object once; later calls return it.
QApplication* EnsureApplication();

using test_support::ProcessFor;
using test_support::ProcessUntil;

// While alive, answers every modal dialog that opens: answer(dialog) runs
// inside the dialog's own event loop and should end it; a dialog still open
// 5 s after its answer is rejected, so a test never hangs. Counts the dialogs.
class DialogAnswerer {
public:
    explicit DialogAnswerer(std::function<void(QDialog*)> answer);
    ~DialogAnswerer();
    int Answered() const { return m_nAnswered; }

private:
    std::function<void(QDialog*)> m_answer;
    QTimer m_timer;
    QPointer<QDialog> m_last;
    std::chrono::steady_clock::time_point m_answeredAt;
    int m_nAnswered = 0;
};

}  // namespace agent_test
