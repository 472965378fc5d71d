/*
 * Drives a whole main frame through its commands, posted messages and synthetic keys, and checks
 * what the user would see and what input goes to the device. The base fixture shows a
 * RecordingFrame with default settings, to which tests feed pictures; the link fixture also starts
 * the transport first and stops it last, so that an agent can connect. Part of the frame's work is
 * queued, so tests call Settle or WaitFor before they read sizes and states that follow from it.
 * Expected sizes go through Fitted, because the bars give the frame a minimum width.
 */
#include <algorithm>
#include <thread>

#include <gtest/gtest.h>

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStatusTipEvent>
#include <QTest>
#include <QToolButton>
#include <QWindow>

#include "ViewerTestSupport.h"
#include "stream/intake/InputForwarder.h"
#include "stream/link/LiveLink.h"
#include "transport/Transport.h"
#include "viewer/FrameMessage.h"
#include "viewer/FullScreenViewWnd.h"
#include "viewer/HostKey.h"
#include "viewer/IconStatusBar.h"
#include "viewer/InputTranslation.h"
#include "viewer/KeyboardShortcuts.h"
#include "viewer/MainFrame.h"
#include "viewer/MainViewWnd.h"
#include "viewer/ResourceIds.h"
#include "viewer/SettingsStore.h"
#include "viewer/TrueColorToolBar.h"

namespace {

using viewertest::FeedPicture;
using viewertest::FeedRawPicture;
using viewertest::ForwardedInput;
using viewertest::RecordingFrame;
using viewertest::ScopedHome;
using viewertest::SilentAgent;
using viewertest::TestFrameOptions;
using viewertest::TestPicture;
using viewertest::TraceRecorder;
using viewertest::WaitFor;

class MainFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        settings.ResetToDefaults();
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so each body can
        // count on a frame that is created and exposed.
        ASSERT_TRUE(frame.Create());
        frame.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    }

    QSize ViewClient() const { return frame.MainView()->ClientSize(); }

    // The view client the frame gives where wanted is asked for: as wide
    // as the frame's minimum width (its toolbar and status bar whole) leaves
    // it, when that is wider.
    QSize Fitted(QSize wanted) const {
        // The bracket is what the frame adds around the view. With a minimum width of 500 and a
        // frame 12 wider than its view, least is 488: a wanted width of 240 becomes 488, while 536
        // stays 536. The height is passed through unchanged.
        const int least = frame.minimumWidth() - (frame.width() - ViewClient().width());
        return QSize(std::max(wanted.width(), least), wanted.height());
    }

    // Resizes the frame so that the view's client area is client (Fitted).
    void SetViewClient(QSize client) {
        // Adds the wanted change of the client area to the frame's size. A frame of 548 by 438
        // with a client of 536 by 300, asked for 240 by 320, is resized to 252 by 458; Qt then
        // raises a width below the minimum, which Fitted allows for. A failed ASSERT ends only
        // this helper and not the test that called it.
        frame.resize(frame.size() - ViewClient() + client);
        ASSERT_TRUE(WaitFor([&] { return ViewClient() == Fitted(client); }))
            << ViewClient().width() << "x" << ViewClient().height();
    }

    // Lets queued resizes and repaints settle.
    static void Settle() { QTest::qWait(50); }

    // The id must belong to a command of the frame, since the action found is used directly.
    bool Enabled(int id) { return frame.FindCommand(id)->isEnabled(); }

    // The order of these members matters: they are built from the top down and destroyed from the
    // bottom up. So home is in place before the settings are made, and settings outlives the frame
    // that was given its address.
    ScopedHome home;
    SettingsStore settings;
    RecordingFrame frame{&settings, TestFrameOptions()};
    // 240 wide and 320 high. The sides differ, so a quarter turn shows as 320 by 240 and a mix-up
    // of width and height cannot pass unseen.
    TestPicture picture{240, 320};
};

// The frame with the transport started, so that it listens (on a free port
// of 127.0.0.1) and agents of the test's own connect to it.
class MainFrameLinkTest : public MainFrameTest {
protected:
    // The transport has to be up before the base class creates the frame. Without it the frame has
    // no listener: the tests on the plain fixture see kStateNoListener, those on this one
    // kStateListening.
    void SetUp() override {
        ASSERT_EQ(RCStartup(), RC_OK);
        MainFrameTest::SetUp();
    }
    // The frame is a member and is destroyed only after TearDown has returned, so its link has to
    // be closed by hand here.
    void TearDown() override {
        // The transport stops only once the frame's ports and connections are gone.
        frame.Link().CloseAll();
        RCCleanup();
    }
};

// Menu 128: title and items (0 = separator).
// The place of a submenu in a MenuCase ("Send Keys").
constexpr int kSubmenu = -1;

struct MenuCase {
    const char* title;
    std::vector<int> items;
};

TEST_F(MainFrameTest, HasTheMenusToolbarAndStatusBarOfResource128) {
    EXPECT_EQ(frame.windowTitle(), "Vistrel");
    const std::vector<MenuCase> menus = {
        {"&File",
         {ID_CONNECT_TO_DEVICE, ID_DISCONNECT_DEVICE, ID_SEND_FILES, 0, ID_START_ANIMATION_RECORD,
          ID_END_ANIMATION_RECORD, ID_START_VIDEO_RECORD, ID_STOP_VIDEO_RECORD, 0,
          ID_COPY_TO_CLIPBOARD, ID_QUICK_CAPTURE, ID_SAVE_IMAGE_AS, 0, ID_APP_EXIT}},
        {"&View",
         {ID_ORIGINAL_SIZE, ID_ZOOM_IN, ID_ZOOM_OUT, ID_FIT_TO_WINDOW, ID_SMOOTH_SCALING, 0,
          ID_FULL_SCREEN, ID_AUTO_SIZE, ID_ALWAYS_ON_TOP, 0, ID_ROTATE_CW, ID_ROTATE_CCW, 0,
          ID_KEYBOARD_CAPTURE, kSubmenu}},
        {"&Tools", {ID_PREFERENCES, 0, ID_GIF_OPTIONS, ID_ANIMATION_WORKSHOP, 0, ID_DEVICE_LINK}},
        {"&Help", {ID_KEYBOARD_SHORTCUTS, ID_APP_ABOUT}},
    };
    const QList<QAction*> bar = frame.menuBar()->actions();
    // Both lists must have the same length before the loop reads them by one index; a mere EXPECT
    // would go on and read past the end of the shorter one. The item and toolbar lists below are
    // guarded in the same way.
    ASSERT_EQ(bar.size(), static_cast<qsizetype>(menus.size()));
    for (std::size_t m = 0; m < menus.size(); ++m) {
        EXPECT_EQ(bar[m]->text(), menus[m].title);
        const QList<QAction*> items = bar[m]->menu()->actions();
        ASSERT_EQ(items.size(), static_cast<qsizetype>(menus[m].items.size()));
        for (qsizetype i = 0; i < items.size(); ++i) {
            const int id = menus[m].items[static_cast<std::size_t>(i)];
            // Each item must be exactly one kind: a separator for 0, a submenu for kSubmenu, or
            // else a command that carries its id as the action's data.
            EXPECT_EQ(items[i]->isSeparator(), id == 0);
            EXPECT_EQ(items[i]->menu() != nullptr, id == kSubmenu);
            if (id != 0 && id != kSubmenu) {
                EXPECT_EQ(items[i]->data().toInt(), id);
            }
        }
    }
    // Qt draws the part after the tab in the menu's shortcut column. It is only text and makes no
    // key work, so the accelerator has to be set up apart from it.
    EXPECT_EQ(frame.FindCommand(ID_FULL_SCREEN)->text(), "&Full Screen\tAlt+Enter");
    EXPECT_FALSE(frame.FindCommand(ID_FULL_SCREEN)->isCheckable());
    EXPECT_TRUE(frame.FindCommand(ID_AUTO_SIZE)->isCheckable());
    EXPECT_EQ(frame.FindCommand(ID_COPY_TO_CLIPBOARD)->statusTip(),
              "Copy current mobile screen to clipboard.");
    EXPECT_EQ(frame.FindCommand(ID_COPY_TO_CLIPBOARD)->toolTip(), "Copy to clipboard");

    const std::vector<int> buttons = {ID_CONNECT_TO_DEVICE,
                                      ID_DISCONNECT_DEVICE,
                                      0,
                                      ID_ZOOM_IN,
                                      ID_ZOOM_OUT,
                                      ID_ORIGINAL_SIZE,
                                      0,
                                      ID_COPY_TO_CLIPBOARD,
                                      ID_QUICK_CAPTURE,
                                      ID_SAVE_IMAGE_AS,
                                      0,
                                      ID_START_ANIMATION_RECORD,
                                      ID_END_ANIMATION_RECORD};
    CTrueColorToolBar* toolBar = frame.TrueColorToolBar();
    const QList<QAction*> tools = toolBar->actions();
    ASSERT_EQ(tools.size(), static_cast<qsizetype>(buttons.size()));
    EXPECT_EQ(toolBar->iconSize(), QSize(40, 40));
    for (qsizetype i = 0; i < tools.size(); ++i) {
        const int id = buttons[static_cast<std::size_t>(i)];
        EXPECT_EQ(tools[i]->isSeparator(), id == 0);
        if (id == 0) {
            continue;
        }
        EXPECT_EQ(tools[i]->data().toInt(), id);
        // QIcon may give a smaller pixmap than it is asked for but does not enlarge one, so a full
        // 40 by 40 result shows that each mode has a picture large enough.
        for (QIcon::Mode mode : {QIcon::Normal, QIcon::Active, QIcon::Disabled}) {
            const QPixmap image = tools[i]->icon().pixmap(QSize(40, 40), mode);
            EXPECT_EQ(image.size(), QSize(40, 40)) << id << " mode " << mode;
        }
        // The three states are different pictures of the same button.
        const QImage normal = tools[i]->icon().pixmap(40, QIcon::Normal).toImage();
        // An icon without a picture of its own for the Active mode falls back to another mode's,
        // which would make these two equal.
        EXPECT_NE(normal, tools[i]->icon().pixmap(40, QIcon::Active).toImage()) << id;
        EXPECT_NE(normal, tools[i]->icon().pixmap(40, QIcon::Disabled).toImage()) << id;
        EXPECT_FALSE(tools[i]->isIconVisibleInMenu());
    }

    CIconStatusBar* status = frame.IconStatusBar();
    EXPECT_EQ(status->MessageText(), "Ready");
    EXPECT_EQ(status->IconPaneRect().width(), 16);
    EXPECT_EQ(status->GetState(), kStateNoListener);
}

TEST_F(MainFrameTest, Is548By438CentredInTheWorkArea) {
    // A second frame that is never shown, so its geometry is what Create gave it and no window
    // manager has moved it.
    CMainFrame fresh(&settings);
    ASSERT_TRUE(fresh.Create());
    EXPECT_EQ(fresh.size(), QSize(548, 438));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(fresh.geometry().center().x(), area.center().x());
    // One pixel of play for halves rounded down: in a work area 1053 high, a frame with its top at
    // (1053 - 438) / 2 = 307 has its centre at row 525, while the area's own centre is row 526.
    EXPECT_LE(std::abs(fresh.geometry().center().y() - area.center().y()), 1);
}

TEST_F(MainFrameTest, StatusTipsGoToTheMessagePaneAndReadyComesBack) {
    QStatusTipEvent tip(frame.FindCommand(ID_ZOOM_IN)->statusTip());
    QCoreApplication::sendEvent(&frame, &tip);
    EXPECT_EQ(frame.IconStatusBar()->MessageText(), "Zoom in mobile screen.");
    // Qt sends an empty tip when the pointer leaves an item; the pane must then go back to its
    // idle text and not turn blank.
    QStatusTipEvent none{QString()};
    QCoreApplication::sendEvent(&frame, &none);
    EXPECT_EQ(frame.IconStatusBar()->MessageText(), "Ready");
}

// Enabled without a picture, with one; connection state 1.
struct EnableCase {
    int id;
    bool withoutPicture;
    bool withPicture;
};

TEST_F(MainFrameLinkTest, EnableRulesFollowThePictureAndTheConnection) {
    const EnableCase cases[] = {
        {ID_ZOOM_IN, false, true},
        {ID_ZOOM_OUT, false, true},
        {ID_ORIGINAL_SIZE, false, true},
        {ID_FULL_SCREEN, false, true},
        {ID_ROTATE_CW, false, true},
        {ID_ROTATE_CCW, false, true},
        {ID_COPY_TO_CLIPBOARD, false, true},
        {ID_QUICK_CAPTURE, false, true},
        {ID_SAVE_IMAGE_AS, false, true},
        {ID_AUTO_SIZE, true, true},
        {ID_ALWAYS_ON_TOP, true, true},
        {ID_APP_EXIT, true, true},
        {ID_APP_ABOUT, true, true},
        {ID_CONNECT_TO_DEVICE, true, true},
        {ID_DISCONNECT_DEVICE, false, false},
        {ID_START_ANIMATION_RECORD, false, false},
        {ID_END_ANIMATION_RECORD, false, false},
    };
    ASSERT_EQ(frame.GetConnectionState(), kStateListening);
    // Rows that are false twice are commands a picture alone does not turn on. Disconnect and the
    // start of a recording come on only in the table of connection states further down.
    for (const EnableCase& c : cases) {
        EXPECT_EQ(Enabled(c.id), c.withoutPicture) << c.id;
    }
    FeedPicture(frame, picture);
    for (const EnableCase& c : cases) {
        EXPECT_EQ(Enabled(c.id), c.withPicture) << c.id;
    }

    // Each connection state, with the picture: 0 a frame whose port the
    // first one holds, 1 the first one listening, 2 an agent connected to it.
    MainFrameOptions taken;
    taken.nListenPort = frame.GetListenPort();
    RecordingFrame blocked{&settings, taken};
    ASSERT_TRUE(blocked.Create());
    FeedPicture(blocked, picture);
    SilentAgent agent(frame);
    // The order of the rows matters. The agent joins only when the row for state 2 is reached,
    // after the row for state 1 has found the same frame still listening. Nothing makes the agent
    // leave again, so with the last two rows swapped the one for state 1 would fail.
    const struct {
        std::uint32_t state;
        CMainFrame* target;
        bool connect, disconnect, start, workshop;
    } states[] = {{0, &blocked, true, false, false, true},
                  {1, &frame, true, false, false, true},
                  {2, &frame, false, true, true, false}};
    for (const auto& s : states) {
        if (s.state == kStateConnected) {
            ASSERT_TRUE(agent.Join());
        }
        ASSERT_EQ(s.target->GetConnectionState(), s.state);
        const auto enabled = [&](int id) { return s.target->FindCommand(id)->isEnabled(); };
        EXPECT_EQ(enabled(ID_CONNECT_TO_DEVICE), s.connect) << s.state;
        EXPECT_EQ(enabled(ID_DISCONNECT_DEVICE), s.disconnect) << s.state;
        EXPECT_EQ(enabled(ID_START_ANIMATION_RECORD), s.start) << s.state;
        EXPECT_EQ(enabled(ID_ANIMATION_WORKSHOP), s.workshop) << s.state;
        EXPECT_EQ(s.target->IsConnected(), s.state == 2);
    }
}

// The link's state changes on the connection's service thread.
TEST_F(MainFrameLinkTest, TheStatusIconFollowsTheConnectionStateFromAnyThread) {
    const QImage notConnected = frame.IconStatusBar()->StateIcon().toImage();
    SilentAgent agent(frame);
    ASSERT_TRUE(agent.Join());
    EXPECT_EQ(frame.GetConnectionState(), kStateConnected);
    // The state reads as connected as soon as Join returns, but the commands follow later on the
    // frame's own thread, hence the wait. The icon is read next without a wait of its own, so the
    // test counts on both being brought up to date together.
    ASSERT_TRUE(WaitFor([&] { return Enabled(ID_DISCONNECT_DEVICE); }));
    const QImage connected = frame.IconStatusBar()->StateIcon().toImage();
    EXPECT_NE(connected, notConnected);
    // The pane shows it: above the check mark the icon is green.
    const QImage bar = frame.IconStatusBar()->grab().toImage();
    // Column 8 is the middle of the pane's 16. The icon is drawn unscaled from the pane's top left
    // corner, so pixel (8, 3) of the icon must turn up at that same offset in the grabbed bar.
    const QPoint middle = frame.IconStatusBar()->IconPaneRect().topLeft() + QPoint(8, 3);
    EXPECT_EQ(bar.pixel(middle), connected.pixel(8, 3));
    EXPECT_GT(qGreen(bar.pixel(middle)), qRed(bar.pixel(middle)));
    ASSERT_TRUE(agent.Leave());
    EXPECT_TRUE(
        WaitFor([&] { return frame.IconStatusBar()->StateIcon().toImage() == notConnected; }));
}

TEST_F(MainFrameTest, AutoSizeFitsThePictureGrowsWithTheZoomWithinTheWorkAreaAndShrinksBack) {
    // A start at 300 rows is too low for the picture's 320, so the first fit has something to
    // change.
    SetViewClient({536, 300});
    FeedPicture(frame, picture);
    Settle();
    EXPECT_EQ(ViewClient(), Fitted(QSize(240, 320)));
    const QRect area = frame.WorkArea();
    // Zoom 2 asks for 480 by 640 and zoom 3 for 720 by 960. The scroll bar check after the loop
    // counts on a work area too low for 960 rows together with the frame's bars.
    for (int zoom = 2; zoom <= 3; ++zoom) {
        frame.ExecuteCommand(ID_ZOOM_IN);
        Settle();
        EXPECT_EQ(frame.MainView()->GetZoom(), zoom);
        // As large as the picture where the work area allows, never larger.
        const QSize client = ViewClient();
        // Either the whole picture fits, or the frame has grown until one of its sides fills the
        // work area. Both outcomes are right, so the test does not depend on which zoom first
        // meets the edge of the screen.
        EXPECT_TRUE(client == Fitted(QSize(240, 320) * zoom) ||
                    frame.frameGeometry().height() == area.height() ||
                    frame.frameGeometry().width() == area.width())
            << client.width() << "x" << client.height();
        EXPECT_LE(frame.frameGeometry().width(), area.width());
        EXPECT_LE(frame.frameGeometry().height(), area.height());
        EXPECT_TRUE(area.contains(frame.frameGeometry()));
    }
    // The rest of a picture cut by the work area scrolls.
    EXPECT_TRUE(frame.MainView()->VerticalScrollBar()->isVisibleTo(frame.MainView()));
    frame.ExecuteCommand(ID_ORIGINAL_SIZE);
    Settle();
    EXPECT_EQ(ViewClient(), Fitted(QSize(240, 320)));
    EXPECT_FALSE(frame.MainView()->VerticalScrollBar()->isVisibleTo(frame.MainView()));
}

TEST_F(MainFrameTest, AHugePictureKeepsTheFrameInTheWorkAreaAndTheNextSmallOneShrinksIt) {
    const int width = 16384;
    const int height = 1024;
    // One 16-bit value for each pixel, 16384 * 1024 = 16777216 in all. The width is far beyond a
    // usual screen, so an unlimited fit would push the frame out of the work area.
    std::vector<std::uint16_t> raw(static_cast<std::size_t>(width) * height, 0x7C00);
    FeedRawPicture(frame, raw, width, height);
    Settle();
    const QRect area = frame.WorkArea();
    EXPECT_TRUE(area.contains(frame.frameGeometry()))
        << frame.frameGeometry().width() << "x" << frame.frameGeometry().height();
    EXPECT_TRUE(frame.MainView()->HorizontalScrollBar()->isVisibleTo(frame.MainView()));
    FeedPicture(frame, picture);
    Settle();
    EXPECT_EQ(ViewClient(), Fitted(QSize(240, 320)));
    EXPECT_TRUE(area.contains(frame.frameGeometry()));
}

TEST_F(MainFrameTest, AutoSizeFollowsTheRotation) {
    // The frame starts at the picture's own size, so the first fit has nothing to do and a later
    // change can only come from the rotation.
    SetViewClient({240, 320});
    FeedPicture(frame, picture);
    Settle();
    ASSERT_EQ(ViewClient(), Fitted(QSize(240, 320)));
    frame.ExecuteCommand(ID_ROTATE_CW);
    Settle();
    EXPECT_EQ(ViewClient(), Fitted(QSize(240, 320)));  // the rotate commands do not auto-size
    FeedPicture(frame, picture);                       // the next frame does
    Settle();
    EXPECT_EQ(ViewClient(), Fitted(QSize(320, 240)));
}

TEST_F(MainFrameTest, AfterTheUserResizesNoFrameOrZoomResizesAgain) {
    FeedPicture(frame, picture);
    Settle();
    // The user's resize: one the window system reports unasked.
    frame.windowHandle()->resize(frame.size() + QSize(24, 16));
    // The new size comes back as an event, hence the wait. The frame.resize in SetViewClient does
    // not count as the user's: auto size stays on after it, as the tests that call it and then
    // feed a picture show.
    ASSERT_TRUE(WaitFor([&] { return !frame.IsAutoSize(); }));
    EXPECT_FALSE(frame.IsAutoSize());
    EXPECT_FALSE(frame.FindCommand(ID_AUTO_SIZE)->isChecked());
    const QSize before = frame.size();
    frame.ExecuteCommand(ID_ZOOM_IN);
    FeedPicture(frame, picture);
    Settle();
    EXPECT_EQ(frame.size(), before);
    // Checking "Auto Size" again turns it back on and fits at once.
    frame.FindCommand(ID_AUTO_SIZE)->trigger();
    Settle();
    EXPECT_TRUE(frame.IsAutoSize());
    // The zoom step made while auto size was off counts now: 240 by 320 at zoom 2 is 480 by 640.
    EXPECT_EQ(ViewClient(), Fitted(QSize(480, 640)));
    frame.FindCommand(ID_AUTO_SIZE)->trigger();
    EXPECT_FALSE(frame.IsAutoSize());
}

TEST_F(MainFrameTest, AMaximisedFrameIsNeverResized) {
    frame.showMaximized();
    ASSERT_TRUE(WaitFor([&] { return frame.isMaximized(); }));
    Settle();
    const QSize before = frame.size();
    // Much taller than the frame and narrower than it, so auto size would want another size on
    // both sides if the maximised state did not hold it back.
    const TestPicture tall(200, 2000);
    FeedPicture(frame, tall);
    frame.ExecuteCommand(ID_ZOOM_IN);
    Settle();
    EXPECT_EQ(frame.size(), before);
}

TEST_F(MainFrameTest, ZoomAtItsLimitsDoesNothingAtAll) {
    FeedPicture(frame, picture);
    Settle();
    const QSize before = frame.size();
    {
        // Zoom runs from 1 to 3, and a step past either end must not even write a trace line. The
        // recorder lives just around the command, and Settle runs inside its block so that queued
        // work is caught too. The same is done at the upper end below.
        TraceRecorder trace;
        frame.ExecuteCommand(ID_ZOOM_OUT);
        Settle();
        EXPECT_TRUE(trace.Lines().empty());
    }
    EXPECT_EQ(frame.GetZoom(), 1);
    frame.ExecuteCommand(ID_ZOOM_IN);
    frame.ExecuteCommand(ID_ZOOM_IN);
    Settle();
    ASSERT_EQ(frame.GetZoom(), 3);
    const QSize zoomed = frame.size();
    EXPECT_NE(zoomed, before);
    {
        TraceRecorder trace;
        frame.ExecuteCommand(ID_ZOOM_IN);
        Settle();
        EXPECT_TRUE(trace.Lines().empty());
    }
    EXPECT_EQ(frame.GetZoom(), 3);
    EXPECT_EQ(frame.size(), zoomed);
    frame.ExecuteCommand(ID_ORIGINAL_SIZE);
    EXPECT_EQ(frame.GetZoom(), 1);
    EXPECT_EQ(frame.MainView()->GetZoom(), 1);
}

TEST_F(MainFrameTest, RotateClockwiseFourTimesComesBackToZero) {
    FeedPicture(frame, picture);
    const int expected[] = {90, 180, 270, 0};
    for (int rotation : expected) {
        frame.ExecuteCommand(ID_ROTATE_CW);
        EXPECT_EQ(frame.GetUserRotation(), rotation);
        EXPECT_EQ(frame.GetDisplayRotation(), rotation);
    }
    // One step back from 0 must wrap round to 270 and not give -90.
    frame.ExecuteCommand(ID_ROTATE_CCW);
    EXPECT_EQ(frame.GetUserRotation(), 270);
    // Turned clockwise by 270: the device's top-left pixel is at the bottom-left.
    const imagekit::Image& display = frame.GetDisplayImage();
    // At 270 a device point (x, y) is shown at (y, 239 - x), so (0, 0) lands at (0, 239). That is
    // the first pixel of the bottom row, where the bits begin. Its bytes lie in the order blue,
    // green, red and are therefore read backwards for qRgb.
    ASSERT_EQ(display.GetWidth(), 320);
    ASSERT_EQ(display.GetHeight(), 240);
    const std::uint8_t* bottomLeft = display.GetBits();  // bottom row first
    EXPECT_EQ(qRgb(bottomLeft[2], bottomLeft[1], bottomLeft[0]), TestPicture::ColourAt(0, 0));
    EXPECT_EQ(frame.MainView()->PictureSize(), QSize(320, 240));
}

TEST_F(MainFrameTest, FullScreenInAndOut) {
    frame.ToggleFullScreen();  // no picture: nothing
    EXPECT_FALSE(frame.IsFullScreen());

    FeedPicture(frame, picture);
    // The zoom is changed before the switch, so that the 2 found in the full-screen view must have
    // come from the main view.
    frame.ExecuteCommand(ID_ZOOM_IN);
    frame.ExecuteCommand(ID_FULL_SCREEN);
    ASSERT_TRUE(frame.IsFullScreen());
    // The window outlives each stay in full screen: this pointer is used again after the view is
    // hidden, and once more for the second stay.
    CFullScreenViewWnd* full = frame.FullScreenView();
    EXPECT_FALSE(frame.isVisible());
    EXPECT_TRUE(full->isVisible());
    EXPECT_EQ(frame.GetActiveView(), full);
    EXPECT_TRUE(full->HasPicture());
    EXPECT_EQ(full->GetZoom(), 2);
    EXPECT_EQ(full->NotifyTarget(), &frame);

    // A zoom change in full screen carries over to the main view.
    frame.ExecuteCommand(ID_ZOOM_IN);
    EXPECT_EQ(full->GetZoom(), 3);

    // The popup shows the check mark; choosing the item leaves full screen.
    QMenu menu;
    full->BuildPopupMenu(&menu);
    // The item is picked by its place, so a new entry above it in the popup menu means this index
    // has to move as well.
    QAction* item = menu.actions()[5];
    EXPECT_TRUE(item->isChecked());
    item->trigger();
    EXPECT_FALSE(frame.IsFullScreen());
    EXPECT_TRUE(frame.isVisible());
    EXPECT_FALSE(full->isVisible());
    EXPECT_EQ(frame.GetActiveView(), frame.MainView());
    EXPECT_EQ(frame.MainView()->GetZoom(), 3);

    // Message 0x0472 (a double-click beside the picture) toggles too.
    frame.PostMessage(WM_TOGGLE_FULL_SCREEN, 0, 0);
    // PostMessage only queues the message, so the switch happens once the event loop runs.
    // Triggering the menu item and closing the window act at once and are checked without a wait.
    ASSERT_TRUE(WaitFor([&] { return frame.IsFullScreen(); }));
    // A close request for the full-screen window (Alt+F4) leaves full screen.
    full->close();
    EXPECT_FALSE(frame.IsFullScreen());
    EXPECT_TRUE(frame.isVisible());
}

TEST_F(MainFrameTest, AltEnterTogglesInBothDirections) {
    FeedPicture(frame, picture);
    frame.activateWindow();
    // Qt runs a window's shortcuts only while that window is active. The test therefore waits here
    // and again after the switch, when the full-screen window has to become the active one before
    // it can take the key.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
    QTest::keyClick(frame.MainView(), Qt::Key_Return, Qt::AltModifier);
    ASSERT_TRUE(frame.IsFullScreen());
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.FullScreenView()));
    QTest::keyClick(frame.FullScreenView(), Qt::Key_Return, Qt::AltModifier);
    EXPECT_FALSE(frame.IsFullScreen());
    EXPECT_TRUE(frame.isVisible());
}

TEST_F(MainFrameLinkTest, TheFallingConnectionIndicatorLeavesFullScreen) {
    SilentAgent agent(frame);
    ASSERT_TRUE(agent.Join());
    FeedPicture(frame, picture);
    frame.ToggleFullScreen();
    ASSERT_TRUE(frame.IsFullScreen());

    // Other first parameters are ignored.
    frame.PostMessage(WM_CONNECTION_CLOSED, RCE_SENT, 0);
    // Gives the queued message time to be handled; without the wait the next check would pass even
    // if the frame had reacted to it.
    QTest::qWait(20);
    EXPECT_TRUE(frame.IsFullScreen());

    // The plain message for the connection's end, from another thread: the
    // link's Disconnect (its indicator falls to 0, then listening again).
    std::thread service([&] { PostFrameMessage(&frame, WM_CONNECTION_CLOSED, RCE_CLOSED, 0); });
    // The thread uses frame by reference and must end before the test does. After the join the
    // message is only queued: the frame handles it on its own thread, while WaitFor runs the event
    // loop.
    service.join();
    ASSERT_TRUE(WaitFor([&] { return !frame.IsFullScreen(); }));
    EXPECT_TRUE(frame.isVisible());
    EXPECT_FALSE(frame.IsImageValid());
    EXPECT_FALSE(frame.MainView()->HasPicture());
    EXPECT_TRUE(frame.MainView()->Page()->isVisible());
    EXPECT_FALSE(Enabled(ID_FULL_SCREEN));
    EXPECT_FALSE(Enabled(ID_DISCONNECT_DEVICE));
    EXPECT_EQ(frame.GetConnectionState(), kStateListening);
}

TEST_F(MainFrameTest, AKeyThatCompletesAnAcceleratorIsNotForwarded) {
    // The spy counts runs of the command, while frame.inputs holds what was forwarded. It takes
    // both to tell a key that was taken without effect from one that went to the device.
    QSignalSpy copies(frame.FindCommand(ID_COPY_TO_CLIPBOARD), &QAction::triggered);
    frame.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
    frame.MainView()->setFocus();

    // Without a picture the command may not run, but the key is still taken.
    QTest::keyClick(frame.MainView(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(copies.count(), 0);
    FeedPicture(frame, picture);
    QTest::keyClick(frame.MainView(), Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(copies.count(), 1);
    for (const ForwardedInput& input : frame.inputs) {
        EXPECT_FALSE(input.message == WM_KEYDOWN_MSG && input.wParam == 'C');
    }
    // The Ctrl key itself and the release of C reach the device.
    EXPECT_NE(std::find(frame.inputs.begin(), frame.inputs.end(),
                        ForwardedInput{WM_KEYDOWN_MSG, 0x11, 0x001D0001}),
              frame.inputs.end());

    frame.inputs.clear();
    QTest::keyClick(frame.MainView(), Qt::Key_A);
    ASSERT_EQ(frame.inputs.size(), 2u);
    // The last value is laid out like the lParam of a Win32 key message: repeat count 1 in the low
    // word and scan code 0x1E above it. A release also sets the top two bits, which turns
    // 0x001E0001 into 0xC01E0001.
    EXPECT_EQ(frame.inputs[0], (ForwardedInput{WM_KEYDOWN_MSG, 'A', 0x001E0001}));
    EXPECT_EQ(frame.inputs[1], (ForwardedInput{WM_KEYUP_MSG, 'A', 0xC01E0001}));
}

TEST_F(MainFrameTest, DesktopKeysZoomAndToggleFullScreenAndAreNotForwarded) {
    frame.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
    frame.MainView()->setFocus();
    FeedPicture(frame, picture);
    frame.inputs.clear();
    // Each row starts from the zoom the row before it left: 1 goes to 2, 3, 2 and 3, and Ctrl+0
    // returns straight to 1. A changed order needs new numbers. Key_Equal is the plus key pressed
    // without Shift on a US keyboard.
    const struct {
        int key;
        Qt::KeyboardModifiers modifiers;
        int zoom;
    } keys[] = {{Qt::Key_Plus, Qt::ControlModifier, 2},
                {Qt::Key_Equal, Qt::ControlModifier, 3},
                {Qt::Key_Minus, Qt::ControlModifier, 2},
                {Qt::Key_Plus, Qt::ControlModifier, 3},
                {Qt::Key_0, Qt::ControlModifier, 1}};
    for (const auto& k : keys) {
        QTest::keyClick(frame.MainView(), static_cast<Qt::Key>(k.key), k.modifiers);
        EXPECT_EQ(frame.GetZoom(), k.zoom) << k.key;
    }
    QTest::keyClick(frame.MainView(), Qt::Key_F11);
    ASSERT_TRUE(frame.IsFullScreen());
    frame.FullScreenView()->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.FullScreenView()));
    QTest::keyClick(frame.FullScreenView(), Qt::Key_F11);
    EXPECT_FALSE(frame.IsFullScreen());
    for (const ForwardedInput& input : frame.inputs) {
        // 0x11 is the press of Ctrl itself, which does go to the device. Only presses are judged
        // here, so releases of the other keys may appear among the inputs.
        EXPECT_FALSE(input.message == WM_KEYDOWN_MSG && input.wParam != 0x11) << input.wParam;
    }
}

TEST_F(MainFrameTest, AlwaysOnTopKeepsTheFrameAboveOtherWindows) {
    QAction* onTop = frame.FindCommand(ID_ALWAYS_ON_TOP);
    EXPECT_FALSE(onTop->isChecked());
    onTop->trigger();
    EXPECT_TRUE(frame.IsAlwaysOnTop());
    EXPECT_TRUE(onTop->isChecked());
    EXPECT_TRUE(frame.windowFlags() & Qt::WindowStaysOnTopHint);
    // Qt hides a widget when setWindowFlags changes its flags, so the frame has to be shown again
    // after the switch.
    EXPECT_TRUE(frame.isVisible());
    onTop->trigger();
    EXPECT_FALSE(frame.windowFlags() & Qt::WindowStaysOnTopHint);
}

TEST_F(MainFrameLinkTest, DisconnectClearsThePictureAndShowsThePageAgain) {
    const QSize before = frame.size();
    SilentAgent agent(frame);
    ASSERT_TRUE(agent.Join());
    FeedPicture(frame, picture);
    frame.ExecuteCommand(ID_ROTATE_CW);
    ASSERT_FALSE(frame.MainView()->Page()->isVisible());
    frame.ExecuteCommand(ID_DISCONNECT_DEVICE);
    EXPECT_FALSE(frame.IsImageValid());
    EXPECT_FALSE(frame.MainView()->HasPicture());
    EXPECT_TRUE(frame.MainView()->Page()->isVisible());
    // Without a picture nothing is turned, so the display rotation falls back to 0, whereas the
    // user's choice is held apart from it and applies to the next picture.
    EXPECT_EQ(frame.GetDisplayRotation(), 0);
    EXPECT_EQ(frame.GetUserRotation(), 90);  // kept for the run
    // The frame auto size fitted returns to its size from before the
    // connection (which its bars, wider while connected, may have changed).
    EXPECT_TRUE(WaitFor([&] { return frame.size() == before; }))
        << frame.width() << "x" << frame.height() << " at least " << frame.minimumWidth()
        << " for \"" << frame.IconStatusBar()->LinkText().toStdString() << "\" \""
        << frame.IconStatusBar()->KeyboardText().toStdString() << "\"";
}

}  // namespace

namespace {

using viewertest::FeedPicture;
using viewertest::ForwardedInput;

// Ctrl+C, as the desktop's keyboard gives it (XKB key codes of Ctrl and C).
void TypeControlC(QWidget* to) {
    // Pressed with Ctrl held and released, as QTest types a modified key.
    QTest::keyClick(to, Qt::Key_C, Qt::ControlModifier);
}

TEST_F(MainFrameTest, CtrlCCopiesOutsideKeyboardCaptureAndGoesToTheDeviceInIt) {
    FeedPicture(frame, picture);
    QClipboard* clipboard = QGuiApplication::clipboard();
    const QString mark = QStringLiteral("unchanged");
    // A known text goes in first. Copying the picture would replace it, so finding the text still
    // there shows that the accelerator did not run.
    clipboard->setText(mark);
    frame.MainView()->setFocus();
    frame.inputs.clear();

    frame.SetKeyboardCapture(true);
    EXPECT_TRUE(frame.FindCommand(ID_KEYBOARD_CAPTURE)->isChecked());
    EXPECT_EQ(frame.IconStatusBar()->KeyboardText(), "Keys to device (Right Ctrl releases)");
    TypeControlC(frame.MainView());
    EXPECT_EQ(clipboard->text(), mark);
    std::vector<std::uint32_t> keys;
    for (const ForwardedInput& input : frame.inputs) {
        // Packs message and key into one number, so that the whole sequence compares at once. A
        // press, 0x0100, of Ctrl, 0x11, gives 0x010011 and a release, 0x0101, of C, 0x43, gives
        // 0x010143. The expected list thus reads Ctrl down, C down, C up, Ctrl up.
        keys.push_back(input.message << 8 | (input.wParam & 0xFF));
    }
    EXPECT_EQ(keys, (std::vector<std::uint32_t>{0x010011, 0x010043, 0x010143, 0x010111}));

    frame.SetKeyboardCapture(false);
    EXPECT_EQ(frame.IconStatusBar()->KeyboardText(), "Right Ctrl captures keys");
    frame.inputs.clear();
    TypeControlC(frame.MainView());
    EXPECT_FALSE(clipboard->image().isNull());  // the accelerator copied the picture
    for (const ForwardedInput& input : frame.inputs) {
        EXPECT_FALSE(input.message == WM_KEYDOWN_MSG && (input.wParam & 0xFF) == 'C');
    }
}

TEST_F(MainFrameTest, SendKeysTypesEachCombinationOnTheDevice) {
    struct SendCase {
        int id;
        std::vector<std::uint8_t> downs;
    };
    const SendCase cases[] = {
        {ID_SEND_CTRL_C, {0x11, 'C'}},
        {ID_SEND_CTRL_D, {0x11, 'D'}},
        {ID_SEND_CTRL_Z, {0x11, 'Z'}},
        {ID_SEND_CTRL_ALT_DEL, {0x11, 0x12, 0x2E}},
        {ID_SEND_CTRL_ALT_F1, {0x11, 0x12, 0x70}},
        {ID_SEND_CTRL_ALT_F6, {0x11, 0x12, 0x75}},
        {ID_SEND_ALT_TAB, {0x12, 0x09}},
        {ID_SEND_SUPER, {0x5B}},
    };
    // The menu command is off here, so the loop calls OnSendKeys directly; the recording frame
    // notes the keys without a device.
    EXPECT_FALSE(Enabled(ID_SEND_CTRL_C));  // no device
    for (const SendCase& c : cases) {
        SCOPED_TRACE(c.id);
        frame.inputs.clear();
        frame.OnSendKeys(c.id);
        ASSERT_EQ(frame.inputs.size(), c.downs.size() * 2);
        // Keys go down in the listed order and come up in reverse. Ctrl+Alt+Del gives six inputs:
        // 0x11, 0x12, 0x2E down, then 0x2E, 0x12, 0x11 up. Index i from the front and the same
        // index from the back are the press and release of one key.
        for (std::size_t i = 0; i < c.downs.size(); ++i) {
            EXPECT_EQ(frame.inputs[i].message, WM_KEYDOWN_MSG);
            EXPECT_EQ(frame.inputs[i].wParam, c.downs[i]);
            EXPECT_EQ(frame.inputs[frame.inputs.size() - 1 - i].message, WM_KEYUP_MSG);
            EXPECT_EQ(frame.inputs[frame.inputs.size() - 1 - i].wParam, c.downs[i]);
        }
    }
}

// A click on a "button" of the device (the rectangle 40..79 x 100..129 of
// the 240 x 320 screen) at Fit to Window in a 1000 x 700 view presses it, at
// rotations 0 and 90.
TEST_F(MainFrameTest, FitToWindowInA1000By700ViewClicksWhereTheDeviceDrewIt) {
    FeedPicture(frame, picture);
    frame.ExecuteCommand(ID_FIT_TO_WINDOW);
    ASSERT_TRUE(frame.IsFitToWindow());
    SetViewClient({1000, 700});
    CMainViewWnd* view = frame.MainView();
    for (const int rotation : {0, 90}) {
        SCOPED_TRACE(rotation);
        if (rotation == 90) {
            frame.ExecuteCommand(ID_ROTATE_CW);
        }
        Settle();
        const QSize display = view->PictureSize();
        const QSize drawn = view->DrawnSize();
        // The smaller of the two side ratios sets the scale. Upright, 700 / 320 is less than 1000
        // / 240, and 240 * 700 / 320 = 525. Turned, 700 / 240 is less than 1000 / 320, and 320 *
        // 700 / 240 is 933 when rounded down.
        EXPECT_EQ(drawn, rotation == 0 ? QSize(525, 700) : QSize(933, 700));
        // The button's middle, (60, 115) on the device, as the view draws it.
        const QPoint shown = rotation == 0 ? QPoint(60, 115) : QPoint(320 - 115, 60);
        // Scales the point to the drawn size and adds the margin around the picture. Upright, (60,
        // 115) becomes (131, 251); at 90 it is shown at (205, 60), which becomes (597, 175). The
        // mouse click below takes widget coordinates, hence the added ClientOrigin.
        const QPoint client(
            view->LayoutOffsets().x() + shown.x() * drawn.width() / display.width(),
            view->LayoutOffsets().y() + shown.y() * drawn.height() / display.height());
        frame.inputs.clear();
        QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier, client + view->ClientOrigin());
        ASSERT_EQ(frame.inputs.size(), 2u);
        // The low word is x and the high word y, both in the picture as it is displayed, so
        // TurnPointBack gets the turned size and leads back to the device. Scaling there and back
        // rounds, which is why the checks accept the whole button and not one exact pixel.
        const std::uint32_t l = frame.inputs[0].lParam;
        const DevicePoint device = TurnPointBack(rotation, display.width(), display.height(),
                                                 static_cast<std::int32_t>(l & 0xFFFF),
                                                 static_cast<std::int32_t>(l >> 16));
        EXPECT_GE(device.x, 40);
        EXPECT_LT(device.x, 80);
        EXPECT_GE(device.y, 100);
        EXPECT_LT(device.y, 130);
    }
    // The zoom commands give their exact steps again.
    frame.ExecuteCommand(ID_ZOOM_IN);
    EXPECT_FALSE(frame.IsFitToWindow());
    // Exactly zoom 2 of the turned 320 by 240 picture, not a step onward from the fitted scale of
    // about 2.9.
    EXPECT_EQ(view->DrawnSize(), QSize(640, 480));
}

TEST_F(MainFrameTest, KeyboardShortcutsListEveryAccelerator) {
    QStringList listed;
    for (const KeyboardShortcut& shortcut : KeyboardShortcuts()) {
        listed << QString::fromUtf8(shortcut.key);
    }
    for (QAction* action : frame.findChildren<QAction*>()) {
        // Only actions whose object name has this prefix are held against the list, so a new
        // accelerator must be named that way to be covered.
        if (!action->objectName().startsWith(QStringLiteral("accelerator"))) {
            continue;
        }
        // Each command's first key names it in the list.
        QString key = action->shortcuts().value(0).toString(QKeySequence::PortableText);
        // Qt's portable text says Return where the list says Enter, so Alt+Return has to become
        // Alt+Enter before the two can match.
        key.replace(QStringLiteral("Return"), QStringLiteral("Enter"));
        EXPECT_TRUE(listed.contains(key)) << key.toStdString();
    }
    EXPECT_TRUE(listed.contains(QString::fromUtf8(kHostKeyName)));
}

}  // namespace
