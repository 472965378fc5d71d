/*
 * Sets up the view's sunken frame, then has OnCreate make and place the page, which the destructor
 * removes again through OnDestroy.
 */
#include "viewer/MainViewWnd.h"

#include "viewer/ResourceIds.h"

namespace {
constexpr int kClientEdgeWidth = 2;
}

CMainViewWnd::CMainViewWnd(SettingsStore* settings, QWidget* parent)
    : CMobileViewWnd(settings, false, parent) {
    setObjectName(QStringLiteral("view%1").arg(AFX_IDW_PANE_FIRST));
    setFrameStyle(QFrame::Panel | QFrame::Sunken);
    setLineWidth(kClientEdgeWidth);
    OnCreate();
}

CMainViewWnd::~CMainViewWnd() {
    OnDestroy();
}
