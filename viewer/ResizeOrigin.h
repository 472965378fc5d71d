// Tells the frame's own resizes from the user's. The frame reports every size
// it asks for; a size the window system reports that was not asked for (and
// does not follow a change of the window state) is the user's doing.
#pragma once

#include <deque>

#include <QSize>

class ResizeOrigin {
public:
    // The program asked the window system for size.
    void Requested(QSize size);
    // The window state changed (maximised, restored, minimised): the next
    // size the window system reports is not the user's.
    void StateChanged() { m_bStateChanged = true; }
    // A size reported by the window system: true when the user made it.
    bool IsUserResize(QSize size);

private:
    static constexpr std::size_t kRemembered = 8;

    std::deque<QSize> m_requested;
    bool m_bStateChanged = false;
};
