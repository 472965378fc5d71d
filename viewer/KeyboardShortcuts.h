// Help > "Keyboard Shortcuts": every key and click the viewer keeps for
// itself or treats specially, and how the rest reaches the device. The
// README and the manual page list the same keys.
#pragma once

#include <span>

#include <QDialog>

struct KeyboardShortcut {
    const char* key;     // as the user presses it ("Ctrl+C", "Right Ctrl")
    const char* action;  // what it does
};

// The list, in the order the window shows it.
std::span<const KeyboardShortcut> KeyboardShortcuts();

// A window with the list as a two-column table and a Close button.
class CKeyboardShortcutsDlg : public QDialog {
    Q_OBJECT
public:
    explicit CKeyboardShortcutsDlg(QWidget* parent);
};
