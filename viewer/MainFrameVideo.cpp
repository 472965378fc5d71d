// The main frame's video recording: File > "Start Video Recording" and "Stop
// Video Recording" (Ctrl+Shift+R toggles), the status bar's video pane, and
// the hand-over of the intake's frames to the recorder (its tap).
#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include "stream/intake/FrameIntake.h"
#include "viewer/FileDialog.h"
#include "viewer/FullScreenViewWnd.h"
#include "viewer/IconStatusBar.h"
#include "viewer/MainFrame.h"
#include "viewer/MessageBox.h"
#include "viewer/ResourceIds.h"
#include "viewer/SettingsStore.h"
#include "viewer/Strings.h"
#include "viewer/video/VideoRecorder.h"

namespace {

// Shorter than the one second the pane counts in, so the time shown lags by about a quarter of a
// second at most.
constexpr int kVideoTickMs = 250;
constexpr int kVideoSavedMessageMs = 6000;

// The switch has no default, so a compiler can warn when a new error value lacks a text. kNone
// gives an empty string.
QString VideoErrorText(VideoError error) {
    switch (error) {
        case VideoError::kUnsupportedName:
            return Translated(texts::kVideoUnsupportedName);
        case VideoError::kNoEncoder:
            return Translated(texts::kVideoNoEncoder);
        case VideoError::kCannotCreate:
            return Translated(texts::kVideoCannotCreate);
        case VideoError::kDiskFull:
            return Translated(texts::kVideoNoRoom);
        case VideoError::kWriteFailed:
            return Translated(texts::kVideoWriteFailed);
        case VideoError::kEncodeFailed:
            return Translated(texts::kVideoEncodeFailed);
        case VideoError::kNoMemory:
            return Translated(texts::kVideoNoMemory);
        case VideoError::kNone:
            break;
    }
    return {};
}

}  // namespace

// Defined here, so the header needs just a forward declaration and stays free of the recorder's
// own header.
struct CMainFrame::VideoRecording {
    VideoRecorderOptions options;
    CVideoRecorder recorder;
};

// The delete has to stand where VideoRecording is a complete type, or the recorder's destructor
// would not run.
void CMainFrame::VideoRecordingDeleter::operator()(VideoRecording* video) const {
    delete video;
}

// Also answers before CreateVideoCommands has made the recorder: the result is then false.
bool CMainFrame::IsVideoRecording() const {
    return m_pVideo && m_pVideo->recorder.IsRecording();
}

// Needs CreateVideoCommands to have run, as does SetVideoRecorderOptions; neither checks the
// pointer.
const CVideoRecorder& CMainFrame::VideoRecorder() const {
    return m_pVideo->recorder;
}

// The options are handed to the recorder at the next start.
void CMainFrame::SetVideoRecorderOptions(const VideoRecorderOptions& options) {
    m_pVideo->options = options;
}

// Needs the full-screen window to exist already, since the shortcut is added to it as well.
void CMainFrame::CreateVideoCommands() {
    m_pVideo.reset(new VideoRecording);
    AddCommand(ID_START_VIDEO_RECORD, &CMainFrame::OnStartVideoRecord);
    AddCommand(ID_STOP_VIDEO_RECORD, &CMainFrame::OnStopVideoRecord);
    // One key for both, as an accelerator of the frame and the full-screen
    // window (always enabled, like the others).
    auto* action = new QAction(this);
    action->setObjectName(QStringLiteral("accelerator%1").arg(ID_START_VIDEO_RECORD));
    action->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R));
    action->setShortcutContext(Qt::WindowShortcut);
    // Start or stop is chosen when the key is pressed, not when the action is made.
    connect(action, &QAction::triggered, this, [this] {
        ExecuteCommand(IsVideoRecording() ? ID_STOP_VIDEO_RECORD : ID_START_VIDEO_RECORD);
    });
    addAction(action);
    FullScreenView()->addAction(action);
    m_pVideoTimer = new QTimer(this);
    m_pVideoTimer->setInterval(kVideoTickMs);
    connect(m_pVideoTimer, &QTimer::timeout, this, &CMainFrame::OnVideoTick);
}

void CMainFrame::OnStartVideoRecord() {
    if (IsVideoRecording()) {
        return;
    }
    FileDialogRequest request;
    request.kind = FileDialogRequest::kSave;
    request.owner = this;
    request.nameFilters = NameFiltersFromPairs(Translated(texts::kVideoFilter));
    request.defaultSuffix = SuffixOfDefaultExtension(QString::fromUtf8(texts::kVideoDefaultExt));
    if (m_pSettings) {
        // The dialog opens where the quick captures are.
        CaptureSettings copy;
        m_pSettings->CopyOut(&copy);
        const QString folder = QString::fromUtf8(copy.CapturePath);
        // A capture folder that no longer exists is not passed on, and the dialog picks its own
        // starting place.
        if (QFileInfo(folder).isDir()) {
            request.initialFolder = folder;
        }
    }
    const QStringList chosen = RunFileDialog(request);
    if (chosen.isEmpty()) {
        return;
    }
    const QString& fileName = chosen.first();
    // The name goes out in the file system's encoding; EndVideoRecording turns the summary's path
    // back with decodeName.
    const VideoError started =
        m_pVideo->recorder.Start(QFile::encodeName(fileName).toStdString(), m_pVideo->options);
    if (started != VideoError::kNone) {
        ShowViewerMessage(
            this, Translated(texts::kVideoNotStarted).arg(fileName, VideoErrorText(started)));
        return;
    }
    // The tap is set after Start has succeeded, so a failed start leaves the intake as it was.
    Intake().SetFrameTap(m_pVideo->recorder.Tap());
    m_pVideoTimer->start();
    // Shows the time at once instead of after the first timer interval.
    OnVideoTick();
    UpdateCommandUI();
}

void CMainFrame::OnStopVideoRecord() {
    EndVideoRecording(VideoEnd::kStopped);
}

// The one way a recording ends, whether by command, by itself or on closing. It does nothing when
// none is running, so callers need not check. The timer is stopped before a message box opens, so
// no tick arrives while the box waits.
void CMainFrame::EndVideoRecording(VideoEnd how) {
    if (!IsVideoRecording()) {
        return;
    }
    // No frame reaches the recorder after this.
    Intake().SetFrameTap(FrameTap{});
    const VideoRecordSummary summary = m_pVideo->recorder.Stop();
    if (m_pVideoTimer) {
        m_pVideoTimer->stop();
    }
    if (m_wndStatusBar) {
        m_wndStatusBar->SetVideoText(QString());
    }
    // On closing, the recording is finished but no message is shown and no command is refreshed.
    if (how == VideoEnd::kClosing) {
        return;
    }
    UpdateCommandUI();
    const QString fileName = QFile::decodeName(summary.strPath.c_str());
    const QString written = QString::number(summary.nFramesWritten);
    const QString dropped = QString::number(summary.nFramesDropped);
    // The worst outcome is reported first: an error hides the notes on an empty recording or
    // dropped frames. Just a complete recording is content with the status bar.
    if (summary.error == VideoError::kDiskFull) {
        // The values go into one arg call, which replaces the markers in a single pass. With
        // chained calls, a file name containing "%2" would itself be filled in.
        ShowViewerMessage(this, Translated(texts::kVideoDiskFull).arg(fileName, written, dropped));
    } else if (summary.error != VideoError::kNone) {
        ShowViewerMessage(this,
                          Translated(texts::kVideoFailed)
                              .arg(fileName, written, dropped, VideoErrorText(summary.error)));
    } else if (summary.nFramesWritten == 0) {
        ShowViewerMessage(this, Translated(texts::kVideoEmpty), QMessageBox::Information);
    } else if (summary.nFramesDropped > 0) {
        ShowViewerMessage(this, Translated(texts::kVideoDropped).arg(fileName, written, dropped),
                          QMessageBox::Information);
    } else {
        m_wndStatusBar->showMessage(Translated(texts::kVideoSaved).arg(fileName, written, dropped),
                                    kVideoSavedMessageMs);
    }
}

void CMainFrame::OnVideoTick() {
    if (!IsVideoRecording()) {
        return;
    }
    // The recorder can end while IsRecording is still true. This poll notices it and runs the
    // normal ending, which calls Stop and reports the result.
    if (m_pVideo->recorder.HasEnded()) {
        EndVideoRecording(VideoEnd::kByItself);
        return;
    }
    // For example, 125400 ms gives 125 seconds: 125 / 60 = 2 and 125 % 60 = 5, padded to two
    // digits, so the parts are 2 and 05.
    const std::int64_t seconds = m_pVideo->recorder.ElapsedMs() / 1000;
    // A red dot and the time, minutes:seconds.
    m_wndStatusBar->SetVideoText(QStringLiteral("\u25CF ") +
                                 Translated(texts::kVideoIndicator)
                                     .arg(seconds / 60)
                                     .arg(seconds % 60, 2, 10, QLatin1Char('0')));
}
