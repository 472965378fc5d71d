// The main frame's snapshot and animation commands.
#include "viewer/MainFrame.h"

#include <cstring>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>

#include "viewer/AnimWorkshopDlg.h"
#include "viewer/FileDialog.h"
#include "viewer/FrameMessage.h"
#include "viewer/FullScreenViewWnd.h"
#include "viewer/GifOptionsDlg.h"
#include "viewer/IconStatusBar.h"
#include "viewer/MainViewWnd.h"
#include "viewer/MessageBox.h"
#include "viewer/PreferencesDlg.h"
#include "viewer/ResourceIds.h"
#include "viewer/SettingsStore.h"
#include "viewer/SnapshotOutput.h"
#include "viewer/Strings.h"

namespace {

// Save names (without their folder) shorter than this are refused.
constexpr int kMinAnimationName = 5;
// How long the status bar names a capture just written.
constexpr int kCaptureMessageMs = 4000;

// Builds the save request shared by the image and animation commands. The filter is translated
// before it is split into name filters. A null settings pointer is allowed: the request then names
// no initial folder.
FileDialogRequest SaveRequest(QWidget* owner, const char* filter, const char* defaultExtension,
                              const SettingsStore* settings) {
    FileDialogRequest request;
    request.kind = FileDialogRequest::kSave;
    request.owner = owner;
    request.nameFilters = NameFiltersFromPairs(Translated(filter));
    request.defaultSuffix = SuffixOfDefaultExtension(QString::fromUtf8(defaultExtension));
    if (settings) {
        // The dialog opens where the quick captures are.
        CaptureSettings copy;
        settings->CopyOut(&copy);
        const QString folder = QString::fromUtf8(copy.CapturePath);
        // A capture folder that does not exist, as before the first capture, is left out of the
        // request instead of being passed to the dialog.
        if (QFileInfo(folder).isDir()) {
            request.initialFolder = folder;
        }
    }
    return request;
}

}  // namespace

// m_commands must already hold the three actions, and the last menu must already be in the bar:
// with File, View and Help present, the new menu becomes the third of four.
void CMainFrame::AddCaptureMenus() {
    auto* tools = new QMenu(Translated(texts::kMenuTools), this);
    connect(tools, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandUI);
    tools->addAction(m_commands.at(ID_PREFERENCES));
    tools->addSeparator();
    tools->addAction(m_commands.at(ID_GIF_OPTIONS));
    tools->addAction(m_commands.at(ID_ANIMATION_WORKSHOP));
    AddDeviceLinkItem(tools);
    // Before "&Help", which stays the last menu.
    const QList<QAction*> menus = menuBar()->actions();
    if (menus.isEmpty()) {
        menuBar()->addMenu(tools);
    } else {
        menuBar()->insertMenu(menus.last(), tools);
    }
}

// ---------------------------------------------------------------------------
// Snapshots

void CMainFrame::OnCopyToClipboard() {
    imagekit::Image picture;
    if (!CopyDisplayImage(&picture)) {
        return;
    }
    if (!CopyImageToClipboard(picture)) {
        ShowViewerMessage(this, Translated(texts::kClipboardFailed));
    }
}

void CMainFrame::OnQuickCapture() {
    if (!m_pSettings) {
        return;
    }
    CaptureSettings settings;
    m_pSettings->CopyOut(&settings);
    // A first run stores no settings and creates no folder, and a folder can
    // go away while the viewer runs: make it now rather than lose the capture.
    int error = 0;
    // The name depends on the current time, so it is built once; the file written and the frame
    // recorded below then share the same path.
    const QString name = QuickCaptureFileName(settings, QDateTime::currentDateTime());
    // The order of the test matters: without a valid image EnsureCaptureFolder is not called, so
    // no folder is made for nothing, and control goes to CaptureImage.
    if (IsImageValid() && !m_pSettings->EnsureCaptureFolder(&error)) {
        // Both values go into one arg call, which replaces the markers in a single pass. A folder
        // such as "shots%2" therefore keeps its own "%2" and does not swallow the reason.
        ShowViewerMessage(this, Translated(texts::kCaptureFolderNotMade)
                                    .arg(QString::fromUtf8(settings.CapturePath),
                                         QString::fromLocal8Bit(std::strerror(error))));
    } else {
        CaptureImage(name);
    }
    if (m_bRecording) {
        RecordFrame(name);
    }
}

void CMainFrame::OnSaveImageAs() {
    // Tested before the dialog, so no name is asked for when there is nothing to save. The picture
    // itself is copied only after the dialog closes, in CaptureImage.
    if (!IsImageValid()) {
        return;
    }
    const QStringList chosen = RunFileDialog(
        SaveRequest(this, texts::kSaveImageFilter, texts::kSaveImageDefaultExt, m_pSettings));
    // A path that ends in a slash, such as "/tmp/shots/", has an empty file name and is treated
    // like a cancelled dialog.
    if (chosen.isEmpty() || QFileInfo(chosen.first()).fileName().isEmpty()) {
        return;
    }
    CaptureImage(chosen.first());
}

// Returns true only when the file was written. Failures are reported here, so callers can ignore
// the result.
bool CMainFrame::CaptureImage(const QString& fileName) {
    imagekit::Image picture;
    // A failed copy leaves picture empty: nothing is written.
    CopyDisplayImage(&picture);
    // The leading :: is needed: inside this class the plain name finds the member, which takes
    // only a file name. The picture is moved from and must not be used afterwards.
    const SnapshotResult result = ::CaptureImage(std::move(picture), fileName, &m_shutterSound);
    if (result.Written()) {
        if (m_wndStatusBar) {
            m_wndStatusBar->showMessage(
                Translated(texts::kCaptureSaved).arg(QFileInfo(fileName).fileName()),
                kCaptureMessageMs);
        }
        return true;
    }
    // Having no picture is not an error to the user, so that outcome returns false without a
    // message.
    if (result.outcome != SnapshotResult::kNoPicture) {
        ShowViewerMessage(this, SnapshotFailureText(fileName, result));
    }
    return false;
}

void CMainFrame::PlayShutterSound() {
    m_shutterSound.Play();
}

// ---------------------------------------------------------------------------
// Animation recording

void CMainFrame::OnStartAnimationRecord() {
    // Starting again discards the frames collected so far, including those kept after an animation
    // could not be written.
    m_bRecording = true;
    m_frameList.Clear();
    UpdateCommandUI();
    UpdateLinkPane();
}

// Stores the file's name, not its picture. Once the list holds MAX_ANIMATION_FRAMES entries, a
// further frame is refused with a warning, while recording stays on and the earlier frames are
// kept.
bool CMainFrame::RecordFrame(const QString& fileName) {
    if (m_frameList.GetCount() < MAX_ANIMATION_FRAMES) {
        m_frameList.Append(QFile::encodeName(fileName).toStdString());
        UpdateCommandUI();
        UpdateLinkPane();
        return true;
    }
    ShowViewerMessage(this, LoadString(IDS_TOO_MANY_FRAMES).arg(MAX_ANIMATION_FRAMES),
                      QMessageBox::Warning, LoadString(IDS_TITLE));
    return false;
}

void CMainFrame::OnEndAnimationRecord() {
    const QStringList chosen =
        RunFileDialog(SaveRequest(this, texts::kGifFilter, texts::kGifDefaultExt, m_pSettings));
    // Cancelling, like a refused name below, returns before m_bRecording is cleared, so recording
    // simply goes on.
    if (chosen.isEmpty()) {
        return;
    }
    // The length includes the extension: "a.gif" has 5 characters and passes, ".gif" has 4 and is
    // refused.
    if (QFileInfo(chosen.first()).fileName().size() < kMinAnimationName) {
        ShowViewerMessage(this, Translated(texts::kInvalidFileName));
        return;
    }
    m_bRecording = false;
    UpdateCommandUI();
    UpdateLinkPane();
    GenerateAnimation(chosen.first());
}

// True means that the generation was set up and its window has closed, not that the file was
// written; OnFileGenNotify deals with the outcome.
bool CMainFrame::GenerateAnimation(const QString& fileName) {
    if (fileName.isEmpty()) {
        return false;
    }
    CaptureSettings settings{};
    // Stands only when there is no settings store; otherwise CopyOut fills the structure over it.
    settings.FrameDelay = kDefaultFrameDelay;
    if (m_pSettings) {
        m_pSettings->CopyOut(&settings);
    }
    const GifOptions options{settings.FrameDelay, settings.Loops, settings.Disposal};
    // Kept in a member because OnFileGenNotify needs the name for its failure message.
    m_strAnimationFile = fileName;
    m_fileGenThread.Setup(QFile::encodeName(fileName).toStdString(), this, WM_FILEGEN_NOTIFY,
                          options, &m_frameList);
    m_genSummary.exec();
    // Closed early, the window waits here until the file is complete.
    m_fileGenThread.Stop();
    UpdateCommandUI();
    return true;
}

void CMainFrame::OnFileGenNotify(std::uintptr_t code, std::intptr_t value) {
    if (!ReportFileGenProgress(code, value, m_fileGenThread, m_genSummary)) {
        return;
    }
    GenResult result;
    m_fileGenThread.GetResult(&result);
    // The frame list is emptied only after a successful write, since it is the only record of the
    // frames to try again with.
    if (result.nWriteError == 0) {
        m_frameList.Clear();
    } else {
        // Nothing is lost: the frames stay recorded for another try.
        m_bRecording = true;
        UpdateLinkPane();
        // nWriteError holds either kGenEncodeFailed or a system error number, so the special value
        // is sorted out before strerror is asked for a text.
        const QString reason = result.nWriteError == kGenEncodeFailed
                                   ? Translated(texts::kImageNotEncoded)
                                   : QString::fromLocal8Bit(std::strerror(result.nWriteError));
        ShowViewerMessage(this,
                          Translated(texts::kAnimationNotWritten).arg(m_strAnimationFile, reason));
    }
    UpdateCommandUI();
}

int CMainFrame::RecordedFrameCount() const {
    return m_frameList.GetCount();
}

// ---------------------------------------------------------------------------
// Animation dialogs

void CMainFrame::OnGifOptions() {
    CGifOptionsDlg dialog(m_pSettings, this);
    dialog.exec();
}

void CMainFrame::OnPreferences() {
    CPreferencesDlg dialog(m_pSettings, this);
    dialog.exec();
    // The pages in the views show what the dialog changed.
    for (CMobileViewWnd* view : {static_cast<CMobileViewWnd*>(m_wndView),
                                 static_cast<CMobileViewWnd*>(m_wndFullScreen.get())}) {
        // Either view may be absent, and a view may have no page. The reload does not depend on
        // how the dialog was closed.
        if (view && view->Page()) {
            view->Page()->Reload();
        }
    }
}

void CMainFrame::OnAnimationWorkshop() {
    CAnimWorkshopDlg dialog(m_pSettings, this);
    dialog.exec();
}
