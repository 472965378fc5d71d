// The desktop's side of clipboard sharing: text copied on the desktop goes
// to the current device (CLiveLink::SendClipboardText), text copied on the
// device is put on the desktop's clipboard.
//
// Threading: UI thread, but for OnDeviceText, which any thread may call (the
// link's service thread does); it hands the text over with a queued call.
#pragma once

#include <QObject>
#include <string>

class CLiveLink;
class QClipboard;

class CClipboardShare : public QObject {
public:
    CClipboardShare(CLiveLink* link, QObject* parent = nullptr);

    // On (the default) or off, both ways; the link follows.
    void SetEnabled(bool on);
    bool IsEnabled() const;

    // Any thread: the device's text (valid UTF-8).
    void OnDeviceText(const std::string& text);

private:
    void OnDesktopChanged();

    CLiveLink* m_pLink;
    QClipboard* m_pClipboard;
    // The text last exchanged either way: the desktop's notice of text the
    // device gave is not sent back.
    std::string m_last;
};
