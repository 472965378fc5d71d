/*
 * Provides the process's QApplication and a 10 ms timer that looks for the active modal dialog and
 * answers it from within that dialog's blocking event loop. The application must exist before a
 * DialogAnswerer starts its timer.
 */
#include "QtTestSupport.h"

#include <thread>

namespace agent_test {

QApplication* EnsureApplication() {
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        return app;
    }
    // QApplication keeps referring to argc and argv, so they must outlive it.
    static int argc = 1;
    static char name[] = "agent_ui_test";
    static char* argv[] = {name, nullptr};
    // Lives for the rest of the process, as in a program.
    auto* app = new QApplication(argc, argv);
    app->setQuitOnLastWindowClosed(false);
    return app;
}

DialogAnswerer::DialogAnswerer(std::function<void(QDialog*)> answer) : m_answer(std::move(answer)) {
    m_timer.setInterval(10);
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr) {
            return;
        }
        // Later ticks find the same dialog; without this check it would be answered again.
        if (dialog == m_last) {
            if (std::chrono::steady_clock::now() - m_answeredAt > std::chrono::seconds(5)) {
                dialog->reject();
            }
            return;
        }
        m_last = dialog;
        m_answeredAt = std::chrono::steady_clock::now();
        ++m_nAnswered;
        m_answer(dialog);
    });
    m_timer.start();
}

DialogAnswerer::~DialogAnswerer() {
    m_timer.stop();
}

}  // namespace agent_test
