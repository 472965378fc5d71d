// CMainFrame: keyboard capture, "Send Keys", "Fit to Window" and its
// smoothing, Help > "Keyboard Shortcuts".
#include <array>
#include <vector>

#include <QAction>
#include <QMenu>

#include "viewer/FullScreenViewWnd.h"
#include "viewer/HostKey.h"
#include "viewer/IconStatusBar.h"
#include "viewer/InputTranslation.h"
#include "viewer/KeyboardShortcuts.h"
#include "viewer/MainFrame.h"
#include "viewer/MainViewWnd.h"
#include "viewer/ResourceIds.h"
#include "viewer/SettingsStore.h"
#include "viewer/Strings.h"

namespace {

// One menu line: the keys are virtual key codes in the order they are handed to KeyComboMessages.
struct SendKeysEntry {
    int commandId;  // 0: a separator in the menu
    std::vector<std::uint8_t> keys;
};

// The single source for the commands, the menu and the lookup in OnSendKeys, so a new combination
// is added here and nowhere else in those three. It is built on the first call and then shared.
const std::vector<SendKeysEntry>& SendKeysTable() {
    static const std::vector<SendKeysEntry> table = [] {
        std::vector<SendKeysEntry> entries = {
            {ID_SEND_CTRL_C, {kVkControl, 'C'}},
            {ID_SEND_CTRL_D, {kVkControl, 'D'}},
            {ID_SEND_CTRL_Z, {kVkControl, 'Z'}},
            {0, {}},
            {ID_SEND_CTRL_ALT_DEL, {kVkControl, kVkMenu, kVkDelete}},
        };
        // Counts on the command ids and the key codes both being consecutive: f = 2 pairs
        // ID_SEND_CTRL_ALT_F1 + 2 with kVkF1 + 2, which is Ctrl+Alt+F3.
        for (int f = 0; f < 6; ++f) {
            entries.push_back({ID_SEND_CTRL_ALT_F1 + f,
                               {kVkControl, kVkMenu, static_cast<std::uint8_t>(kVkF1 + f)}});
        }
        entries.push_back({0, {}});
        entries.push_back({ID_SEND_ALT_TAB, {kVkMenu, kVkTab}});
        entries.push_back({ID_SEND_SUPER, {kVkLeftWindows}});
        return entries;
    }();
    return table;
}

}  // namespace

// Must run before AddSendKeysMenu, which looks the commands up by id. Without a settings store the
// smoothing flag keeps the value it already has.
void CMainFrame::CreateInputCommands() {
    if (m_pSettings != nullptr) {
        m_bSmoothScaling = m_pSettings->SmoothScaling();
    }
    connect(AddCommand(ID_FIT_TO_WINDOW, nullptr), &QAction::triggered, this,
            [this](bool checked) { OnFitToWindow(checked); });
    connect(AddCommand(ID_SMOOTH_SCALING, nullptr), &QAction::triggered, this,
            [this](bool checked) { OnSmoothScaling(checked); });
    connect(AddCommand(ID_KEYBOARD_CAPTURE, nullptr), &QAction::triggered, this,
            [this](bool checked) { SetKeyboardCapture(checked); });
    AddCommand(ID_KEYBOARD_SHORTCUTS, &CMainFrame::OnKeyboardShortcuts);
    for (const SendKeysEntry& entry : SendKeysTable()) {
        if (entry.commandId != 0) {
            const int id = entry.commandId;
            connect(AddCommand(id, nullptr), &QAction::triggered, this,
                    [this, id] { OnSendKeys(id); });
        }
    }
}

void CMainFrame::AddSendKeysMenu(QMenu* view) {
    QMenu* keys = view->addMenu(Translated(texts::kMenuSendKeys));
    keys->setObjectName(QStringLiteral("menuSendKeys"));
    connect(keys, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandUI);
    for (const SendKeysEntry& entry : SendKeysTable()) {
        if (entry.commandId == 0) {
            keys->addSeparator();
        } else {
            // The menu shows the command's own QAction, so its enabled state needs no copying. The
            // at() throws if the command was not created first.
            keys->addAction(m_commands.at(entry.commandId));
        }
    }
}

// Both views get the flag, so capture survives a switch to or from full screen. Each view decides
// by its own visibility and focus whether it really grabs the keyboard.
void CMainFrame::SetKeyboardCapture(bool capture) {
    m_bKeyboardCapture = capture;
    if (m_wndView) {
        m_wndView->SetKeyboardCapture(capture);
    }
    m_wndFullScreen->SetKeyboardCapture(capture);
    UpdateCommandUI();
}

void CMainFrame::UpdateKeyboardPane() {
    if (!m_wndStatusBar) {
        return;
    }
    const char* text = m_bKeyboardCapture ? texts::kKeyboardCaptured : texts::kKeyboardNotCaptured;
    // Room for the other text too, so that the host key never moves the panes.
    const char* other = m_bKeyboardCapture ? texts::kKeyboardNotCaptured : texts::kKeyboardCaptured;
    const QString key = QString::fromUtf8(kHostKeyName);
    m_wndStatusBar->SetKeyboardText(Translated(text).arg(key), Translated(other).arg(key));
}

// Sends the messages in the order KeyComboMessages returns them; an id that is not in the table
// sends nothing.
void CMainFrame::OnSendKeys(int commandId) {
    for (const SendKeysEntry& entry : SendKeysTable()) {
        if (entry.commandId == commandId) {
            for (const DesktopMessage& message : KeyComboMessages(entry.keys)) {
                ForwardInput(message.message, message.wParam, message.lParam);
            }
            return;
        }
    }
}

void CMainFrame::ApplyScaleMode() {
    if (CMobileViewWnd* view = GetActiveView()) {
        view->SetScaleMode(m_view.FitToWindow(), m_bSmoothScaling);
    }
}

// The click has already flipped the action's tick, so a refused change still refreshes the
// commands.
void CMainFrame::OnFitToWindow(bool checked) {
    if (!IsImageValid() || !m_view.SetFitToWindow(checked)) {
        UpdateCommandUI();
        return;
    }
    ApplyScaleMode();
    UpdateCommandUI();
    // A fitted view sizes the picture by the window, so on leaving that mode it is given the
    // frame's whole-step zoom again.
    if (!checked) {
        GetActiveView()->SetZoom(m_view.Zoom());
        AutoSize();
    }
}

// The choice is stored even when no picture is fitted; the view applies it just to fitted ones.
void CMainFrame::OnSmoothScaling(bool checked) {
    m_bSmoothScaling = checked;
    if (m_pSettings != nullptr) {
        m_pSettings->SetSmoothScaling(checked);
    }
    ApplyScaleMode();
    UpdateCommandUI();
}

// With the frame hidden, the active view becomes the dialog's parent.
void CMainFrame::OnKeyboardShortcuts() {
    CKeyboardShortcutsDlg dialog(isVisible() ? static_cast<QWidget*>(this)
                                             : static_cast<QWidget*>(GetActiveView()));
    dialog.exec();
}
