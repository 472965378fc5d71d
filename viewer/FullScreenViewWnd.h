// The full-screen view: a borderless top-level window named "Vistrel
// FullScreen Window" over the desktop's work area, standing in for the frame
// while full screen is on. The object lives as long as the frame; its window
// exists from CreateFullScreen to DestroyFullScreen. A close request for the
// window (Alt+F4, the window manager's close) leaves full screen through the
// notify target.
#pragma once

#include "viewer/MobileViewWnd.h"

class CFullScreenViewWnd : public CMobileViewWnd {
    Q_OBJECT
public:
    explicit CFullScreenViewWnd(SettingsStore* settings);
    ~CFullScreenViewWnd() override;

    // Makes the window over the work area of the primary screen, with its
    // page, and shows it. Returns whether it exists.
    bool CreateFullScreen();
    // Hides the window and drops its page.
    void DestroyFullScreen();
    bool IsWindowCreated() const { return m_bWindowCreated; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool m_bWindowCreated = false;
};
