// The main frame and agents from another computer: the question naming the
// address, "Always accept this device", and "Accept agents from other
// computers" off. The test runs in a network namespace of its own where the
// loopback interface also carries 10.9.0.1, the "other computer".
#include <sched.h>
#include <unistd.h>

#include <cstdlib>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "LiveTestSupport.h"
#include "viewer/CommandRules.h"
#include "viewer/MainViewWnd.h"
#include "viewer/QuickCapturePage.h"

namespace {

using namespace livetest;

constexpr char kStranger[] = "10.9.0.1";

// The visible question row of the frame's question bar, if any.
QWidget* Question(CMainFrame& frame) {
    // The prefix matches a row whatever follows it in the name and leaves out "strangerStrip".
    // isVisible() skips rows that are hidden but not yet deleted, and is false for every row while
    // the frame itself is hidden.
    for (QWidget* row : frame.findChildren<QWidget*>()) {
        if (row->objectName().startsWith(QStringLiteral("strangerQuestion")) && row->isVisible()) {
            return row;
        }
    }
    return nullptr;
}

QPushButton* ButtonOf(QWidget* row, const char* name) {
    return row->findChild<QPushButton*>(QString::fromLatin1(name));
}

QString TextOf(QWidget* row) {
    return row->findChild<QLabel*>(QStringLiteral("text"))->text();
}

class LiveStrangerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // unshare moves only the calling thread, and sockets opened earlier stay in the old
        // namespace, so this comes before the frame is made. Each test gets a fresh namespace,
        // where adding the address cannot collide with the previous test's.
        if (geteuid() != 0 || unshare(CLONE_NEWNET) != 0) {
            GTEST_SKIP() << "needs a network namespace of its own (root)";
        }
        // Loopback starts down in a new namespace. The address is the one in kStranger, so the two
        // must change together.
        if (std::system("ip link set lo up && ip addr add 10.9.0.1/8 dev lo") != 0) {
            GTEST_SKIP() << "cannot add 10.9.0.1 to the loopback interface (ip)";
        }
        m_frame = std::make_unique<CTestFrame>(TestOptions());
        ASSERT_TRUE(m_frame->IsListening());
    }
    // gtest calls this after a skipped or failed SetUp too; resetting the empty pointer then does
    // nothing.
    void TearDown() override { m_frame.reset(); }

    std::unique_ptr<CTestFrame> m_frame;
};

TEST_F(LiveStrangerTest, TheUserIsAskedAndAnAlwaysAcceptedDeviceComesStraightInLater) {
    CRawPeer stranger;
    ASSERT_TRUE(stranger.ConnectFrom(kStranger, kStranger, m_frame->GetListenPort()));
    ASSERT_TRUE(ProcessUntil([&] { return Question(*m_frame) != nullptr; }));
    QWidget* box = Question(*m_frame);
    EXPECT_TRUE(TextOf(box).contains(QString::fromLatin1(kStranger))) << TextOf(box).toStdString();
    CTestScreen screen(240, 320);
    ASSERT_TRUE(screen.StartCapture());
    screen.Paint(1);
    std::vector<std::uint8_t> message;
    ASSERT_TRUE(screen.Next(&message));
    // Sent once, before the answer: the wait after Accept expects this very picture, so what a
    // held stranger sends must be kept, not dropped.
    ASSERT_TRUE(stranger.SendMessage(message));
    // A fixed wait, because the check is that something does not happen and there is no condition
    // to wait for.
    ProcessFor(std::chrono::milliseconds(200));
    EXPECT_FALSE(m_frame->IsImageValid()) << "a held stranger's picture was shown";
    EXPECT_NE(m_frame->GetConnectionState(), kStateConnected);

    // Ticked first: click() emits clicked before it returns, so the check box has to hold its
    // final state by then.
    box->findChild<QCheckBox*>()->setChecked(true);
    ButtonOf(box, "accept")->click();
    ASSERT_TRUE(ProcessUntil([&] { return ShowsScreen(m_frame->GetDisplayImage(), screen, 0); }));
    EXPECT_EQ(m_frame->GetConnectionState(), kStateConnected);

    // The same device again (waited for, then its first frame): no question.
    stranger.Close();
    // Without this wait the check for kStateConnected below could be met by the first connection,
    // not yet noticed as closed.
    ASSERT_TRUE(ProcessUntil([&] { return m_frame->GetConnectionState() == kStateListening; }));
    CRawPeer again;
    ASSERT_TRUE(again.ConnectFrom(kStranger, kStranger, m_frame->GetListenPort()));
    ASSERT_TRUE(again.SendMessage(message));
    ASSERT_TRUE(ProcessUntil([&] { return m_frame->GetConnectionState() == kStateConnected; }));
    EXPECT_EQ(Question(*m_frame), nullptr);
}

TEST_F(LiveStrangerTest, ARefusedStrangerIsClosedAndTheQuestionGoes) {
    CRawPeer stranger;
    ASSERT_TRUE(stranger.ConnectFrom(kStranger, kStranger, m_frame->GetListenPort()));
    ASSERT_TRUE(ProcessUntil([&] { return Question(*m_frame) != nullptr; }));
    ButtonOf(Question(*m_frame), "refuse")->click();
    EXPECT_TRUE(stranger.WaitClosedByViewer());
    EXPECT_EQ(Question(*m_frame), nullptr);
    EXPECT_EQ(m_frame->GetConnectionState(), kStateListening);
}

// The question while the user works the device: it sits below the picture,
// the keyboard stays with the view, and no key (a, Alt+A, Enter, Space)
// answers it; keys and clicks go on reaching the device; a click on Accept
// lets the stranger in.
TEST_F(LiveStrangerTest, TypingAndClickingOnTheDeviceNeverAnswersTheQuestion) {
    // A local device connects first and gets its picture shown, so there is something the question
    // could disturb.
    CRawPeer local;
    ASSERT_TRUE(local.Connect(m_frame->GetListenPort()));
    CTestScreen screen(240, 320);
    ASSERT_TRUE(screen.StartCapture());
    screen.Paint(1);
    std::vector<std::uint8_t> message;
    ASSERT_TRUE(screen.Next(&message));
    ASSERT_TRUE(local.SendMessage(message));
    ASSERT_TRUE(ProcessUntil([&] { return ShowsScreen(m_frame->GetDisplayImage(), screen, 0); }));
    m_frame->activateWindow();
    m_frame->MainView()->setFocus();
    // Window activation can take effect later, and focusWidget() is null until the window is
    // active.
    ASSERT_TRUE(ProcessUntil([&] { return QApplication::focusWidget() == m_frame->MainView(); }));

    CRawPeer stranger;
    ASSERT_TRUE(stranger.ConnectFrom(kStranger, kStranger, m_frame->GetListenPort()));
    ASSERT_TRUE(ProcessUntil([&] { return Question(*m_frame) != nullptr; }));
    CTestScreen strangerScreen(240, 320);
    ASSERT_TRUE(strangerScreen.StartCapture());
    // Paint(2) against Paint(1) above makes the pictures differ, so ShowsScreen can tell whose is
    // on display.
    strangerScreen.Paint(2);
    ASSERT_TRUE(strangerScreen.Next(&message));
    ASSERT_TRUE(stranger.SendMessage(message));
    ProcessFor(std::chrono::milliseconds(100));
    EXPECT_EQ(QApplication::focusWidget(), m_frame->MainView()) << "the question took the focus";

    // Beside the picture, not over it: the view keeps room for all of it.
    const QWidget* strip = m_frame->findChild<QWidget*>(QStringLiteral("strangerStrip"));
    ASSERT_NE(strip, nullptr);
    EXPECT_FALSE(strip->geometry().intersects(m_frame->MainView()->geometry()));
    EXPECT_GE(m_frame->MainView()->ClientSize().width(), 240);
    EXPECT_GE(m_frame->MainView()->ClientSize().height(), 320);

    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    } keys[] = {{Qt::Key_A, Qt::NoModifier},
                {Qt::Key_A, Qt::AltModifier},
                {Qt::Key_Return, Qt::NoModifier},
                {Qt::Key_Enter, Qt::NoModifier},
                {Qt::Key_Space, Qt::NoModifier}};
    std::vector<std::uint8_t> body;
    for (const auto& key : keys) {
        SCOPED_TRACE(::testing::Message() << "key " << key.key << " modifiers " << key.modifiers);
        // Looked up for each key, as a real keyboard would deliver it: had the question taken the
        // focus, the key would go there and could answer it.
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        QTest::keyClick(focus, key.key, key.modifiers);
        ProcessFor(std::chrono::milliseconds(50));
        EXPECT_NE(Question(*m_frame), nullptr) << "a key answered the question";
        EXPECT_FALSE(ShowsScreen(m_frame->GetDisplayImage(), strangerScreen, 0));
    }
    // Reads one message only; those of the other keys stay queued and are passed over by the
    // pointer loop below.
    EXPECT_TRUE(local.ReadMessage(&body)) << "the keys did not reach the device";
    EXPECT_EQ(body.size(), 52u);

    // A click on the picture reaches the device.
    QPoint picturePoint;
    // The mouse calls take widget coordinates and HitTest client ones, hence ClientOrigin is added
    // here and subtracted there. The HitTest makes sure that the point lies on the picture.
    const QPoint click =
        m_frame->MainView()->ClientOrigin() + m_frame->MainView()->LayoutOffsets() + QPoint(10, 10);
    ASSERT_TRUE(
        m_frame->MainView()->HitTest(click - m_frame->MainView()->ClientOrigin(), &picturePoint));
    bool pointer = false;
    QTest::mousePress(m_frame->MainView(), Qt::LeftButton, Qt::NoModifier, click);
    QTest::mouseRelease(m_frame->MainView(), Qt::LeftButton, Qt::NoModifier, click);
    ASSERT_TRUE(ProcessUntil([&] {
        // Drains the queue, key messages included. The flag outlives a round because a message
        // once read is gone. The size is tested before body[4] is read, which keeps the index in
        // range.
        while (local.ReadMessage(&body, std::chrono::milliseconds(50))) {
            pointer = pointer || (body.size() == 52 && body[4] == 1);  // wType 1: pointer
        }
        return pointer;
    }));
    EXPECT_NE(Question(*m_frame), nullptr);

    ButtonOf(Question(*m_frame), "accept")->click();
    ASSERT_TRUE(
        ProcessUntil([&] { return ShowsScreen(m_frame->GetDisplayImage(), strangerScreen, 0); }));
    EXPECT_EQ(Question(*m_frame), nullptr);
    // One device at a time: accepting the stranger ends the local connection.
    EXPECT_TRUE(local.WaitClosedByViewer());
}

TEST_F(LiveStrangerTest, WithOtherComputersTurnedOffOnlyThisComputerCanConnect) {
    QCheckBox* box = m_frame->MainView()->Page()->AcceptOtherComputersBox();
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->isChecked());
    box->setChecked(false);
    CRawPeer stranger;
    // Here the connection itself must fail, unlike the refused stranger's, which is made first and
    // then closed by the viewer.
    EXPECT_FALSE(stranger.ConnectFrom(kStranger, kStranger, m_frame->GetListenPort()));
    CRawPeer local;
    ASSERT_TRUE(local.Connect(m_frame->GetListenPort()));
    ASSERT_TRUE(ProcessUntil([&] { return m_frame->GetConnectionState() == kStateConnected; }));
    EXPECT_EQ(Question(*m_frame), nullptr);
}

}  // namespace
