// What a view window reports to: the main frame in the program, a recorder
// in tests. Every call comes on the UI thread.
#pragma once

#include <cstdint>

#include <QStringList>

class QAction;

class CViewNotifyTarget {
public:
    virtual ~CViewNotifyTarget() = default;

    // Input on the picture, as a desktop message (InputTranslation.h): left
    // button and pointer messages with lParam in picture pixels, key messages
    // unchanged. The frame sends it to the device, or drops it when none is
    // connected; it may block up to 5000 ms for the previous send. Returns true.
    virtual bool ForwardInput(std::uint32_t message, std::uint32_t wParam,
                              std::uint32_t lParam) = 0;
    // Posts a private message to the target (0x0472 on a double-click beside
    // the picture); handled later on the UI thread.
    virtual void PostMessage(std::uint32_t message, std::uintptr_t wParam,
                             std::intptr_t lParam) = 0;
    // The command with this id, its enabled and checked state brought up to
    // date; null for a command the target does not have. The view's popup
    // menu shows and issues the target's commands through these.
    virtual QAction* FindCommand(int commandId) = 0;
    // A system close request on the full-screen window: leave full screen.
    virtual void LeaveFullScreen() = 0;
    // Files of this computer dropped onto the view (local paths): the
    // target sends them to the device. A target without that ignores them.
    virtual void DropFiles(const QStringList& paths) { (void)paths; }
};
