// The main frame and agents from another computer: the question naming the
// address, "Always accept this device", and "Accept agents from other
// computers" off. The test runs in a network namespace of its own where the
// loopback interface also carries 10.9.0.1, the "other computer".
#include <sched.h>
#include <unistd.h>

#include <cstdlib>

#include <QCheckBox>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

#include "LiveTestSupport.h"
#include "viewer/CommandRules.h"
#include "viewer/MainViewWnd.h"
#include "viewer/QuickCapturePage.h"

namespace {

using namespace livetest;

constexpr char kStranger[] = "10.9.0.1";

QMessageBox* Question(CMainFrame& frame) {
    for (QMessageBox* box : frame.findChildren<QMessageBox*>()) {
        if (box->objectName().startsWith(QStringLiteral("strangerQuestion")) && box->isVisible()) {
            return box;
        }
    }
    return nullptr;
}

QPushButton* ButtonOf(QMessageBox* box, QMessageBox::ButtonRole role) {
    for (QAbstractButton* button : box->buttons()) {
        if (box->buttonRole(button) == role) {
            return qobject_cast<QPushButton*>(button);
        }
    }
    return nullptr;
}

class LiveStrangerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0 || unshare(CLONE_NEWNET) != 0) {
            GTEST_SKIP() << "needs a network namespace of its own (root)";
        }
        if (std::system("ip link set lo up && ip addr add 10.9.0.1/8 dev lo") != 0) {
            GTEST_SKIP() << "cannot add 10.9.0.1 to the loopback interface (ip)";
        }
        m_frame = std::make_unique<CTestFrame>(TestOptions());
        ASSERT_TRUE(m_frame->IsListening());
    }
    void TearDown() override { m_frame.reset(); }

    std::unique_ptr<CTestFrame> m_frame;
};

TEST_F(LiveStrangerTest, TheUserIsAskedAndAnAlwaysAcceptedDeviceComesStraightInLater) {
    CRawPeer stranger;
    ASSERT_TRUE(stranger.ConnectFrom(kStranger, kStranger, m_frame->GetListenPort()));
    ASSERT_TRUE(WaitFor([&] { return Question(*m_frame) != nullptr; }));
    QMessageBox* box = Question(*m_frame);
    EXPECT_TRUE(box->text().contains(QString::fromLatin1(kStranger))) << box->text().toStdString();
    CTestScreen screen(240, 320);
    ASSERT_TRUE(screen.StartCapture());
    screen.Paint(1);
    std::vector<std::uint8_t> message;
    ASSERT_TRUE(screen.Next(&message));
    ASSERT_TRUE(stranger.SendMessage(message));
    Pump(std::chrono::milliseconds(200));
    EXPECT_FALSE(m_frame->IsImageValid()) << "a held stranger's picture was shown";
    EXPECT_NE(m_frame->GetConnectionState(), kStateConnected);

    box->checkBox()->setChecked(true);
    ButtonOf(box, QMessageBox::AcceptRole)->click();
    ASSERT_TRUE(WaitFor([&] { return ShowsScreen(m_frame->GetDisplayImage(), screen, 0); }));
    EXPECT_EQ(m_frame->GetConnectionState(), kStateConnected);

    // The same device again: no question.
    stranger.Close();
    ASSERT_TRUE(WaitFor([&] { return m_frame->GetConnectionState() == kStateListening; }));
    CRawPeer again;
    ASSERT_TRUE(again.ConnectFrom(kStranger, kStranger, m_frame->GetListenPort()));
    ASSERT_TRUE(WaitFor([&] { return m_frame->GetConnectionState() == kStateConnected; }));
    EXPECT_EQ(Question(*m_frame), nullptr);
}

TEST_F(LiveStrangerTest, ARefusedStrangerIsClosedAndTheQuestionGoes) {
    CRawPeer stranger;
    ASSERT_TRUE(stranger.ConnectFrom(kStranger, kStranger, m_frame->GetListenPort()));
    ASSERT_TRUE(WaitFor([&] { return Question(*m_frame) != nullptr; }));
    ButtonOf(Question(*m_frame), QMessageBox::RejectRole)->click();
    EXPECT_TRUE(stranger.WaitClosedByViewer());
    EXPECT_EQ(Question(*m_frame), nullptr);
    EXPECT_EQ(m_frame->GetConnectionState(), kStateListening);
}

TEST_F(LiveStrangerTest, WithOtherComputersTurnedOffOnlyThisComputerCanConnect) {
    QCheckBox* box = m_frame->MainView()->Page()->AcceptOtherComputersBox();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isChecked());
    box->setChecked(false);
    CRawPeer stranger;
    EXPECT_FALSE(stranger.ConnectFrom(kStranger, kStranger, m_frame->GetListenPort()));
    CRawPeer local;
    ASSERT_TRUE(local.Connect(m_frame->GetListenPort()));
    ASSERT_TRUE(WaitFor([&] { return m_frame->GetConnectionState() == kStateConnected; }));
    EXPECT_EQ(Question(*m_frame), nullptr);
}

}  // namespace
