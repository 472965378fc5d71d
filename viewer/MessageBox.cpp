#include "viewer/MessageBox.h"

#include "viewer/Strings.h"

namespace {
MessageBoxHook g_hook = nullptr;
}

MessageBoxHook SetMessageBoxHook(MessageBoxHook hook) {
    const MessageBoxHook previous = g_hook;
    g_hook = hook;
    return previous;
}

void ShowViewerMessage(QWidget* owner, const QString& text, QMessageBox::Icon icon,
                       const QString& caption) {
    const QString title = caption.isEmpty() ? LoadString(AFX_IDS_APP_TITLE) : caption;
    if (g_hook) {
        g_hook(owner, title, text, icon);
        return;
    }
    QMessageBox box(icon, title, text, QMessageBox::Ok, owner);
    // A message may carry a device's text: it is shown as it stands, never
    // read as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
