// The main frame's device deployment: the remote-API binding and
// "Connect To Device" (viewer/deploy), with the messages shown by the frame.
#include "viewer/MainFrame.h"

#include "viewer/MessageBox.h"
#include "viewer/Strings.h"
#include "viewer/deploy/DeviceDeployment.h"

void CMainFrame::ShowDeployMessage(void* user, int messageId) {
    auto* self = static_cast<CMainFrame*>(user);
    // Good news with the information icon, every failure with the warning one.
    const QMessageBox::Icon icon =
        messageId == IDS_AGENT_INSTALLED ? QMessageBox::Information : QMessageBox::Warning;
    ShowViewerMessage(self, LoadString(messageId), icon);
}

void CMainFrame::OnConnectToDevice() {
    // The command is greyed while an agent is connected; a trigger that
    // slips past the rule (a stale toolbar state) changes nothing either.
    if (IsConnected()) {
        return;
    }
    ::OnConnectToDevice(m_bRemoteApiLoaded, m_rapiLink,
                        DeployMessageSink{&CMainFrame::ShowDeployMessage, this});
}

bool CMainFrame::LoadRemoteApi() {
    return ::LoadRemoteApi(m_rapiLink, DeployMessageSink{&CMainFrame::ShowDeployMessage, this});
}

void CMainFrame::ReleaseRemoteApi() {
    m_rapiLink.Unload();
}

void CMainFrame::CloseRemoteApiLink() {
    m_rapiLink.Disconnect();
}
