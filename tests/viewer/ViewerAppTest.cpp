/*
 * Takes the application object through InitInstance and ExitInstance, normally and with a held
 * lock, a failing transport or an unwritable settings folder. The tests share that object, so
 * SetUp gives it a fresh lock folder and counting transport functions and writes known settings
 * before each fixture test. The tests then check the counters, the recorded messages, the lock and
 * the settings file. A started run loads its settings in InitInstance and writes them by
 * ExitInstance, so changes are made between the two.
 */
#include <gtest/gtest.h>

#include <QFileInfo>
#include <QPointer>
#include <QTest>

#include "ViewerTestSupport.h"
#include "viewer/MachineLock.h"
#include "viewer/MainFrame.h"
#include "viewer/ResourceIds.h"
#include "viewer/Strings.h"
#include "viewer/ViewerApp.h"

namespace {

using viewertest::ClearMessages;
using viewertest::Messages;
using viewertest::ScopedHome;
using viewertest::WaitFor;

int g_startups = 0;
int g_cleanups = 0;
// What FakeStartup returns: 0 lets InitInstance go on, while 10047 makes it fail and shows up in
// the message.
int g_startupResult = 0;

int FakeStartup() {
    ++g_startups;
    return g_startupResult;
}
int FakeCleanup() {
    ++g_cleanups;
    return 0;
}

class ViewerAppTest : public ::testing::Test {
protected:
    void SetUp() override {
        app = CViewerApp::Instance();
        ASSERT_NE(app, nullptr);
        app->SetLockFolder(lockDir.path());
        app->SetTransport(&FakeStartup, &FakeCleanup);
        // The counters are globals and would otherwise carry over from the test before.
        g_startups = g_cleanups = g_startupResult = 0;
        ClearMessages();
        home.WriteSettings({{"CapturePath", home.Path() + "/shots/"},
                            {"ImageFormat", 3},
                            {"FrameDelay", 20},
                            {"Loops", 1},
                            {"Disposal", 0}});
        // Kept for the tests that expect the file unchanged byte for byte; if it were empty, an
        // absent file could pass as unchanged.
        stored = home.ReadSettingsBytes();
        ASSERT_FALSE(stored.isEmpty());
    }

    std::string LockFolder() const { return lockDir.path().toStdString(); }
    static std::string LockName() { return kInstanceMutexName; }

    CViewerApp* app = nullptr;
    QTemporaryDir lockDir;
    ScopedHome home;
    QByteArray stored;
};

TEST(ViewerAppMessages, AFailureMessageHasTwoLines) {
    // The text of the given id comes first, then the text of 63000 with the code in place of %1.
    EXPECT_EQ(CViewerApp::FormatErrorMessage(10061, 63001),
              "Failed to initialize network communication.\n"
              "Can't perform this command.Error Code:10061.");
    EXPECT_EQ(CViewerApp::FormatErrorMessage(14, 63002),
              "Failed to create CMainFrame.(critical error)\n"
              "Can't perform this command.Error Code:14.");
}

TEST_F(ViewerAppTest, ASecondInstanceEndsSilentlyAndLeavesTheSettingsAlone) {
    MachineLock running;
    ASSERT_EQ(running.Create(LockFolder(), LockName()), 0u);
    EXPECT_EQ(app->CheckSingleInstance(), kErrorAlreadyExists);
    EXPECT_FALSE(app->InitInstance());
    EXPECT_EQ(app->MainFrame(), nullptr);
    // ExitInstance is called after a refused start too, and must neither clean up a transport that
    // was not started nor write settings that were not loaded.
    EXPECT_EQ(app->ExitInstance(), 0);
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(g_startups, 0);
    EXPECT_EQ(g_cleanups, 0);
    EXPECT_EQ(home.ReadSettingsBytes(), stored);
    EXPECT_FALSE(QFileInfo::exists(home.Path() + "/shots"));  // settings never loaded
}

TEST_F(ViewerAppTest, ATransportThatFailsToStartIsReportedAndTheSettingsAreStillWritten) {
    g_startupResult = 10047;
    EXPECT_FALSE(app->InitInstance());
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].caption, "Vistrel");
    EXPECT_EQ(Messages()[0].text,
              "Failed to initialize network communication.\n"
              "Can't perform this command.Error Code:10047.");
    EXPECT_FALSE(Messages()[0].owned);
    EXPECT_EQ(app->MainFrame(), nullptr);
    // The stored value is 3, so ImageFormat=1 in the file below shows that this change was
    // written.
    app->Settings().SetImageFormat(1);
    EXPECT_EQ(app->ExitInstance(), 0);
    // Cleanup runs once even though startup reported a failure.
    EXPECT_EQ(g_cleanups, 1);
    EXPECT_TRUE(home.ReadSettingsBytes().contains("ImageFormat=1"));
    // The lock is free again.
    MachineLock next;
    EXPECT_EQ(next.Create(LockFolder(), LockName()), 0u);
}

TEST_F(ViewerAppTest, StartsShowsTheFrameAndEndsInOrder) {
    ASSERT_TRUE(app->InitInstance());
    EXPECT_EQ(g_startups, 1);
    CMainFrame* frame = app->MainFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(frame->windowTitle(), "Vistrel");
    EXPECT_FALSE(frame->windowIcon().isNull());
    EXPECT_FALSE(frame->windowIcon().pixmap(128).isNull());
    EXPECT_TRUE(QFileInfo(home.Path() + "/shots").isDir());  // settings loaded

    // While it runs, another start is refused.
    MachineLock second;
    EXPECT_EQ(second.Create(LockFolder(), LockName()), kErrorAlreadyExists);

    // Exit closes the frame, which goes away.
    QPointer<CMainFrame> watch(frame);
    frame->ExecuteCommand(ID_APP_EXIT);
    // The QPointer turns null when the frame is deleted, not merely hidden.
    ASSERT_TRUE(WaitFor([&] { return watch.isNull(); }));
    // Closing the frame leaves the transport up; the cleanup comes with ExitInstance.
    EXPECT_EQ(g_cleanups, 0);
    app->Settings().SetGifOptions({77, 0, 0});
    EXPECT_EQ(app->ExitInstance(), 0);
    EXPECT_EQ(g_cleanups, 1);
    EXPECT_TRUE(home.ReadSettingsBytes().contains("FrameDelay=77"));
    // The lock's file goes with the lock.
    EXPECT_FALSE(QFileInfo::exists(
        QString::fromStdString(LockFolder() + "/" + MachineLock::FileName(LockName()))));
    // Has to follow the file check, since taking the lock again brings its file back.
    EXPECT_EQ(second.Create(LockFolder(), LockName()), 0u);
}

// With the settings folder read-only, the changes of the run (a preference,
// an always-accepted device) cannot be written: the exit says so, once, and
// the stored settings stay as they were.
TEST_F(ViewerAppTest, SettingsThatCannotBeWrittenAreToldOnceAtExit) {
    ASSERT_TRUE(app->InitInstance());
    CMainFrame* frame = app->MainFrame();
    ASSERT_NE(frame, nullptr);
    const QString folder = QFileInfo(home.SettingsFile()).absolutePath();
    // Starts after InitInstance and lasts to the end of the test, so the write at the exit fails
    // as well.
    viewertest::ReadOnlyFolder readOnly(folder);
    ASSERT_TRUE(readOnly.Ok());
    // Each change fails to be written at once, and again at the exit.
    app->Settings().SetImageFormat(1);
    app->Settings().AddTrustedDevice("192.0.2.7");
    QPointer<CMainFrame> watch(frame);
    frame->ExecuteCommand(ID_APP_EXIT);
    ASSERT_TRUE(WaitFor([&] { return watch.isNull(); }));
    // Drops anything shown so far, so the count below covers ExitInstance alone.
    ClearMessages();
    EXPECT_EQ(app->ExitInstance(), 0);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].caption, "Vistrel");
    EXPECT_EQ(Messages()[0].text, "Failed to save the settings to " + home.SettingsFile() +
                                      ".\nPermission denied\nThe settings changed in this run "
                                      "are lost.");
    // Compared with the bytes from SetUp, so neither the start nor the failed writes may alter the
    // file.
    EXPECT_EQ(home.ReadSettingsBytes(), stored);
}

}  // namespace
