/*
 * Runs the view as a frameless window whose life is tracked by m_bWindowCreated. CreateFullScreen
 * sets the flag once the window is visible, and DestroyFullScreen acts only while it is set, so
 * repeated calls to either do no extra work. A close request, from the keyboard or the window
 * system, arrives in closeEvent, which passes it to the notify target or, without one, calls
 * DestroyFullScreen itself.
 */
#include "viewer/FullScreenViewWnd.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

#include "viewer/Strings.h"
#include "viewer/ViewNotifyTarget.h"

CFullScreenViewWnd::CFullScreenViewWnd(SettingsStore* settings)
    : CMobileViewWnd(settings, true, nullptr) {
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    setWindowTitle(Translated(texts::kFullScreenWindowName));
    setFrameStyle(QFrame::NoFrame);
}

CFullScreenViewWnd::~CFullScreenViewWnd() {
    DestroyFullScreen();
}

bool CFullScreenViewWnd::CreateFullScreen() {
    if (m_bWindowCreated) {
        return true;
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) {
        return false;
    }
    setGeometry(screen->availableGeometry());
    OnCreate();
    show();
    activateWindow();
    raise();
    m_bWindowCreated = isVisible();
    return m_bWindowCreated;
}

void CFullScreenViewWnd::DestroyFullScreen() {
    if (!m_bWindowCreated) {
        return;
    }
    // Cleared before hide() and OnDestroy(), so a nested call returns at the check above.
    m_bWindowCreated = false;
    hide();
    OnDestroy();
}

void CFullScreenViewWnd::closeEvent(QCloseEvent* event) {
    // The window stays; leaving full screen takes it away.
    event->ignore();
    if (CViewNotifyTarget* target = NotifyTarget()) {
        target->LeaveFullScreen();
    } else {
        DestroyFullScreen();
    }
}

void CFullScreenViewWnd::keyPressEvent(QKeyEvent* event) {
    // Where no window manager turns Alt+F4 into a close request, the window does.
    // In keyboard capture Alt+F4 is the device's.
    if (!IsKeyboardCapture() && event->key() == Qt::Key_F4 &&
        (event->modifiers() & Qt::AltModifier)) {
        // close() delivers a close event, so the key takes the same route through closeEvent.
        close();
        return;
    }
    CMobileViewWnd::keyPressEvent(event);
}
