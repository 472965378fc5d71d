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

int ViewState::Normalise(int degrees) {
    while (degrees < 0) {
        degrees += 360;
    }
    return degrees % 360;
}

void ViewState::RotateCW() {
    m_nUserRotation = Normalise(m_nUserRotation + 90);
    m_nDisplayRotation = Normalise(m_nDisplayRotation + 90);
}

void ViewState::RotateCCW() {
    m_nUserRotation = Normalise(m_nUserRotation - 90);
    m_nDisplayRotation = Normalise(m_nDisplayRotation - 90);
}
