#include "viewer/ViewState.h"

bool ViewState::ZoomIn() {
    if (m_nZoom >= kMaxZoom) {
        return false;
    }
    ++m_nZoom;
    return true;
}

bool ViewState::ZoomOut() {
    if (m_nZoom <= kMinZoom) {
        return false;
    }
    --m_nZoom;
    return true;
}

void ViewState::OriginalSize() {
    m_nZoom = 1;
}
