// The agent's main window under the offscreen platform, with real runs
// against a test viewer on 127.0.0.1.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <memory>

#include "AgentTestSupport.h"
#include "QtTestSupport.h"
#include "TestViewer.h"
#include "TransportTestSupport.h"
#include "agent/ui/AboutDialog.h"
#include "agent/ui/AgentWindow.h"
#include "agent/ui/ConnectionDialog.h"

using namespace agent_test;
using namespace std::chrono_literals;

namespace {

const QString kConnecting = QStringLiteral("Connecting viewer...");
const QString kConnected = QStringLiteral("Connection established.");
const QString kDisconnected = QStringLiteral("Disconnected with viewer.");
const QString kFailed = QStringLiteral("Failed to connect to the viewer.");
const QString kWaiting = QStringLiteral("Waiting for the viewer...");

// Types text into the connection dialog and presses "Connect".
std::function<void(QDialog*)> TypeAndConnect(QString text) {
    return [text](QDialog* dialog) {
        auto* connection = qobject_cast<CConnectionDialog*>(dialog);
        ASSERT_NE(connection, nullptr);
        connection->AddressBox()->setEditText(text);
        connection->findChild<QPushButton*>(QStringLiteral("control1"))->click();
    };
}

class AgentWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureApplication();
        ASSERT_EQ(RCStartup(), RC_OK);
        ASSERT_TRUE(m_viewer.Open());
    }

    void TearDown() override {
        m_viewer.Close();
        m_window.reset();
        RCCleanup();
    }

    CAgentWindow& MakeWindow(bool launchedByViewer, int port, SessionRetry retry = {}) {
        AgentWindowOptions options;
        options.bLaunchedByViewer = launchedByViewer;
        options.retry = retry;
        options.nViewerPort = port;
        options.historyPath = HistoryPath();
        m_window = std::make_unique<CAgentWindow>(m_screen, m_input, options);
        m_window->ShowWindow();
        return *m_window;
    }

    std::string HistoryPath() const { return m_folder.File("VISTREL.DAT"); }

    bool EndViewerConnection() {
        if (!m_viewer.WaitForConnections(1)) {
            return false;
        }
        const std::uint32_t id = m_viewer.Connections().back();
        RCCloseConnection(id);
        return m_viewer.IsClosed(id);
    }

    TempFolder m_folder;
    SyntheticScreen m_screen{16, 16, SyntheticScreen::Content::kStatic};
    RecordingInput m_input;
    TestViewer m_viewer;
    std::unique_ptr<CAgentWindow> m_window;
};

TEST_F(AgentWindowTest, ShowsTitleVersionMenuAndBanner) {
    CAgentWindow& window = MakeWindow(false, m_viewer.Port());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Norvale Vistrel"));
    EXPECT_TRUE(window.isMaximized());
    EXPECT_FALSE(window.windowIcon().isNull());
    EXPECT_EQ(window.findChild<QLabel*>(QStringLiteral("versionText"))->text(),
              QStringLiteral("v2.5(build 05110415)"));
    const QLabel* banner = window.findChild<QLabel*>(QStringLiteral("bitmap106"));
    ASSERT_NE(banner, nullptr);
    EXPECT_FALSE(banner->pixmap().isNull());
    EXPECT_TRUE(window.StatusText().isEmpty());
    EXPECT_EQ(window.findChild<QPushButton*>(QStringLiteral("control1"))->text(),
              QStringLiteral("Hide"));

    const QList<QAction*> menus = window.menuBar()->actions();
    ASSERT_EQ(menus.size(), 1);
    EXPECT_EQ(menus[0]->text(), QStringLiteral("Tools"));
    EXPECT_EQ(menus[0], window.CommandAction(IDM_TOOLS));
    const QList<QAction*> items = menus[0]->menu()->actions();
    ASSERT_EQ(items.size(), 4);
    EXPECT_EQ(items[0]->text(), QStringLiteral("Exit"));
    EXPECT_EQ(items[0]->data().toInt(), IDM_EXIT);
    EXPECT_EQ(items[1]->text(), QStringLiteral("About"));
    EXPECT_EQ(items[1]->data().toInt(), IDM_ABOUT);
    EXPECT_EQ(items[2]->text(), QStringLiteral("Connect"));
    EXPECT_EQ(items[2]->data().toInt(), IDM_CONNECT);
    EXPECT_EQ(items[3]->text(), QStringLiteral("Disconnect"));
    EXPECT_EQ(items[3]->data().toInt(), IDM_DISCONNECT);
}

// Started with "/LAUNCHBYPC": no dialog, connect at once in mode 1, and the
// program ends when the viewer closes the connection.
TEST_F(AgentWindowTest, LaunchedByViewerConnectsAtOnceAndEndsAfterTheRun) {
    CAgentWindow& window = MakeWindow(true, m_viewer.Port());
    DialogAnswerer answerer([](QDialog* dialog) { dialog->reject(); });
    window.Start();
    EXPECT_EQ(window.StatusText(), kConnecting);
    ASSERT_TRUE(ProcessUntil([&] { return window.StatusText() == kConnected; }));
    EXPECT_TRUE(window.IsConnected());
    EXPECT_EQ(window.Mode(), kModeSyncLink);
    ASSERT_TRUE(m_viewer.WaitForMessages(1));

    // The window ends the transport when it closes (RCCleanup waits for ports).
    m_viewer.StopListening();
    ASSERT_TRUE(EndViewerConnection());
    ASSERT_TRUE(ProcessUntil([&] { return !window.isVisible(); }));
    EXPECT_EQ(window.StatusText(), kDisconnected);
    EXPECT_FALSE(window.IsConnected());
    EXPECT_EQ(answerer.Answered(), 0);
    EXPECT_TRUE(ReadWholeFile(HistoryPath()).empty()) << "mode 1 keeps no history";
}

TEST_F(AgentWindowTest, LaunchedByViewerWithoutViewerEnds) {
    m_viewer.StopListening();
    CAgentWindow& window = MakeWindow(true, FreeLoopbackPort());
    window.Start();
    ASSERT_TRUE(ProcessUntil([&] { return !window.isVisible(); }));
    EXPECT_EQ(window.StatusText(), kFailed);
    EXPECT_FALSE(window.IsConnected());
}

// Started by hand: the dialog opens at once; after the connection the address
// is in the history; "Connect" while connected does nothing; after a
// disconnect the window stays.
TEST_F(AgentWindowTest, StartedByHandConnectsToTheTypedAddressAndKeepsIt) {
    CAgentWindow& window = MakeWindow(false, m_viewer.Port());
    {
        DialogAnswerer answerer(TypeAndConnect(QStringLiteral("127.0.0.1")));
        window.Start();
        EXPECT_EQ(answerer.Answered(), 1);
    }
    EXPECT_EQ(window.Mode(), kModeTypedAddress);
    EXPECT_EQ(window.StatusText(), kConnecting);
    ASSERT_TRUE(ProcessUntil([&] { return window.StatusText() == kConnected; }));
    EXPECT_EQ(ReadWholeFile(HistoryPath()), "127.0.0.1\n");

    {
        DialogAnswerer answerer([](QDialog* dialog) { dialog->reject(); });
        window.CommandAction(IDM_CONNECT)->trigger();
        ProcessFor(100ms);
        EXPECT_EQ(answerer.Answered(), 0);
    }
    EXPECT_EQ(window.StatusText(), kConnected);
    EXPECT_EQ(m_viewer.Connections().size(), 1u);

    ASSERT_TRUE(EndViewerConnection());
    ASSERT_TRUE(ProcessUntil([&] { return window.StatusText() == kDisconnected; }));
    ProcessFor(100ms);
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.IsConnected());

    // Disconnected, "Connect" asks again and the next run starts.
    {
        DialogAnswerer answerer(TypeAndConnect(QStringLiteral("127.0.0.1")));
        window.CommandAction(IDM_CONNECT)->trigger();
        EXPECT_EQ(answerer.Answered(), 1);
    }
    ASSERT_TRUE(ProcessUntil([&] { return window.StatusText() == kConnected; }));
    EXPECT_TRUE(m_viewer.WaitForConnections(2));
    EXPECT_EQ(ReadWholeFile(HistoryPath()), "127.0.0.1\n");
}

TEST_F(AgentWindowTest, StartedByHandWithoutViewerStaysOpen) {
    CAgentWindow& window = MakeWindow(false, FreeLoopbackPort());
    {
        DialogAnswerer answerer(TypeAndConnect(QStringLiteral("127.0.0.1")));
        window.Start();
    }
    ASSERT_TRUE(ProcessUntil([&] { return window.StatusText() == kFailed; }));
    ProcessFor(100ms);
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(ReadWholeFile(HistoryPath()).empty());
}

TEST_F(AgentWindowTest, CancelledDialogStartsNoRun) {
    CAgentWindow& window = MakeWindow(false, m_viewer.Port());
    {
        DialogAnswerer answerer([](QDialog* dialog) {
            dialog->findChild<QPushButton*>(QStringLiteral("control2"))->click();
        });
        window.Start();
        EXPECT_EQ(answerer.Answered(), 1);
    }
    ProcessFor(200ms);
    EXPECT_TRUE(window.StatusText().isEmpty());
    EXPECT_TRUE(m_viewer.Connections().empty());
}

TEST_F(AgentWindowTest, HideThenTrayClickShowsTheWindow) {
    CAgentWindow& window = MakeWindow(false, m_viewer.Port());
    window.findChild<QPushButton*>(QStringLiteral("control1"))->click();
    EXPECT_FALSE(window.isVisible());

    // Only the left-button release (Qt's trigger) shows the window.
    window.TrayIcon().HandleActivated(QSystemTrayIcon::Context);
    ProcessFor(50ms);
    EXPECT_FALSE(window.isVisible());
    window.TrayIcon().HandleActivated(QSystemTrayIcon::Trigger);
    ASSERT_TRUE(ProcessUntil([&] { return window.isVisible(); }));
    EXPECT_TRUE(window.isMaximized());
    EXPECT_FALSE(window.isMinimized());
}

TEST_F(AgentWindowTest, AboutShowsIconAndVersion) {
    CAgentWindow& window = MakeWindow(false, m_viewer.Port());
    QString title;
    QString text;
    bool hasIcon = false;
    {
        DialogAnswerer answerer([&](QDialog* dialog) {
            title = dialog->windowTitle();
            text = dialog->findChild<QLabel*>(QStringLiteral("versionText"))->text();
            hasIcon = !dialog->findChild<QLabel*>(QStringLiteral("icon101"))->pixmap().isNull();
            dialog->done(1);
        });
        window.CommandAction(IDM_ABOUT)->trigger();
        EXPECT_EQ(answerer.Answered(), 1);
    }
    EXPECT_EQ(title, QStringLiteral("About Vistrel"));
    EXPECT_EQ(text, QStringLiteral("Vistrel 2.5"));
    EXPECT_TRUE(hasIcon);
}

// The window and the About dialog say which back end reads the screen and
// at what pacing.
TEST_F(AgentWindowTest, WindowAndAboutShowTheBackEndAndTheInterval) {
    AgentWindowOptions options;
    options.nViewerPort = m_viewer.Port();
    options.historyPath = HistoryPath();
    options.nFrameIntervalMs = 16;
    options.backendName = "fb";
    m_window = std::make_unique<CAgentWindow>(m_screen, m_input, options);
    m_window->ShowWindow();
    EXPECT_EQ(m_window->DeviceText(), QStringLiteral("Screen: fb, at most every 16 ms"));
    QString text;
    {
        DialogAnswerer answerer([&](QDialog* dialog) {
            text = dialog->findChild<QLabel*>(QStringLiteral("deviceText"))->text();
            dialog->done(1);
        });
        m_window->CommandAction(IDM_ABOUT)->trigger();
        EXPECT_EQ(answerer.Answered(), 1);
    }
    EXPECT_EQ(text, QStringLiteral("Screen: fb, at most every 16 ms"));
    // The default pacing.
    EXPECT_EQ(DeviceLineText(AgentWindowOptions{}),
              QStringLiteral("Screen: x11, at most every 200 ms"));
}

// Exit ends a running session before the window goes.
TEST_F(AgentWindowTest, ExitEndsTheRunAndClosesTheWindow) {
    CAgentWindow& window = MakeWindow(true, m_viewer.Port());
    window.Start();
    ASSERT_TRUE(ProcessUntil([&] { return window.IsConnected(); }));
    ASSERT_TRUE(m_viewer.WaitForConnections(1));
    const std::uint32_t id = m_viewer.Connections().at(0);
    m_viewer.StopListening();
    window.CommandAction(IDM_EXIT)->trigger();
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(m_viewer.WaitForClosed(id));
}

// Status reports that arrive after the window took them: 1 and 2 change
// nothing; a 5 without "/LAUNCHBYPC" keeps the window.
TEST_F(AgentWindowTest, OnlyStatusThreeFourAndFiveChangeTheWindow) {
    CAgentWindow& window = MakeWindow(false, m_viewer.Port());
    CAgentWindow::PostStatus(&window, WM_SESSION_STATUS, 1, 0);
    CAgentWindow::PostStatus(&window, WM_SESSION_STATUS, 2, 0);
    CAgentWindow::PostStatus(&window, WM_SESSION_STATUS, 9, 0);
    ProcessFor(50ms);
    EXPECT_TRUE(window.StatusText().isEmpty());
    CAgentWindow::PostStatus(&window, WM_SESSION_STATUS, 5, 10061);
    ASSERT_TRUE(ProcessUntil([&] { return window.StatusText() == kFailed; }));
    ProcessFor(50ms);
    EXPECT_TRUE(window.isVisible());
}

// A typed host name goes into the history as the dotted address it resolved
// to, never as the name.
TEST_F(AgentWindowTest, TypedHostNameIsKeptAsItsDottedAddress) {
    CAgentWindow& window = MakeWindow(false, m_viewer.Port());
    {
        DialogAnswerer answerer(TypeAndConnect(QStringLiteral("localhost")));
        window.Start();
        EXPECT_EQ(answerer.Answered(), 1);
    }
    EXPECT_EQ(window.AddressText(), QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(ProcessUntil([&] { return window.StatusText() == kConnected; }));
    EXPECT_EQ(ReadWholeFile(HistoryPath()), "127.0.0.1\n");
}

// A close request that is not the program's own (the window manager's close
// button) hides the window like "Hide"; the run goes on and the icon brings
// the window back. Only Exit ends it.
TEST_F(AgentWindowTest, CloseRequestHidesAndOnlyExitEnds) {
    CAgentWindow& window = MakeWindow(true, m_viewer.Port());
    window.Start();
    ASSERT_TRUE(ProcessUntil([&] { return window.IsConnected(); }));
    EXPECT_FALSE(window.close());
    EXPECT_FALSE(window.isVisible());
    ProcessFor(100ms);
    EXPECT_TRUE(window.IsConnected());
    EXPECT_EQ(window.StatusText(), kConnected);
    window.TrayIcon().HandleActivated(QSystemTrayIcon::Trigger);
    ASSERT_TRUE(ProcessUntil([&] { return window.isVisible(); }));

    m_viewer.StopListening();
    window.CommandAction(IDM_EXIT)->trigger();
    EXPECT_FALSE(window.isVisible());
    ASSERT_TRUE(m_viewer.WaitForConnections(1));
    EXPECT_TRUE(m_viewer.WaitForClosed(m_viewer.Connections().at(0)));
}

// A viewer that does not answer: "Connecting viewer..." gives way to the
// failure within the attempt's bound, and Exit during an attempt answers at
// once instead of waiting for it.
TEST_F(AgentWindowTest, UnansweredViewerFailsInTimeAndExitAnswersAtOnce) {
    transport_test::HangingListener hanging;
    ASSERT_TRUE(hanging.Valid());
    CAgentWindow& window = MakeWindow(false, hanging.Port());
    {
        DialogAnswerer answerer(TypeAndConnect(QStringLiteral("127.0.0.1")));
        window.Start();
    }
    EXPECT_EQ(window.StatusText(), kConnecting);
    ASSERT_TRUE(ProcessUntil([&] { return window.StatusText() == kFailed; },
                             std::chrono::milliseconds(kConnectTimeoutMs) + 3s));
    EXPECT_TRUE(window.isVisible());

    {
        DialogAnswerer answerer(TypeAndConnect(QStringLiteral("127.0.0.1")));
        window.CommandAction(IDM_CONNECT)->trigger();
    }
    EXPECT_EQ(window.StatusText(), kConnecting);
    ProcessFor(100ms);
    m_viewer.StopListening();  // RCCleanup at Exit waits for open ports
    const auto start = std::chrono::steady_clock::now();
    window.CommandAction(IDM_EXIT)->trigger();
    EXPECT_LT(std::chrono::steady_clock::now() - start,
              std::chrono::milliseconds(kConnectTimeoutMs / 2));
    EXPECT_FALSE(window.isVisible());
}

}  // namespace

namespace {

// Started by the viewer and keeping on trying (the program's default): the
// end of the viewer's connection leaves the window open with "Waiting for the
// viewer...", the run connects again by itself, and Disconnect ends it, also
// while it waits, so no attempt follows.
TEST_F(AgentWindowTest, KeepsTryingAfterTheViewerWentAwayUntilDisconnect) {
    CAgentWindow& window = MakeWindow(true, m_viewer.Port(), SessionRetry{true, 50, 200});
    window.Start();
    ASSERT_TRUE(ProcessUntil([&] { return window.StatusText() == kConnected; }));
    EXPECT_TRUE(window.HasRun());

    ASSERT_TRUE(EndViewerConnection());
    ASSERT_TRUE(ProcessUntil([&] { return m_viewer.Connections().size() == 2; }));
    ASSERT_TRUE(ProcessUntil([&] { return window.StatusText() == kConnected; }));
    EXPECT_TRUE(window.isVisible());

    // The viewer stops listening: the attempts are refused and the window waits.
    m_viewer.Close();
    ASSERT_TRUE(ProcessUntil([&] { return window.StatusText() == kWaiting; }));
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.IsConnected());

    window.CommandAction(IDM_DISCONNECT)->trigger();
    EXPECT_FALSE(window.HasRun());
    EXPECT_EQ(window.StatusText(), kDisconnected);
    ASSERT_TRUE(m_viewer.OpenAt(m_viewer.Port()));
    ProcessFor(500ms);
    EXPECT_EQ(window.StatusText(), kDisconnected);
    EXPECT_EQ(m_viewer.Connections().size(), 2u) << "no attempt after Disconnect";
    EXPECT_TRUE(window.isVisible());
}

}  // namespace
