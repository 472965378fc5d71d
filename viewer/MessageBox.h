// The one way the viewer shows a message box, so that tests can take the
// boxes instead of blocking on them.
#pragma once

#include <QMessageBox>
#include <QString>

class QWidget;

// Shows text, as plain text (markup is shown, not applied), in a modal box
// with one "OK" button and returns when the user
// has closed it. owner: the window the box belongs to, or null for an
// application box. caption: empty means the application's name (string
// 57344, "Vistrel"). UI thread only.
void ShowViewerMessage(QWidget* owner, const QString& text,
                       QMessageBox::Icon icon = QMessageBox::Warning,
                       const QString& caption = QString());

// Test hook: when set, ShowViewerMessage hands every box to hook (caption
// already resolved) and shows nothing. Returns the previous hook.
using MessageBoxHook = void (*)(QWidget* owner, const QString& caption, const QString& text,
                                QMessageBox::Icon icon);
MessageBoxHook SetMessageBoxHook(MessageBoxHook hook);
