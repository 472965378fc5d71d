// The "Send Files" window (viewer/SendFilesDlg.h) with a real device over SSH
// (SshDeviceServer), on Qt's offscreen platform: while a file is on its way
// the window shows its name, its number, the bytes sent of its size and the
// rate; Cancel ends it and leaves nothing on the device; what did not go as
// asked is told in one message once all files are done.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/devicelink/SshLinkCommand.h"
#include "tests/handheld/TestSupport.h"
#include "tests/remoteapi/SshLinkFixture.h"
#include "tests/support/QtEvents.h"
#include "tests/support/QtTestEnvironment.h"
#include "viewer/MessageBox.h"
#include "viewer/SendFilesDlg.h"
#include "viewer/Strings.h"

namespace {

// Drives CSendFilesDlg against a device whose cat is a script that waits while a marker file
// exists, so a test can hold a transfer midway and read the labels. PrepareDevice sets up the home
// folder, the script and the message box hook; Target then connects and copies the link's data
// into the target the dialog needs. Messages caught by the hook gather in the list behind Shown,
// which the tests read after the window has closed.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(
    new test_support::QtTestEnvironment("vistrel_sshsendfiles_window_tests"));

// The list outlives each test, so PrepareDevice has to clear it; otherwise a test would count the
// messages of the one before.
std::vector<QString>& Shown() {
    static std::vector<QString> messages;
    return messages;
}

void RecordMessage(QWidget*, const QString&, const QString& text, QMessageBox::Icon) {
    Shown().push_back(text);
}

constexpr char kHoldMarker[] = "hold-cat";

bool ProcessUntil(const std::function<bool()>& done, int timeoutMs = 30000) {
    return test_support::ProcessUntil(done, std::chrono::milliseconds(timeoutMs));
}

class SshSendFilesWindow : public SshLink {
protected:
    void PrepareDevice() override {
        device.home = home.Path();
        // Without the marker the script goes straight to the real cat with the same arguments. The
        // absolute path keeps it from finding itself again.
        device.fakePrograms = {{"cat", "#!/bin/sh\nwhile [ -e '" + runtime.Path() + "/" +
                                           kHoldMarker +
                                           "' ]; do sleep 0.05; done\nexec /bin/cat \"$@\"\n"}};
        m_previous = SetMessageBoxHook(&RecordMessage);
        Shown().clear();
    }
    // The hook is process-wide state, so the one found at the start is put back.
    void TearDown() override {
        SetMessageBoxHook(m_previous);
        SshLink::TearDown();
    }

    // EXPECT is used because ASSERT needs a function returning void. A failed connection is
    // therefore recorded, and the test still goes on with the target returned.
    FileSendTarget Target() {
        TrustDevice();
        EXPECT_EQ(Connect(), CE_RAPI_OK) << Report() << device.Log();
        const VistrelDeviceLink link = device.Link();
        FileSendTarget target;
        target.ssh.host = link.pszHost;
        target.ssh.user = link.pszUser;
        target.ssh.identityFile = link.pszIdentityFile;
        target.ssh.knownHostsFile = link.pszKnownHostsFile;
        target.ssh.sshConfig = link.pszSshConfig;
        target.controlPath = SshControlPath();
        return target;
    }

    std::vector<std::string> Downloads() const {
        std::vector<std::string> names;
        std::error_code error;
        // With the error code overload a missing folder gives an empty list instead of an
        // exception. The cancel test relies on this, as it does not create Downloads itself.
        for (const auto& entry :
             std::filesystem::directory_iterator(home.Path() + "/Downloads", error)) {
            names.push_back(entry.path().filename().string());
        }
        return names;
    }

    TempFolder home;
    TempFolder local;
    MessageBoxHook m_previous = nullptr;
};

TEST_F(SshSendFilesWindow, ShowsTheFileItsBytesAndRateAndCancelLeavesNothing) {
    const FileSendTarget target = Target();
    const std::string hold = runtime.Path() + "/" + kHoldMarker;
    // The marker has to exist before Send, or cat could run through before the window is looked
    // at.
    ASSERT_TRUE(WriteFile(hold, ""));
    const std::string path = local.Path() + "/big file.bin";
    // 50 MiB (52,428,800 bytes) is far more than the buffers on the way take while cat is held, so
    // the bar moves but stays below its maximum.
    ASSERT_TRUE(WriteFile(path, std::string(50u << 20, 'v')));
    CSendFilesDlg dialog;
    dialog.Send(target, {QString::fromStdString(path)});
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_TRUE(dialog.IsSending());
    const QString size = QLocale().formattedDataSize(50 << 20);
    ASSERT_TRUE(ProcessUntil([&] {
        return dialog.Bar()->value() > 0 && Downloads().size() == 1 &&
               dialog.BytesLabel()->text().contains(size);
    })) << dialog.BytesLabel()->text().toStdString();
    EXPECT_EQ(dialog.NameLabel()->text(), "Sending big file.bin (1 of 1)");
    EXPECT_TRUE(dialog.BytesLabel()->text().endsWith("/s"))
        << dialog.BytesLabel()->text().toStdString();
    EXPECT_LT(dialog.Bar()->value(), dialog.Bar()->maximum());

    QTest::mouseClick(dialog.CancelButton(), Qt::LeftButton);
    // The marker is still there, so the cancel has to end a transfer that cannot finish by itself.
    ASSERT_TRUE(ProcessUntil([&] { return !dialog.IsSending() && !dialog.isVisible(); }));
    EXPECT_TRUE(Downloads().empty());
    EXPECT_TRUE(Shown().empty()) << "a cancel is no news";
    ::unlink(hold.c_str());
}

TEST_F(SshSendFilesWindow, WhatDidNotGoAsAskedIsToldInOneMessage) {
    const FileSendTarget target = Target();
    ASSERT_TRUE(std::filesystem::create_directories(home.Path() + "/Downloads"));
    ASSERT_TRUE(WriteFile(home.Path() + "/Downloads/notes.txt", "old"));
    const std::string notes = local.Path() + "/notes.txt";
    ASSERT_TRUE(WriteFile(notes, "new"));
    CSendFilesDlg dialog;
    // missing.txt is never created. The two outcomes must come in the order of the files, joined
    // by a line break.
    dialog.Send(target, {QString::fromStdString(notes),
                         QString::fromStdString(local.Path() + "/missing.txt")});
    ASSERT_TRUE(ProcessUntil([&] { return !dialog.IsSending() && !dialog.isVisible(); }));
    ASSERT_EQ(Shown().size(), 1u);
    EXPECT_EQ(Shown()[0].toStdString(),
              "notes.txt is named notes (1).txt on the device: the folder already holds a file "
              "of that name.\nmissing.txt was not sent: it cannot be read here (No such file or "
              "directory).");
    std::string arrived;
    ASSERT_TRUE(ReadFile(home.Path() + "/Downloads/notes (1).txt", &arrived));
    EXPECT_EQ(arrived, "new");
}

}  // namespace
