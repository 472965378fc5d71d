// The main frame's device deployment: the remote-API binding and
// "Connect To Device".
#include "viewer/MainFrame.h"

void CMainFrame::OnConnectToDevice() {}
bool CMainFrame::LoadRemoteApi() {
    return false;
}
void CMainFrame::ReleaseRemoteApi() {}
void CMainFrame::CloseRemoteApiLink() {}
