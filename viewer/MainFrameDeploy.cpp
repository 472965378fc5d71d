// The main frame's device deployment: the remote-API binding and
// "Connect To Device" (viewer/deploy), with the messages shown by the frame,
// and Tools > "Device Link..." choosing the device it reaches.
#include <memory>

#include <QAction>
#include <QMenu>
#include <QMessageBox>
#include <QSettings>

#include "viewer/DeviceLinkDlg.h"
#include "viewer/IconStatusBar.h"
#include "viewer/MainFrame.h"

#include "session/LinkToken.h"
#include "stream/link/LiveLink.h"
#include "viewer/CommandRules.h"
#include "viewer/MessageBox.h"
#include "viewer/ResourceIds.h"
#include "viewer/SettingsStore.h"
#include "viewer/Strings.h"
#include "viewer/deploy/DeviceDeployment.h"
#include "viewer/deploy/DeviceLinkMessages.h"
#include "viewer/deploy/DeviceLinkSettings.h"
#include "viewer/deploy/DeviceLinkTest.h"

namespace {

// The viewer's settings file, where the device link keeps its keys.
std::unique_ptr<QSettings> ViewerSettings() {
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                       QString::fromUtf8(kSettingsOrganisation),
                                       QStringLiteral("Vistrel"));
}

}  // namespace

void CMainFrame::ShowDeployMessage(void* user, int messageId) {
    auto* self = static_cast<CMainFrame*>(user);
    // Good news with the information icon, every failure with the warning one.
    const QMessageBox::Icon icon =
        messageId == IDS_AGENT_INSTALLED ? QMessageBox::Information : QMessageBox::Warning;
    ShowViewerMessage(self, LoadString(messageId), icon);
}

void CMainFrame::ShowDeployText(void* user, const char* text) {
    auto* self = static_cast<CMainFrame*>(user);
    ShowViewerMessage(self, QString::fromUtf8(text), QMessageBox::Warning);
}

bool CMainFrame::AskDeployQuestion(void* user, const char* question) {
    auto* self = static_cast<CMainFrame*>(user);
    // The viewer's caption, as on every other message it shows; the
    // question carries the device's fingerprint, shown as plain text.
    QMessageBox box(QMessageBox::Question, LoadString(AFX_IDS_APP_TITLE),
                    QString::fromUtf8(question), QMessageBox::Yes | QMessageBox::No, self);
    box.setObjectName(QStringLiteral("hostKeyQuestion"));
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

DeployMessageSink CMainFrame::DeploySink() {
    DeployMessageSink sink;
    sink.pfnShow = &CMainFrame::ShowDeployMessage;
    sink.pUser = this;
    sink.pfnShowText = &CMainFrame::ShowDeployText;
    sink.pfnAsk = &CMainFrame::AskDeployQuestion;
    return sink;
}

void CMainFrame::OnConnectToDevice() {
    // The command is greyed while an agent is connected or the command runs;
    // a trigger that slips past the rule (a stale toolbar state) changes
    // nothing either.
    if (!IsCommandEnabled(ID_CONNECT_TO_DEVICE, GetCommandState())) {
        return;
    }
    if (!m_bRemoteApiLoaded) {
        // Step 1 asks no device: said at once.
        ShowDeployMessage(this, IDS_NO_ACTIVESYNC);
        return;
    }
    // The agent started now is the one that may take over a live session
    // unasked: it presents this token (LinkToken.h).
    // The link is the command's from here on.
    StopKeepingLink();
    LinkToken token;
    const std::string device = DeviceLinkName(m_rapiLink.DeviceLink());
    m_rapiLink.SetAgentLaunchWords(m_pLink->IssueLinkToken(&token, device) ? LinkTokenWord(token)
                                                                           : std::string());
    StartConnectWork(ConnectPhase::kBegin);
}

void CMainFrame::StartConnectWork(ConnectPhase phase) {
    // Every step runs off this thread; the outcome comes back here as a
    // queued call (dropped if the frame is gone).
    const bool started = m_connectWork.Start(
        phase, m_bRemoteApiLoaded, m_rapiLink, [this](const ConnectOutcome& outcome) {
            QMetaObject::invokeMethod(
                this, [this, outcome] { OnConnectWorkDone(outcome); }, Qt::QueuedConnection);
        });
    if (!started) {
        // No thread: the command cannot run (and never blocks this one).
        ShowDeployMessage(this, IDS_DEVICE_LINK_FAILED);
        return;
    }
    if (m_wndStatusBar != nullptr) {
        m_wndStatusBar->showMessage(Translated(texts::kInstallingAgent));
    }
    UpdateCommandUI();
}

void CMainFrame::OnConnectWorkDone(const ConnectOutcome& outcome) {
    m_connectWork.Join();
    const bool endedAgents = m_bEndingAgent;
    m_bEndingAgent = false;
    if (m_bEndAgentAfterWait) {
        m_bEndAgentAfterWait = false;
        if (!m_bDestroying && StartEndAgentWork(true)) {
            // The user's Disconnect came while the command ran.
            if (m_wndStatusBar != nullptr) {
                m_wndStatusBar->clearMessage();
            }
            if (outcome.nMessageId == IDS_AGENT_INSTALLED) {
                ShowDeployMessage(this, IDS_AGENT_INSTALLED);
            }
            return;
        }
    }
    const bool cancelled = m_connectWork.IsCancelled();
    if (m_wndStatusBar != nullptr) {
        m_wndStatusBar->clearMessage();
    }
    if (m_bCloseLinkAfterWait || (cancelled && !IsConnected())) {
        m_bCloseLinkAfterWait = false;
        m_rapiLink.Disconnect();
    }
    if (endedAgents && !m_bDestroying) {
        // An agent of the device that found the viewer again before it was
        // ended (it keeps trying, and the link was open meanwhile) is part
        // of what the user disconnected: its picture and its wait go too.
        const LinkStatus status = m_pLink->GetStatus();
        if ((status.state == LinkState::kWaitingForDevice && !m_bWaitedBeforeEnd) ||
            (status.state == LinkState::kConnected &&
             m_pLink->GetCurrentConnection() != m_dwKeptConnection)) {
            m_bUserDisconnect = true;
            DisconnectDevice();
            m_bUserDisconnect = false;
        }
    }
    UpdateCommandUI();
    if (m_bDestroying || cancelled) {
        // Ended by Disconnect or Exit: 64000 still follows an installation
        // that was begun, nothing else is said.
        if (!m_bDestroying && outcome.nMessageId == IDS_AGENT_INSTALLED) {
            ShowDeployMessage(this, IDS_AGENT_INSTALLED);
        }
        return;
    }
    if (!outcome.question.empty()) {
        // Asked here, between two runs: the worker never waits for this thread.
        m_bAskingHostKey = true;
        UpdateCommandUI();
        const bool accepted = AskDeployQuestion(this, outcome.question.c_str());
        m_bAskingHostKey = false;
        if (m_bDestroying) {
            return;
        }
        if (!accepted) {
            ShowDeployText(this, outcome.declined.c_str());
            UpdateCommandUI();
            return;
        }
        StartConnectWork(ConnectPhase::kKeyAccepted);
        return;
    }
    ShowConnectOutcome(outcome, DeploySink());
}

bool CMainFrame::LoadRemoteApi() {
    m_rapiLink.SetDeviceLink(LoadDeviceLinkSettings(*ViewerSettings()));
    return ::LoadRemoteApi(m_rapiLink, DeploySink());
}

void CMainFrame::ReleaseRemoteApi() {
    StopKeepingLink();
    // Exit while the command runs: its device call in flight is ended, and
    // it stops at once.
    m_connectWork.Cancel();
    m_connectWork.Join();
    m_rapiLink.Unload();
}

void CMainFrame::OnDisconnectCommand() {
    // The user's own Disconnect: no more reopening of the link, and a lost
    // link ends without a word.
    m_bUserDisconnect = true;
    // A device waited for over a lost link (or the link reopened at start):
    // its agent is reached once more to end it.
    m_bReachLostLink = m_linkKeeper.IsRunning() || m_bResumingLink;
    StopKeepingLink();
    // The user ended the device: the next run waits for none.
    if (m_pSettings != nullptr) {
        m_pSettings->SetLastDevice(LastDevice{});
    }
    m_bEndAgentOnClose = true;
    DisconnectDevice();
    if (m_bEndAgentOnClose && m_bRemoteApiLoaded) {
        // The link stays (another connection carries on): its agents end all
        // the same, and their connections with them.
        (void)StartEndAgentWork(false);
    }
    m_bEndAgentOnClose = false;
    m_bUserDisconnect = false;
    m_bReachLostLink = false;
}

bool CMainFrame::StartEndAgentWork(bool closeLink) {
    m_bEndAgentOnClose = false;
    if (m_connectWork.IsRunning()) {
        // Connect To Device runs: it is cancelled, and the agents are ended
        // once it has handed the link back.
        m_bEndAgentAfterWait = !m_bEndingAgent;
        return false;
    }
    // The user's Disconnect while the SSH link was lost (or not open again
    // yet) under a device waited for: its agent keeps trying on the device,
    // so the link is opened once more to end it.
    const bool reach = m_bReachLostLink && m_rapiLink.DeviceLink().kind == VISTREL_LINK_SSH;
    if (!reach && (!m_rapiLink.IsConnected() || m_rapiLink.LinkLost())) {
        return false;
    }
    const bool started = m_connectWork.Start(
        reach ? ConnectPhase::kReachAndEndAgent : ConnectPhase::kEndAgent, m_bRemoteApiLoaded,
        m_rapiLink, [this](const ConnectOutcome& outcome) {
            QMetaObject::invokeMethod(
                this, [this, outcome] { OnConnectWorkDone(outcome); }, Qt::QueuedConnection);
        });
    if (started) {
        m_bEndingAgent = true;
        // What the user's Disconnect left: a connection that carries on.
        m_dwKeptConnection = m_pLink->GetCurrentConnection();
        m_bWaitedBeforeEnd = m_pLink->GetStatus().state == LinkState::kWaitingForDevice;
        m_bCloseLinkAfterWait = m_bCloseLinkAfterWait || closeLink;
        UpdateCommandUI();
    }
    return started;
}

void CMainFrame::CloseRemoteApiLink() {
    StopKeepingLink();
    if (m_bEndAgentOnClose && StartEndAgentWork(true)) {
        // The agents are ended on the worker; the link is closed once it
        // hands the link back (OnConnectWorkDone).
        return;
    }
    if (m_connectWork.IsRunning()) {
        // The worker has the link: it stops at once (ending the agents goes
        // on: their connections end under it), and the link is closed once
        // it has handed it back.
        if (!m_bEndingAgent) {
            m_connectWork.Cancel();
        }
        m_bCloseLinkAfterWait = true;
        return;
    }
    // A link that ended by itself under the agent's connection is told once
    // the view is cleared; a link still up (the user's Disconnect, an agent
    // that ended itself) is closed without a word, and so is a lost link at
    // the user's own Disconnect.
    const std::string lost = !m_bUserDisconnect && m_rapiLink.LinkLost()
                                 ? LinkLostText(m_rapiLink.DeviceLink(), m_rapiLink.LinkReport())
                                 : std::string();
    m_rapiLink.Disconnect();
    if (!lost.empty()) {
        QMetaObject::invokeMethod(
            this, [this, lost] { ShowDeployText(this, lost.c_str()); }, Qt::QueuedConnection);
    }
}

void CMainFrame::AddDeviceLinkItem(QMenu* tools) {
    tools->addSeparator();
    QAction* action = tools->addAction(tr("Device &Link..."));
    action->setObjectName(QStringLiteral("command%1").arg(ID_DEVICE_LINK));
    action->setData(ID_DEVICE_LINK);
    action->setStatusTip(tr("Choose the device that Connect To Device reaches"));
    connect(action, &QAction::triggered, this, [this] { OnDeviceLink(); });
    connect(tools, &QMenu::aboutToShow, action, [this, action] {
        action->setEnabled(IsCommandEnabled(ID_DEVICE_LINK, GetCommandState()));
    });
}

void CMainFrame::OnDeviceLink() {
    if (!IsCommandEnabled(ID_DEVICE_LINK, GetCommandState())) {
        return;
    }
    CDeviceLinkDlg dialog(
        m_rapiLink.DeviceLink(),
        [this](const DeviceLinkSettings& settings) { return TestDeviceLink(m_rapiLink, settings); },
        this);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    std::unique_ptr<QSettings> settings = ViewerSettings();
    DeviceLinkSettings chosen = dialog.Settings();
    SaveDeviceLinkSettings(*settings, chosen);
    settings->sync();
    if (settings->status() != QSettings::NoError && m_pSettings != nullptr) {
        m_pSettings->NoteWriteFailure();
        const std::string notice = m_pSettings->TakeWriteFailureNotice();
        if (!notice.empty()) {
            ShowViewerMessage(this, QString::fromStdString(notice));
        }
    }
    chosen.knownHostsFile = KnownHostsPath(*settings);
    StopKeepingLink();
    m_rapiLink.Disconnect();
    m_rapiLink.SetDeviceLink(chosen);
}

void CMainFrame::KeepDeviceLink() {
    if (!m_bRemoteApiLoaded || m_bDestroying || m_linkKeeper.IsRunning() ||
        m_connectWork.IsRunning() || m_rapiLink.DeviceLink().kind != VISTREL_LINK_SSH ||
        !m_rapiLink.IsConnected()) {
        return;
    }
    // The keeper has the link from here until StopKeepingLink.
    CLinkKeeper::Functions functions;
    functions.isLost = [this] { return !m_rapiLink.IsConnected() || m_rapiLink.LinkLost(); };
    functions.reopen = [this] { return m_rapiLink.Connect() == 0; };
    functions.endCall = &CDeviceConnectWork::EndLinkHelpers;
    m_linkKeeper.Start(std::move(functions));
}

void CMainFrame::ResumeDeviceLink() {
    // The viewer ended while it showed (or waited for) the device of its SSH
    // link: that device's agent keeps trying to reach this viewer through the
    // link's forward, so the link is opened again now, with the keeper's
    // back-off, until it is open (and kept open from then on). Disconnect,
    // Connect To Device and Device Link stop it; nothing is said when the
    // device cannot be reached.
    if (!m_bRemoteApiLoaded || m_pSettings == nullptr || m_linkKeeper.IsRunning() ||
        m_rapiLink.DeviceLink().kind != VISTREL_LINK_SSH ||
        m_pSettings->GetLastDevice().name != DeviceLinkName(m_rapiLink.DeviceLink())) {
        return;
    }
    CLinkKeeper::Functions functions;
    functions.isLost = [this] { return !m_rapiLink.IsConnected() || m_rapiLink.LinkLost(); };
    functions.reopen = [this] { return m_rapiLink.Connect() == 0; };
    functions.endCall = &CDeviceConnectWork::EndLinkHelpers;
    m_bResumingLink = m_linkKeeper.Start(std::move(functions));
    ShowDeviceWait();
    UpdateCommandUI();
}

void CMainFrame::StopKeepingLink() {
    m_linkKeeper.Stop();
    if (m_bResumingLink) {
        m_bResumingLink = false;
        if (m_bCreated && !m_bDestroying &&
            m_pLink->GetStatus().state != LinkState::kWaitingForDevice) {
            ShowDeviceWait();
            UpdateCommandUI();
        }
    }
}
