// The "Device Link" dialog (Tools > "Device &Link..."): which device
// "Connect To Device" reaches. "Emulated handheld on this computer" (the
// default) or "Device over SSH" with host, user, port (0: ssh's own), identity
// file (empty: the key agent and ssh's defaults) and the device's display
// (empty: the running session's), and the device's folder that files are
// sent to (File > "Send Files...", files dropped on the view; empty:
// "~/Downloads"). No password field: the link signs in with
// keys only. "Start the agent with the device" (for either kind): Connect To
// Device then puts a start entry on the device, and takes it off again once
// unticked. "Test" hands the settings shown to the frame's tester, which
// opens a link and reports what it found; the report is shown in the dialog.
// OK keeps the settings (Settings()); the frame stores them. UI thread.
#pragma once

#include <functional>
#include <string>

#include <QDialog>

#include "viewer/deploy/DeviceLinkSettings.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

class CDeviceLinkDlg : public QDialog {
    Q_OBJECT
public:
    // Opens a link with the settings and says what it found, as lines of text.
    using Tester = std::function<std::string(const DeviceLinkSettings&)>;

    CDeviceLinkDlg(const DeviceLinkSettings& settings, Tester tester, QWidget* parent = nullptr);

    // The settings as the dialog shows them (the fields not shown are kept).
    DeviceLinkSettings Settings() const;

    // For tests: the widgets.
    QRadioButton* SshChoice() const { return m_pSsh; }
    QLineEdit* HostEdit() const { return m_pHost; }
    QCheckBox* StartAgentBox() const { return m_pStartAgent; }
    QLineEdit* SendFolderEdit() const { return m_pSendFolder; }
    QPushButton* TestButton() const { return m_pTest; }
    QPlainTextEdit* Report() const { return m_pReport; }

private:
    void UpdateEnabled();
    void OnTest();
    void OnBrowseIdentity();

    DeviceLinkSettings m_settings;
    Tester m_tester;
    QRadioButton* m_pHandheld = nullptr;
    QRadioButton* m_pSsh = nullptr;
    QLineEdit* m_pHost = nullptr;
    QLineEdit* m_pUser = nullptr;
    QSpinBox* m_pPort = nullptr;
    QLineEdit* m_pIdentity = nullptr;
    QPushButton* m_pBrowse = nullptr;
    QLineEdit* m_pDisplay = nullptr;
    QCheckBox* m_pStartAgent = nullptr;
    QLineEdit* m_pSendFolder = nullptr;
    QPushButton* m_pTest = nullptr;
    QPlainTextEdit* m_pReport = nullptr;
};
