// The agent's icon in the device's notification area. Where the device has no
// tray the icon is simply absent; the window works without it.
//
// Every activation is posted to the window as WM_TRAY_NOTIFY with the pointer
// message it stands for; a click (Qt's trigger, delivered on the button's
// release) is the left-button release 0x0202.
#pragma once

#include <QObject>
#include <QSystemTrayIcon>
#include <memory>

class QWidget;

class CTrayIcon : public QObject {
    Q_OBJECT
public:
    // Identifier of the icon (one per window).
    static constexpr int kIconId = 100;

    CTrayIcon() = default;
    ~CTrayIcon() override;

    // Shows icon 101 at 16 x 16 with an empty tip for window; false when the
    // device has no tray. Replaces an icon added before.
    bool Add(QWidget* window);

    // Removes the icon. Nothing when none is shown.
    void Delete();

    bool IsShown() const { return m_icon != nullptr; }

public slots:
    // What the tray reports on the icon, passed on to the window.
    void HandleActivated(QSystemTrayIcon::ActivationReason reason);

private:
    QWidget* m_window = nullptr;
    std::unique_ptr<QSystemTrayIcon> m_icon;
};
