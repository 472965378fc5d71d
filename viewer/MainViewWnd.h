// The main view: the frame's central window, black, with a sunken edge and
// the arrow cursor. Its window contents (the page) exist from construction.
#pragma once

#include "viewer/MobileViewWnd.h"

class CMainViewWnd : public CMobileViewWnd {
    Q_OBJECT
public:
    CMainViewWnd(SettingsStore* settings, QWidget* parent);
    ~CMainViewWnd() override;
};
