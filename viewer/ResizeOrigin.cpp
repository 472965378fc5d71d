#include "viewer/ResizeOrigin.h"

#include <algorithm>

void ResizeOrigin::Requested(QSize size) {
    m_requested.push_back(size);
    if (m_requested.size() > kRemembered) {
        m_requested.pop_front();
    }
}

bool ResizeOrigin::IsUserResize(QSize size) {
    if (m_bStateChanged) {
        m_bStateChanged = false;
        return false;
    }
    const auto found = std::find(m_requested.begin(), m_requested.end(), size);
    if (found != m_requested.end()) {
        // Reports come in the order of the requests: older ones are answered.
        // The matching one stays, as a window system may report a size twice.
        m_requested.erase(m_requested.begin(), found);
        return false;
    }
    return true;
}
