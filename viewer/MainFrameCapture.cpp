// The main frame's snapshot and animation commands.
#include "viewer/MainFrame.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>

#include "viewer/AnimWorkshopDlg.h"
#include "viewer/FileDialog.h"
#include "viewer/FrameMessage.h"
#include "viewer/GifOptionsDlg.h"
#include "viewer/MessageBox.h"
#include "viewer/ResourceIds.h"
#include "viewer/SettingsStore.h"
#include "viewer/SnapshotOutput.h"
#include "viewer/Strings.h"

namespace {

// Save names (without their folder) shorter than this are refused.
constexpr int kMinAnimationName = 5;
// Save Image As writes only names longer than this.
constexpr int kMinSnapshotName = 1;

FileDialogRequest SaveRequest(QWidget* owner, const char* filter, const char* defaultExtension) {
    FileDialogRequest request;
    request.kind = FileDialogRequest::kSave;
    request.owner = owner;
    request.nameFilters = NameFiltersFromPairs(QString::fromUtf8(filter));
    request.defaultSuffix = SuffixOfDefaultExtension(QString::fromUtf8(defaultExtension));
    return request;
}

}  // namespace

void CMainFrame::AddCaptureMenus() {
    auto* tools = new QMenu(QString::fromUtf8(texts::kMenuTools), this);
    connect(tools, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandUI);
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
        ShowViewerMessage(this, QString::fromUtf8(texts::kClipboardFailed));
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
    m_pSettings->EnsureCaptureFolder();
    const QString name = QuickCaptureFileName(settings, QDateTime::currentDateTime());
    CaptureImage(name);
    if (m_bRecording) {
        RecordFrame(name);
    }
}

void CMainFrame::OnSaveImageAs() {
    if (!IsImageValid()) {
        return;
    }
    const QStringList chosen =
        RunFileDialog(SaveRequest(this, texts::kSaveImageFilter, texts::kSaveImageDefaultExt));
    if (chosen.isEmpty() || QFileInfo(chosen.first()).fileName().size() <= kMinSnapshotName) {
        return;
    }
    CaptureImage(chosen.first());
}

bool CMainFrame::CaptureImage(const QString& fileName) {
    imagekit::Image picture;
    // A failed copy leaves picture empty: nothing is written.
    CopyDisplayImage(&picture);
    return ::CaptureImage(std::move(picture), fileName, &m_shutterSound);
}

void CMainFrame::PlayShutterSound() {
    m_shutterSound.Play();
}

// ---------------------------------------------------------------------------
// Animation recording

void CMainFrame::OnStartAnimationRecord() {
    m_bRecording = true;
    m_frameList.Clear();
    UpdateCommandUI();
}

bool CMainFrame::RecordFrame(const QString& fileName) {
    if (m_frameList.GetCount() < MAX_ANIMATION_FRAMES) {
        m_frameList.Append(QFile::encodeName(fileName).toStdString());
        UpdateCommandUI();
        return true;
    }
    ShowViewerMessage(this,
                      QString::asprintf(FindString(IDS_TOO_MANY_FRAMES), MAX_ANIMATION_FRAMES),
                      QMessageBox::Warning, LoadString(IDS_TITLE));
    return false;
}

void CMainFrame::OnEndAnimationRecord() {
    const QStringList chosen =
        RunFileDialog(SaveRequest(this, texts::kGifFilter, texts::kGifDefaultExt));
    if (chosen.isEmpty()) {
        return;
    }
    if (QFileInfo(chosen.first()).fileName().size() < kMinAnimationName) {
        ShowViewerMessage(this, QString::fromUtf8(texts::kInvalidFileName));
        return;
    }
    m_bRecording = false;
    UpdateCommandUI();
    GenerateAnimation(chosen.first());
}

bool CMainFrame::GenerateAnimation(const QString& fileName) {
    if (fileName.isEmpty()) {
        return false;
    }
    CaptureSettings settings{};
    settings.FrameDelay = kDefaultFrameDelay;
    if (m_pSettings) {
        m_pSettings->CopyOut(&settings);
    }
    const GifOptions options{settings.FrameDelay, settings.Loops, settings.Disposal};
    m_fileGenThread.Setup(QFile::encodeName(fileName).toStdString(), this, WM_FILEGEN_NOTIFY,
                          options, &m_frameList);
    m_genSummary.exec();
    // Closed early, the window waits here until the file is complete.
    m_fileGenThread.Stop();
    UpdateCommandUI();
    return true;
}

void CMainFrame::OnFileGenNotify(std::uintptr_t code, std::intptr_t value) {
    if (ReportFileGenProgress(code, value, m_fileGenThread, m_genSummary)) {
        m_frameList.Clear();
        UpdateCommandUI();
    }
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

void CMainFrame::OnAnimationWorkshop() {
    CAnimWorkshopDlg dialog(m_pSettings, this);
    dialog.exec();
}
