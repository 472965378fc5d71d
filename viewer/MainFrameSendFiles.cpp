// CMainFrame: File > "Send Files..." and files dropped onto the views, copied
// to a folder on the device reached over SSH (SendFilesDlg.h), or, with the
// emulated handheld as the link, into the Downloads folder of the running
// handheld's root by the same rules.
#include <fstream>
#include <sstream>

#include <QAction>
#include <QMenu>

#include "platform/devicelink/DeviceRegistration.h"
#include "platform/devicelink/RuntimeDir.h"
#include "platform/devicelink/SshLinkCommand.h"
#include "platform/remoteapi/DeviceLinkApi.h"
#include "viewer/FileDialog.h"
#include "viewer/MainFrame.h"
#include "viewer/MessageBox.h"
#include "viewer/ResourceIds.h"
#include "viewer/SendFilesDlg.h"
#include "viewer/Strings.h"

namespace {

// The Downloads folder of the emulated handheld's root, while one runs.
bool RunningHandheldDownloads(std::string* folder) {
    const std::string runtime = DeviceRuntimeDir();
    if (!IsTrustedRuntimeDir(runtime)) {
        return false;
    }
    std::ifstream file(RegistrationPath(runtime));
    std::stringstream text;
    text << file.rdbuf();
    DeviceRegistration registration;
    if (!file || !ParseRegistration(text.str(), &registration) ||
        !IsRegistrationLive(registration)) {
        return false;
    }
    *folder = registration.root + "/Downloads";
    return true;
}

}  // namespace

void CMainFrame::AddSendFilesItem(QMenu* file) {
    auto* action = new QAction(Translated(texts::kMenuSendFiles), file);
    action->setObjectName(QStringLiteral("command%1").arg(ID_SEND_FILES));
    action->setData(ID_SEND_FILES);
    action->setStatusTip(Translated(texts::kSendFilesTip));
    connect(action, &QAction::triggered, this, [this] { OnSendFiles(); });
    // Beside the device's other commands: after Disconnect.
    const QList<QAction*> actions = file->actions();
    const qsizetype after = actions.indexOf(FindCommand(ID_DISCONNECT_DEVICE));
    if (after >= 0 && after + 1 < actions.size()) {
        file->insertAction(actions.at(after + 1), action);
    } else {
        file->addAction(action);
    }
}

void CMainFrame::OnSendFiles() {
    FileDialogRequest request;
    request.kind = FileDialogRequest::kOpenMultiple;
    request.owner = this;
    request.title = Translated(texts::kSendFilesTitle);
    const QStringList paths = RunFileDialog(request);
    if (!paths.isEmpty()) {
        SendFilesToDevice(paths);
    }
}

void CMainFrame::DropFiles(const QStringList& paths) {
    SendFilesToDevice(paths);
}

void CMainFrame::SendFilesToDevice(const QStringList& paths) {
    const DeviceLinkSettings& link = m_rapiLink.DeviceLink();
    FileSendTarget target;
    if (link.kind == VISTREL_LINK_SSH && !link.host.empty()) {
        target.ssh.host = link.host;
        target.ssh.user = link.user;
        target.ssh.port = link.port;
        target.ssh.identityFile = link.identityFile;
        target.ssh.knownHostsFile = link.knownHostsFile;
        target.ssh.display = link.display;
        target.ssh.sshConfig = link.sshConfig;
        // The link's own control connection when it is open; ssh connects by
        // itself with the same checks when it is not.
        target.controlPath = SshControlPath();
        target.folder = link.sendFolder.empty() ? std::string(kDefaultSendFolder) : link.sendFolder;
    } else if (link.kind == VISTREL_LINK_SSH || !RunningHandheldDownloads(&target.folder)) {
        ShowViewerMessage(this, Translated(texts::kSendNoDevice));
        return;
    } else {
        target.local = true;
    }
    if (m_pSendFiles == nullptr) {
        m_pSendFiles = new CSendFilesDlg(this);
    }
    m_pSendFiles->Send(target, paths);
}
