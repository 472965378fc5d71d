// The main frame's snapshot and animation commands.
#include "viewer/MainFrame.h"

void CMainFrame::OnCopyToClipboard() {}
void CMainFrame::OnQuickCapture() {}
void CMainFrame::OnSaveImageAs() {}
void CMainFrame::OnStartAnimationRecord() {}
void CMainFrame::OnEndAnimationRecord() {}
void CMainFrame::OnGifOptions() {}
void CMainFrame::OnAnimationWorkshop() {}
void CMainFrame::OnFileGenNotify(std::uintptr_t, std::intptr_t) {}
int CMainFrame::RecordedFrameCount() const {
    return 0;
}
