/*
 * Shows a tray icon and turns its activations into events posted to one window. Add picks the
 * target and wires the icon's signal to HandleActivated, which translates the reason into a
 * pointer message. Delete drops the icon but keeps the target.
 */
#include "agent/ui/TrayIcon.h"

#include <QCoreApplication>
#include <QWidget>

#include "agent/ui/AgentArt.h"
#include "agent/ui/AgentEvents.h"

CTrayIcon::~CTrayIcon() {
    Delete();
}

bool CTrayIcon::Add(QWidget* window) {
    Delete();
    // Stored before the tray check, so HandleActivated can still post when no icon exists. The
    // pointer is not owned.
    m_window = window;
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        return false;
    }
    m_icon = std::make_unique<QSystemTrayIcon>(QIcon(ArtPixmap(IDI_PROGRAM, QSize(16, 16))));
    m_icon->setToolTip(QString());
    connect(m_icon.get(), &QSystemTrayIcon::activated, this, &CTrayIcon::HandleActivated);
    m_icon->show();
    return true;
}

void CTrayIcon::Delete() {
    if (m_icon != nullptr) {
        m_icon->hide();
        m_icon.reset();
    }
}

void CTrayIcon::HandleActivated(QSystemTrayIcon::ActivationReason reason) {
    if (m_window == nullptr) {
        return;
    }
    std::uint32_t pointerMessage = 0;
    switch (reason) {
        case QSystemTrayIcon::Trigger:
            pointerMessage = kTrayLeftButtonUp;
            break;
        case QSystemTrayIcon::DoubleClick:
            pointerMessage = 0x0203;  // left-button double-click
            break;
        case QSystemTrayIcon::Context:
            pointerMessage = 0x0205;  // right-button release
            break;
        case QSystemTrayIcon::MiddleClick:
            pointerMessage = 0x0208;  // middle-button release
            break;
        default:
            return;
    }
    // Posting hands the event to Qt, which deletes it after delivery; the window handles it later
    // from its event loop, not inside this call.
    QCoreApplication::postEvent(m_window, new CTrayNotifyEvent(pointerMessage));
}
