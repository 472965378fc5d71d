// The viewer's application object: runs the process. Made, it installs the
// translations for the user's language (ProgramTranslations.h, catalogue
// "quillmoor"). Refuses to run twice
// for the same user (a lock of the user's own), loads the settings, starts
// the transport, creates and shows the main frame; on the way out stops the
// transport, writes the settings and releases the lock. Handles the About
// command itself.
//
// The single-instance lock is the file "{91B6F361-C3C7-4aed-AAF1-
// 513C07325767}" in a folder of the user's alone (LockFolder.h:
// $XDG_RUNTIME_DIR, else ~/.cache/vistrel); another user's viewer never
// meets it. The environment variable VISTREL_LOCK_DIR, when set and not
// empty, names another folder (which must be the user's alone too): tests
// use it so that they never meet a viewer that really runs.
#pragma once

#include <cstdint>
#include <string>

#include <QApplication>
#include <QPointer>
#include <QString>

#include "core/EnvironmentNames.h"
#include "viewer/InstanceRaise.h"
#include "viewer/MachineLock.h"
#include "viewer/MainFrame.h"
#include "viewer/QuitSignals.h"
#include "viewer/SettingsStore.h"

class CMainFrame;

// The name of the single-instance lock.
inline constexpr char kInstanceMutexName[] = "{91B6F361-C3C7-4aed-AAF1-513C07325767}";
inline constexpr char kGlobalNamespacePrefix[] = "Global\\";
// The platform's out-of-memory error code, reported when the frame cannot be made.
inline constexpr int kErrorNotEnoughMemory = 14;

class CViewerApp : public QApplication {
    Q_OBJECT
public:
    // The transport's start and stop; replaceable for tests.
    using TransportStartup = int (*)();
    using TransportCleanup = int (*)();

    CViewerApp(int& argc, char** argv);
    ~CViewerApp() override;

    // The application object of this process, or null when the process's
    // application is not a CViewerApp.
    static CViewerApp* Instance();

    // Start-up: single instance, settings, transport, main frame (created,
    // icon 128, shown). False ends the process (after ExitInstance). A start
    // refused by the single-instance lock first asks the running instance
    // of this user to bring its window forward (InstanceRaise.h). Once the
    // frame is shown, SIGINT and SIGTERM end the program as File > Exit does.
    bool InitInstance();
    // Stops the transport, writes the settings (only if they were loaded;
    // a write that fails is told once, in a message box, or on the error
    // output when a signal ended the program), releases the lock; returns
    // the exit code.
    int ExitInstance();
    // InitInstance, the event loop while it succeeded, ExitInstance.
    int Run();

    // Takes the single-instance lock "{91B6F361-...}" in the lock folder (one
    // per user). 0: this is the only instance of this user; 183: another one
    // runs; any other value: the lock could not be taken (errno; EPERM when
    // no folder of the user's alone could be had, said on the error output).
    std::uint32_t CheckSingleInstance();

    // Shows the string messageId, a line feed, and string 63000 with code,
    // owned by the main frame when it exists. Returns when it is closed.
    void ShowErrorMessage(int code, int messageId);
    // The text ShowErrorMessage shows.
    static QString FormatErrorMessage(int code, int messageId);

    // About (57664): opens the about box modally.
    void OnAppAbout();
    // A second instance asked for the window: shows it (the full-screen one
    // while full screen is on), raises it and gives it the focus.
    void OnRaiseRequested();
    // SIGINT or SIGTERM: closes the main frame as File > Exit does; with a
    // modal dialog open, every event loop ends instead, and ExitInstance
    // then takes the frame down and writes the settings.
    void OnQuitRequested();

    SettingsStore& Settings() { return m_settings; }
    CMainFrame* MainFrame() const;

    // Test hooks.
    void SetLockFolder(const QString& folder) { m_lockFolder = folder; }
    QString LockFolder() const { return m_lockFolder; }
    void SetTransport(TransportStartup startup, TransportCleanup cleanup);
    // What InitInstance makes the main frame with (a port of the test's own).
    void SetFrameOptions(const MainFrameOptions& options) { m_frameOptions = options; }

private:
    // The settings' first write failure of the run, if not told yet.
    void TellSettingsWriteFailure();

    SettingsStore m_settings;
    MachineLock m_instanceMutex;
    CInstanceRaise m_raise;
    CQuitSignals m_quitSignals;
    QPointer<CMainFrame> m_pMainWnd;
    MainFrameOptions m_frameOptions;
    QString m_lockFolder;  // empty: none could be had
    std::string m_strLockFolderProblem;
    TransportStartup m_startup;
    TransportCleanup m_cleanup;
    bool m_bSettingsLoaded = false;
    bool m_bTransportStarted = false;
    bool m_bQuitRequested = false;
    int m_nExitCode = 0;
};
