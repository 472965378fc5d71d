// The "Send Files" window: files of this computer on their way to a folder on
// the device over SSH (CDeviceFileSend), with the file in flight, its number
// among the files, a progress bar, the bytes sent, the file's size and the
// rate, and a Cancel button (Esc and the close box cancel too). Not modal:
// the view goes on while files are sent. Files sent while others are in
// flight queue behind them. Once all are done the window hides and one
// message tells what did not go as asked (a refused name, a file that cannot
// be read, the device's or ssh's message, a name the device numbered); a
// cancelled file is no news.
//
// The transfer runs on the sender's thread; a timer on the UI thread looks at
// its progress (every kPollMs), so neither ever waits for the other. UI thread.
#pragma once

#include <memory>

#include <QDialog>
#include <QStringList>

#include "viewer/deploy/DeviceFileSend.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

class CSendFilesDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int kPollMs = 100;

    explicit CSendFilesDlg(QWidget* parent = nullptr);
    ~CSendFilesDlg() override;  // cancels what is in flight and waits for it

    // Sends the files (local paths) to target's folder, each under its own
    // file name, and shows the window.
    void Send(const FileSendTarget& target, const QStringList& paths);
    bool IsSending() const;

    // For tests.
    QLabel* NameLabel() const { return m_pName; }
    QLabel* BytesLabel() const { return m_pBytes; }
    QProgressBar* Bar() const { return m_pBar; }
    QPushButton* CancelButton() const { return m_pCancel; }

public:
    void reject() override;

private:
    void Poll();
    void Collect();

    std::unique_ptr<CDeviceFileSend> m_sender;
    QStringList m_notes;  // what the message at the end tells
    QLabel* m_pName = nullptr;
    QProgressBar* m_pBar = nullptr;
    QLabel* m_pBytes = nullptr;
    QPushButton* m_pCancel = nullptr;
    QTimer* m_pTimer = nullptr;
};
