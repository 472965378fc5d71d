// The "Device Link" dialog as the user works it (offscreen): the SSH fields
// follow the choice, Test hands the settings shown to the tester and shows
// its report, OK gives the edited settings back with the unseen fields kept.
#include <gtest/gtest.h>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "platform/remoteapi/DeviceLinkApi.h"
#include "viewer/DeviceLinkDlg.h"

namespace {

TEST(DeviceLinkDlgTest, TheFieldsFollowTheChoiceAndTestReportsWhatTheTesterFound) {
    DeviceLinkSettings start;
    start.knownHostsFile = "/somewhere/known_hosts";
    DeviceLinkSettings tested;
    int tests = 0;
    CDeviceLinkDlg dialog(start, [&](const DeviceLinkSettings& settings) {
        tested = settings;
        ++tests;
        return std::string("Reachable: yes");
    });
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    // The default: the emulated handheld, the SSH fields closed.
    EXPECT_FALSE(dialog.SshChoice()->isChecked());
    EXPECT_FALSE(dialog.HostEdit()->isEnabled());
    EXPECT_TRUE(dialog.TestButton()->isEnabled());

    dialog.SshChoice()->click();
    ASSERT_TRUE(dialog.SshChoice()->isChecked());
    EXPECT_TRUE(dialog.HostEdit()->isEnabled());
    // No host yet: nothing to test.
    EXPECT_FALSE(dialog.TestButton()->isEnabled());
    QTest::keyClicks(dialog.HostEdit(), "panel.local");
    EXPECT_TRUE(dialog.TestButton()->isEnabled());
    QTest::mouseClick(dialog.TestButton(), Qt::LeftButton);
    EXPECT_EQ(tests, 1);
    EXPECT_EQ(tested.kind, VISTREL_LINK_SSH);
    EXPECT_EQ(tested.host, "panel.local");
    EXPECT_EQ(tested.knownHostsFile, "/somewhere/known_hosts");
    EXPECT_EQ(dialog.Report()->toPlainText(), "Reachable: yes");

    const DeviceLinkSettings chosen = dialog.Settings();
    EXPECT_EQ(chosen.kind, VISTREL_LINK_SSH);
    EXPECT_EQ(chosen.host, "panel.local");
    EXPECT_EQ(chosen.port, 0);
    EXPECT_TRUE(chosen.identityFile.empty());
    EXPECT_EQ(chosen.sendFolder, "~/Downloads");
}

// The device's folder for files sent to it: shown, edited, kept in the
// settings; an empty field is the default again.
TEST(DeviceLinkDlgTest, TheSendFolderIsEditedAndStored) {
    DeviceLinkSettings start;
    start.kind = VISTREL_LINK_SSH;
    start.host = "panel.local";
    start.sendFolder = "/srv/inbox";
    CDeviceLinkDlg dialog(start, nullptr);
    EXPECT_EQ(dialog.SendFolderEdit()->text(), "/srv/inbox");
    EXPECT_TRUE(dialog.SendFolderEdit()->isEnabled());
    dialog.SendFolderEdit()->setText("  ~/Incoming files  ");
    DeviceLinkSettings chosen = dialog.Settings();
    EXPECT_EQ(chosen.sendFolder, "~/Incoming files");
    dialog.SendFolderEdit()->clear();
    EXPECT_EQ(dialog.Settings().sendFolder, "~/Downloads");

    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QSettings stored(folder.filePath("viewer.conf"), QSettings::IniFormat);
    EXPECT_EQ(LoadDeviceLinkSettings(stored).sendFolder, "~/Downloads");
    SaveDeviceLinkSettings(stored, chosen);
    EXPECT_EQ(LoadDeviceLinkSettings(stored).sendFolder, "~/Incoming files");
}

}  // namespace
