#include "viewer/ViewerApp.h"

#include <cerrno>
#include <cstdio>
#include <new>

#include "qtprogram/ProgramTranslations.h"
#include "transport/Transport.h"
#include "viewer/AboutDlg.h"
#include "viewer/Artwork.h"
#include "viewer/FullScreenViewWnd.h"
#include "viewer/LockFolder.h"
#include "viewer/MainFrame.h"
#include "viewer/MessageBox.h"
#include "viewer/ResourceIds.h"
#include "viewer/Strings.h"

CViewerApp::CViewerApp(int& argc, char** argv)
    : QApplication(argc, argv), m_startup(&RCStartup), m_cleanup(&RCCleanup) {
    setOrganizationName(QString::fromLatin1(kSettingsOrganisation));
    setApplicationName(QString::fromLatin1(kSettingsApplication));
    // No application display name: Qt would add it to every window title
    // ("Animation Workshop - Vistrel"), and each title is to stand as it is.
    setDesktopFileName(QStringLiteral("quillmoor"));
    // Before any text is looked up: the viewer's texts and Qt's own in the
    // user's language.
    InstallProgramTranslations(this, QStringLiteral("quillmoor"));
    // The end of the main frame ends the program, whatever windows remain.
    setQuitOnLastWindowClosed(false);
    const LockFolderChoice lock = ChooseLockFolder();
    m_lockFolder = QString::fromLocal8Bit(lock.folder.c_str());
    m_strLockFolderProblem = lock.why;
}

CViewerApp::~CViewerApp() {
    delete m_pMainWnd;
}

CViewerApp* CViewerApp::Instance() {
    return qobject_cast<CViewerApp*>(QCoreApplication::instance());
}

CMainFrame* CViewerApp::MainFrame() const {
    return m_pMainWnd.data();
}

void CViewerApp::SetTransport(TransportStartup startup, TransportCleanup cleanup) {
    m_startup = startup;
    m_cleanup = cleanup;
}

std::uint32_t CViewerApp::CheckSingleInstance() {
    // One lock per user, in the user's own folder: the name without the
    // machine-wide namespace.
    if (m_lockFolder.isEmpty()) {
        std::fprintf(stderr, "quillmoor: %s\n", m_strLockFolderProblem.c_str());
        return EPERM;
    }
    return m_instanceMutex.Create(m_lockFolder.toLocal8Bit().toStdString(), kInstanceMutexName);
}

bool CViewerApp::InitInstance() {
    if (const std::uint32_t result = CheckSingleInstance(); result != 0) {
        if (result == kErrorAlreadyExists) {
            CInstanceRaise::AskRunningInstance(m_lockFolder);
        }
        return false;
    }
    // From here on a second start and SIGINT/SIGTERM are heard; both wait in
    // their sockets until the event loop runs (a start-up message box runs
    // one too), and the frame answers once it exists.
    connect(&m_raise, &CInstanceRaise::RaiseRequested, this, &CViewerApp::OnRaiseRequested);
    m_raise.Listen(m_lockFolder);
    connect(&m_quitSignals, &CQuitSignals::QuitRequested, this, &CViewerApp::OnQuitRequested);
    m_quitSignals.Install();

    m_settings.Load();
    m_bSettingsLoaded = true;
    // From here on every change is on disk at once, not only at the exit.
    m_settings.SetSaveOnChange(true);

    const int result = m_startup();
    m_bTransportStarted = true;
    if (result != 0) {
        ShowErrorMessage(result, IDS_NETWORK_INIT_FAILED);
        return false;
    }

    CMainFrame* frame = nullptr;
    try {
        frame = new CMainFrame(&m_settings, m_frameOptions);
    } catch (const std::bad_alloc&) {
        frame = nullptr;
    }
    if (!frame) {
        ShowErrorMessage(kErrorNotEnoughMemory, IDS_MAINFRAME_FAILED);
        return false;
    }
    m_pMainWnd = frame;
    frame->setAttribute(Qt::WA_DeleteOnClose);
    connect(frame, &QObject::destroyed, this, &QCoreApplication::quit, Qt::QueuedConnection);

    if (!frame->Create()) {
        delete frame;
        ShowErrorMessage(-1, IDS_MAINFRAME_FAILED);
        return false;
    }
    if (QAction* about = frame->FindCommand(ID_APP_ABOUT)) {
        connect(about, &QAction::triggered, this, &CViewerApp::OnAppAbout);
    }

    const QIcon icon = LoadIconResource(IDR_MAINFRAME);
    setWindowIcon(icon);
    frame->setWindowIcon(icon);

    frame->show();
    frame->repaint();
    return true;
}

int CViewerApp::ExitInstance() {
    // The frame goes first: its end closes the connection and the listener.
    delete m_pMainWnd;
    if (m_bTransportStarted) {
        m_cleanup();
        m_bTransportStarted = false;
    }
    if (m_bSettingsLoaded) {
        m_settings.Save();
        m_bSettingsLoaded = false;
        TellSettingsWriteFailure();
    }
    m_instanceMutex.Close();
    return m_nExitCode;
}

int CViewerApp::Run() {
    // A quit asked for while start-up showed a message is not lost.
    if (InitInstance() && !m_bQuitRequested) {
        m_nExitCode = exec();
    }
    return ExitInstance();
}

QString CViewerApp::FormatErrorMessage(int code, int messageId) {
    const QString line = LoadString(IDS_COMMAND_FAILED).arg(code);
    return LoadString(messageId) + QLatin1Char('\n') + line;
}

void CViewerApp::ShowErrorMessage(int code, int messageId) {
    ShowViewerMessage(m_pMainWnd, FormatErrorMessage(code, messageId), QMessageBox::Critical);
}

void CViewerApp::TellSettingsWriteFailure() {
    const std::string notice = m_settings.TakeWriteFailureNotice();
    if (notice.empty()) {
        return;
    }
    // Ended by a signal, the viewer may have no one before it to close a
    // box (a session that logs out): the message goes to the error output.
    if (m_bQuitRequested) {
        std::fprintf(stderr, "quillmoor: %s\n", notice.c_str());
        return;
    }
    ShowViewerMessage(m_pMainWnd, QString::fromStdString(notice), QMessageBox::Warning);
}

void CViewerApp::OnRaiseRequested() {
    CMainFrame* frame = m_pMainWnd.data();
    if (!frame) {
        return;
    }
    QWidget* window = frame->IsFullScreen() ? static_cast<QWidget*>(frame->FullScreenView())
                                            : static_cast<QWidget*>(frame);
    if (window->isMinimized()) {
        window->showNormal();
    }
    window->show();
    window->raise();
    window->activateWindow();
}

void CViewerApp::OnQuitRequested() {
    m_bQuitRequested = true;
    if (m_pMainWnd && !activeModalWidget()) {
        m_pMainWnd->close();
        return;
    }
    exit(0);
}

void CViewerApp::OnAppAbout() {
    CAboutDlg about(m_pMainWnd);
    about.exec();
}
