/*
 * Steps the zoom factor within its limits and switches the fit mode, which every zoom command
 * ends.
 */
#include "viewer/ViewState.h"

bool ViewState::ZoomIn() {
    const bool wasFit = m_bFitToWindow;
    m_bFitToWindow = false;
    if (m_nZoom >= kMaxZoom) {
        // The factor stays at the limit, but leaving Fit to Window still counts as a change.
        return wasFit;
    }
    ++m_nZoom;
    return true;
}

bool ViewState::ZoomOut() {
    const bool wasFit = m_bFitToWindow;
    m_bFitToWindow = false;
    if (m_nZoom <= kMinZoom) {
        return wasFit;
    }
    --m_nZoom;
    return true;
}

void ViewState::OriginalSize() {
    m_bFitToWindow = false;
    m_nZoom = 1;
}

bool ViewState::SetFitToWindow(bool fit) {
    if (m_bFitToWindow == fit) {
        return false;
    }
    m_bFitToWindow = fit;
    return true;
}
