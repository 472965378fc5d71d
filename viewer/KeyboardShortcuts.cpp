/*
 * Holds the table of shortcuts and shows it in a dialog. KeyboardShortcuts and the dialog read the
 * same array, so a row added there appears in both. The rows only describe behaviour; nothing here
 * binds a key.
 */
#include "viewer/KeyboardShortcuts.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "viewer/Strings.h"

namespace {

// The texts are UTF-8 literals shown as written, while the title, column headings and button go
// through Translated.
constexpr KeyboardShortcut kShortcuts[] = {
    {"Right Ctrl",
     "Keyboard Capture on or off (pressed and released alone); never sent to the device"},
    {"Ctrl+C", "Copy To Clipboard (in Keyboard Capture: Ctrl+C on the device)"},
    {"Ctrl+Q", "Quick Capture (in Keyboard Capture: the device's)"},
    {"Ctrl+Shift+R",
     "Start Video Recording, or Stop Video Recording while one runs (in Keyboard Capture: the "
     "device's)"},
    {"Alt+Enter", "Full Screen on or off (in Keyboard Capture: the device's)"},
    {"F11", "Full Screen on or off (in Keyboard Capture: the device's)"},
    {"Ctrl++", "Zoom In (also Ctrl+=; in Keyboard Capture: the device's)"},
    {"Ctrl+-", "Zoom Out (in Keyboard Capture: the device's)"},
    {"Ctrl+0", "Original Size (in Keyboard Capture: the device's)"},
    {"Alt+F4", "Leaves full screen (in Keyboard Capture: the device's)"},
    {"Alt+letter", "Opens a menu (in Keyboard Capture: the device's)"},
    {"Alt, F10", "The desktop's (in Keyboard Capture: the device's)"},
    {"Ctrl+Alt+F1..F6, Ctrl+Alt+Del, Alt+Tab, Super",
     "The desktop may keep these even in Keyboard Capture: View > Send Keys types them on the "
     "device"},
    {"Any other key", "Typed on the device while the picture has the focus"},
    {"Left, right, middle button", "Pressed on the device at the point under the pointer"},
    {"Wheel", "Turned on the device at the point under the pointer"},
    {"Right click beside the picture", "The view's menu"},
    {"Right Ctrl + right click", "The view's menu, also on the picture"},
    {"Double-click beside the picture", "Full Screen on or off"},
};

}  // namespace

std::span<const KeyboardShortcut> KeyboardShortcuts() {
    // The span refers to a constant array that lives as long as the program, so callers may keep
    // it.
    return kShortcuts;
}

CKeyboardShortcutsDlg::CKeyboardShortcutsDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(Translated(texts::kShortcutsTitle));
    // The row count comes from the array, so the loop below fills the table exactly. The dialog is
    // the parent and deletes the table with itself.
    auto* table = new QTableWidget(static_cast<int>(std::size(kShortcuts)), 2, this);
    table->setObjectName(QStringLiteral("shortcutTable"));
    table->setHorizontalHeaderLabels(
        {Translated(texts::kShortcutsKey), Translated(texts::kShortcutsAction)});
    table->verticalHeader()->hide();
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setWordWrap(true);
    int row = 0;
    for (const KeyboardShortcut& shortcut : kShortcuts) {
        // The table takes ownership of each item.
        table->setItem(row, 0, new QTableWidgetItem(QString::fromUtf8(shortcut.key)));
        table->setItem(row, 1, new QTableWidgetItem(QString::fromUtf8(shortcut.action)));
        ++row;
    }
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    table->horizontalHeader()->setStretchLastSection(true);
    // Has to follow the filling and the column setup, because the height of a wrapped row depends
    // on its text and column width.
    table->resizeRowsToContents();
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(Translated(texts::kClose));
    // A Close button has the reject role, so the box emits rejected and never accepted for it.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(table);
    layout->addWidget(buttons);
    resize(640, 520);
}
