/*
 * Drives a shown CMainViewWnd with synthetic Qt mouse and key events and compares the pixels it
 * paints, and the inputs and requests that reach its notify target, with exact expected values.
 * The fixture connects view and target and sets a 500 x 500 client area; a test then shows a
 * picture, reads the layout offsets and aims its events relative to them. Events are sent
 * directly, so their effect can be checked on the next line, while changes of size, focus and
 * exposure are waited for. The popup and full-screen tests build their own view and target, and
 * the keyboard tests extend the fixture with an action that switches the view's capture.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>

#include "ViewerTestSupport.h"
#include "viewer/FullScreenViewWnd.h"
#include "viewer/InputTranslation.h"
#include "viewer/MainViewWnd.h"
#include "viewer/QuickCapturePage.h"
#include "viewer/ResourceIds.h"

namespace {

using viewertest::ForwardedInput;
using viewertest::RecordingTarget;
using viewertest::TestPicture;
using viewertest::TraceRecorder;
using viewertest::WaitFor;

class MobileViewTest : public ::testing::Test {
protected:
    // The target is set before the window is shown, and the exposure wait makes sure that the
    // tests start with a window that is really on screen, which painting and focus depend on.
    void SetUp() override {
        view.SetNotifyTarget(&target);
        SetClientSize({500, 500});
        view.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    }

    void SetClientSize(QSize client) {
        // The difference of the two sizes is what the widget has around its client area. Added to
        // the wanted client size, it gives the widget size that leaves exactly that client area.
        view.resize(client + (view.size() - view.ClientSize()));
        // The new size may take effect later than resize() returns, so it is polled; the offsets
        // the tests expect hold for the exact client size alone.
        ASSERT_TRUE(WaitFor([&] { return view.ClientSize() == client; }));
    }

    // A point of the client area in widget coordinates.
    QPoint Widget(QPoint client) const { return client + view.ClientOrigin(); }

    // Points are client coordinates, and the event gets them in both widget and global form. As in
    // Qt, button is the one that changed and buttons are those held after the event: a release
    // passes its button and NoButton, a move NoButton and whatever is held.
    void Send(QEvent::Type type, QPoint client, Qt::MouseButton button, Qt::MouseButtons buttons) {
        const QPointF at = Widget(client);
        QMouseEvent event(type, at, view.mapToGlobal(at), button, buttons, Qt::NoModifier);
        // sendEvent delivers straight to the view before it returns, whatever child widget may
        // cover the point.
        QCoreApplication::sendEvent(&view, &event);
    }

    // Declared before the view, so it is destroyed after it and the view's pointer to it stays
    // valid for the view's whole life.
    RecordingTarget target;
    CMainViewWnd view{nullptr, nullptr};
    TestPicture picture{240, 320};
};

// At zoom 3 the picture is 720 x 960. Centring it in 500 x 500 would give negative offsets, such
// as (500 - 720) / 2 = -110, so a picture that doesn't fit starts at 0 and is cut on the right and
// at the bottom.
TEST_F(MobileViewTest, ZoomThreeInA500ViewIsDrawnFromTheTopLeftAndCut) {
    // Must exist before the picture is shown and painted, because the first recorded line is
    // checked below.
    TraceRecorder trace;
    view.ShowPicture(picture.Image(), 3);
    EXPECT_EQ(view.LayoutOffsets(), QPoint(0, 0));
    // The grab covers the whole widget, so each client point needs the client origin added before
    // it is looked up in the image.
    const QImage shot = view.grab().toImage();
    const QPoint origin = view.ClientOrigin();
    EXPECT_EQ(shot.pixel(origin), TestPicture::ColourAt(0, 0));
    // (2, 2) is the last pixel of the first 3 x 3 block, and (3, 0) the first pixel of the block
    // beside it.
    EXPECT_EQ(shot.pixel(origin + QPoint(2, 2)), TestPicture::ColourAt(0, 0));
    EXPECT_EQ(shot.pixel(origin + QPoint(3, 0)), TestPicture::ColourAt(1, 0));
    // The picture is larger than the view: it scrolls, with both bars shown.
    const QRect viewport = view.ViewportRect();
    EXPECT_TRUE(view.HorizontalScrollBar()->isVisibleTo(&view));
    EXPECT_TRUE(view.VerticalScrollBar()->isVisibleTo(&view));
    // Each bar takes room from the other direction: the vertical one narrows the viewport, the
    // horizontal one lowers it.
    EXPECT_LT(viewport.width(), 500);
    EXPECT_LT(viewport.height(), 500);
    const QPoint corner = viewport.bottomRight();
    // Dividing by the zoom gives the picture pixel under the corner; a corner at x = 484, for
    // example, would show column 484 / 3 = 161.
    EXPECT_EQ(shot.pixel(origin + corner), TestPicture::ColourAt(corner.x() / 3, corner.y() / 3));
    const auto lines = trace.Lines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "CMobileViewWnd::DrawZoomedImage 720 960\n\n");

    // Scrolled to the end: the picture's last pixel sits in the viewport's corner,
    // and a click there is on it.
    view.HorizontalScrollBar()->setValue(view.HorizontalScrollBar()->maximum());
    view.VerticalScrollBar()->setValue(view.VerticalScrollBar()->maximum());
    // Scrolling shows up as negative offsets. With a viewport 485 wide, the offset would be 485 -
    // 720 = -235, and its last column, 484, would show picture column (484 + 235) / 3 = 239.
    EXPECT_EQ(view.LayoutOffsets(), QPoint(viewport.width() - 720, viewport.height() - 960));
    const QImage scrolled = view.grab().toImage();
    EXPECT_EQ(scrolled.pixel(origin + corner), TestPicture::ColourAt(239, 319));
    QPoint at;
    // HitTest takes client coordinates, so the client origin is not added here as it is for the
    // grabbed image.
    ASSERT_TRUE(view.HitTest(corner, &at));
    EXPECT_EQ(at, QPoint(239, 319));
    // Back at zoom 1 everything fits: no bars.
    view.ShowPicture(picture.Image(), 1);
    EXPECT_FALSE(view.HorizontalScrollBar()->isVisibleTo(&view));
    // (500 - 240) / 2 = 130 and (500 - 320) / 2 = 90.
    EXPECT_EQ(view.LayoutOffsets(), QPoint(130, 90));
}

TEST_F(MobileViewTest, ZoomTwoDrawsBlocksCentredOnBlack) {
    SetClientSize({600, 700});
    view.ShowPicture(picture.Image(), 2);
    const QPoint offsets = view.LayoutOffsets();
    // The drawn picture is 480 x 640, which leaves (600 - 480) / 2 = 60 and (700 - 640) / 2 = 30.
    // The test stops here if that fails, since the pixel checks below build on these offsets.
    ASSERT_EQ(offsets, QPoint(60, 30));
    const QImage shot = view.grab().toImage();
    const QPoint at = view.ClientOrigin() + offsets;
    for (const QPoint source : {QPoint(0, 0), QPoint(17, 5), QPoint(239, 319)}) {
        // The four corners show that a source pixel fills its whole 2 x 2 block without blending:
        // (17, 5) covers (34, 10) to (35, 11) of the drawn picture.
        for (const QPoint corner : {QPoint(0, 0), QPoint(1, 0), QPoint(0, 1), QPoint(1, 1)}) {
            EXPECT_EQ(shot.pixel(at + source * 2 + corner),
                      TestPicture::ColourAt(source.x(), source.y()))
                << source.x() << "," << source.y();
        }
    }
    // One pixel before the first block and one past the last, so a picture drawn a pixel too large
    // or out of place is caught.
    EXPECT_EQ(shot.pixel(at - QPoint(1, 1)), qRgb(0, 0, 0));
    EXPECT_EQ(shot.pixel(at + QPoint(480, 640)), qRgb(0, 0, 0));
}

TEST_F(MobileViewTest, AClickOnThePictureIsForwardedInPicturePixels) {
    view.ShowPicture(picture.Image(), 2);
    const QPoint o = view.LayoutOffsets();
    const QPoint click = o + QPoint(5, 7);
    Send(QEvent::MouseButtonPress, click, Qt::LeftButton, Qt::LeftButton);
    Send(QEvent::MouseButtonRelease, click, Qt::LeftButton, Qt::NoButton);
    // The position is packed with y in the high 16 bits and x in the low ones. At zoom 2 the click
    // at (5, 7) is picture pixel (5 / 2, 7 / 2) = (2, 3).
    const std::uint32_t at = (3u << 16) | 2u;
    ASSERT_EQ(target.inputs.size(), 2u);
    EXPECT_EQ(target.inputs[0], (ForwardedInput{0x0201, MK_LBUTTON, at}));
    // The second field holds the buttons still down after the event, so the release carries 0
    // where the press carries MK_LBUTTON.
    EXPECT_EQ(target.inputs[1], (ForwardedInput{0x0202, 0, at}));
}

TEST_F(MobileViewTest, MovesAreForwardedOnlyWithAButtonHeld) {
    view.ShowPicture(picture.Image(), 1);
    const QPoint o = view.LayoutOffsets();
    Send(QEvent::MouseMove, o + QPoint(10, 10), Qt::NoButton, Qt::NoButton);
    EXPECT_TRUE(target.inputs.empty());
    // A move names no changed button, so the view has to go by the held ones. This event differs
    // from the dropped one above in that, and by one pixel.
    Send(QEvent::MouseMove, o + QPoint(10, 11), Qt::NoButton, Qt::LeftButton);
    ASSERT_EQ(target.inputs.size(), 1u);
    EXPECT_EQ(target.inputs[0], (ForwardedInput{0x0200, MK_LBUTTON, (11u << 16) | 10u}));
    Send(QEvent::MouseMove, o + QPoint(12, 13), Qt::NoButton, Qt::RightButton);
    ASSERT_EQ(target.inputs.size(), 2u);
    EXPECT_EQ(target.inputs[1], (ForwardedInput{0x0200, MK_RBUTTON, (13u << 16) | 12u}));
}

TEST_F(MobileViewTest, MarginClicksAreDroppedAndAMarginDoubleClickAsksForFullScreen) {
    view.ShowPicture(picture.Image(), 1);
    // The picture starts at (130, 90), so this point, (127, 87), lies in the margin.
    const QPoint margin = view.LayoutOffsets() - QPoint(3, 3);
    Send(QEvent::MouseButtonPress, margin, Qt::LeftButton, Qt::LeftButton);
    Send(QEvent::MouseButtonRelease, margin, Qt::LeftButton, Qt::NoButton);
    EXPECT_TRUE(target.inputs.empty());
    EXPECT_TRUE(target.posted.empty());
    Send(QEvent::MouseButtonDblClick, margin, Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(target.inputs.empty());
    ASSERT_EQ(target.posted.size(), 1u);
    // The request travels as a posted message, apart from the forwarded inputs, which stay empty.
    EXPECT_EQ(target.posted[0], WM_TOGGLE_FULL_SCREEN);
}

TEST_F(MobileViewTest, ADoubleClickOnThePictureIsTwoButtonDownsAndNoToggle) {
    view.ShowPicture(picture.Image(), 1);
    const QPoint at = view.LayoutOffsets() + QPoint(100, 200);
    // The double-click is sent alone, without the press and release that come before it in real
    // use, so both button downs checked below come from this one event.
    Send(QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton);
    const ForwardedInput down{0x0201, MK_LBUTTON, (200u << 16) | 100u};
    ASSERT_EQ(target.inputs.size(), 2u);
    EXPECT_EQ(target.inputs[0], down);
    EXPECT_EQ(target.inputs[1], down);
    EXPECT_TRUE(target.posted.empty());
}

// With no picture there is no pixel to hit, so every point counts as margin: a press is dropped
// and a double-click asks for full screen.
TEST_F(MobileViewTest, WithoutAPictureNoMouseInputIsForwardedButADoubleClickStillAsks) {
    Send(QEvent::MouseButtonPress, {250, 250}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_TRUE(target.inputs.empty());
    Send(QEvent::MouseButtonDblClick, {250, 250}, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(target.posted.size(), 1u);
}

TEST_F(MobileViewTest, KeysAreForwardedUnchanged) {
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier, 111, 0xff52, 0);
    QKeyEvent up(QEvent::KeyRelease, Qt::Key_Up, Qt::NoModifier, 111, 0xff52, 0);
    QCoreApplication::sendEvent(&view, &down);
    QCoreApplication::sendEvent(&view, &up);
    ASSERT_EQ(target.inputs.size(), 2u);
    // The Qt key arrives as a key code and a packed word. The release has the same word with the
    // two top bits set: 0x01480001 | 0xC0000000 = 0xC1480001.
    EXPECT_EQ(target.inputs[0], (ForwardedInput{0x0100, 0x26, 0x01480001}));
    EXPECT_EQ(target.inputs[1], (ForwardedInput{0x0101, 0x26, 0xC1480001}));
}

TEST_F(MobileViewTest, ThePageIsCentredWithoutAPictureAndGoesAwayWithOne) {
    CQuickCapturePage* page = view.Page();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->size(), QSize(538, 322));
    SetClientSize({600, 400});
    EXPECT_TRUE(page->isVisible());
    // The page is a child of the view, so its position is in widget coordinates: the client origin
    // plus (600 - 538) / 2 = 31 and (400 - 322) / 2 = 39.
    EXPECT_EQ(page->pos(), view.ClientOrigin() + QPoint(31, 39));
    SetClientSize({300, 200});
    // Centring would give negative values here, (300 - 538) / 2 = -119, so the page stays at the
    // client origin and its top left part remains visible.
    EXPECT_EQ(page->pos(), view.ClientOrigin());

    view.ShowPicture(picture.Image(), 1);
    EXPECT_FALSE(page->isVisible());
    view.ClearPicture();
    EXPECT_TRUE(page->isVisible());
    EXPECT_FALSE(view.HasPicture());
}

TEST_F(MobileViewTest, ShowPictureIgnoresInvalidPicturesAndZoomsOutOfRange) {
    view.ShowPicture(imagekit::Image{}, 2);
    EXPECT_FALSE(view.HasPicture());
    EXPECT_EQ(view.GetZoom(), 1);
    view.ShowPicture(picture.Image(), 4);
    EXPECT_TRUE(view.HasPicture());
    // The two refusals differ: an invalid image changes nothing, while a zoom of 4 keeps the old
    // zoom but still takes the picture.
    EXPECT_EQ(view.GetZoom(), 1);
    view.ShowPicture(picture.Image(), 3);
    EXPECT_EQ(view.GetZoom(), 3);
    view.SetNotifyTarget(nullptr);  // keeps the target
    EXPECT_EQ(view.NotifyTarget(), &target);
}

struct PopupItem {
    int id;  // 0: separator
    const char* text;
};

// The view builds its menu from the target's commands, matched by the id in each action's data.
// The target offers three of them, each with a state to be mirrored: one that can be triggered,
// one checked and one disabled.
TEST(MobileViewPopup, HasTheItemsOfMenu138AndChecksFullScreenOnlyInTheFullScreenView) {
    RecordingTarget target;
    QAction fullScreen;
    fullScreen.setData(ID_FULL_SCREEN);
    QAction onTop;
    onTop.setData(ID_ALWAYS_ON_TOP);
    onTop.setCheckable(true);
    onTop.setChecked(true);
    QAction zoomIn;
    zoomIn.setData(ID_ZOOM_IN);
    zoomIn.setEnabled(false);
    target.commands = {&fullScreen, &onTop, &zoomIn};
    int toggled = 0;
    // Counts the triggers of the target's own action, which shows that the popup's item passes its
    // trigger on.
    QObject::connect(&fullScreen, &QAction::triggered, [&] { ++toggled; });

    const PopupItem expected[] = {
        {ID_ZOOM_IN, "Zoom &In"},
        {ID_ZOOM_OUT, "Zoom &Out"},
        {ID_ORIGINAL_SIZE, "Original &Size"},
        {ID_FIT_TO_WINDOW, "Fit to Wi&ndow"},
        {0, ""},
        {ID_FULL_SCREEN, "&Full Screen\tAlt+Enter"},
        {ID_KEYBOARD_CAPTURE, "&Keyboard Capture\tRight Ctrl"},
        {ID_ALWAYS_ON_TOP, "Always On &Top"},
        {0, ""},
        {ID_COPY_TO_CLIPBOARD, "Copy To Cli&pboard\tCtrl+C"},
        {ID_QUICK_CAPTURE, "&Quick Capture\tCtrl+Q"},
        {ID_SAVE_IMAGE_AS, "Save Image &As..."},
        {0, ""},
        {ID_ROTATE_CW, "Rotate &CW"},
        {ID_ROTATE_CCW, "Rotate CC&W"},
    };

    // View and menu are new in each round, while the target and its actions are shared, so the
    // trigger count adds up over both rounds.
    for (bool fullScreenView : {false, true}) {
        CMobileViewWnd view(nullptr, fullScreenView, nullptr);
        view.SetNotifyTarget(&target);
        QMenu menu;
        view.BuildPopupMenu(&menu);
        const QList<QAction*> items = menu.actions();
        // Stops the test on a different count, since the loop uses the menu's index to read the
        // table.
        ASSERT_EQ(items.size(), static_cast<qsizetype>(std::size(expected)));
        for (qsizetype i = 0; i < items.size(); ++i) {
            const PopupItem& item = expected[i];
            EXPECT_EQ(items[i]->isSeparator(), item.id == 0) << i;
            if (item.id != 0) {
                EXPECT_EQ(items[i]->text(), QString::fromUtf8(item.text));
                EXPECT_EQ(items[i]->data().toInt(), item.id);
            }
        }
        // The target's full-screen action is not checkable, so the check mark has to come from the
        // kind of view.
        EXPECT_EQ(items[5]->isChecked(), fullScreenView);
        EXPECT_TRUE(items[5]->isEnabled());
        EXPECT_TRUE(items[7]->isChecked());   // mirrors Always On Top
        EXPECT_FALSE(items[0]->isEnabled());  // Zoom In is disabled
        EXPECT_FALSE(items[1]->isEnabled());  // a command the target lacks
        items[5]->trigger();
    }
    EXPECT_EQ(toggled, 2);
}

TEST(FullScreenView, CoversTheWorkAreaAndACloseRequestLeavesFullScreen) {
    RecordingTarget target;
    CFullScreenViewWnd view(nullptr);
    view.SetNotifyTarget(&target);
    ASSERT_TRUE(view.CreateFullScreen());
    EXPECT_TRUE(view.IsWindowCreated());
    EXPECT_EQ(view.windowTitle(), "Vistrel FullScreen Window");
    EXPECT_TRUE(view.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(view.geometry(), QGuiApplication::primaryScreen()->availableGeometry());
    EXPECT_TRUE(view.IsPageShown());
    view.close();
    // Closing is turned into a request to the target, and the window stays open until
    // DestroyFullScreen() is called.
    EXPECT_EQ(target.leaveFullScreen, 1);
    EXPECT_TRUE(view.isVisible());  // the target decides
    // Alt+F4 reaching the window itself closes it the same way.
    QTest::keyClick(&view, Qt::Key_F4, Qt::AltModifier);
    EXPECT_EQ(target.leaveFullScreen, 2);
    view.DestroyFullScreen();
    EXPECT_FALSE(view.IsWindowCreated());
    EXPECT_FALSE(view.isVisible());
    EXPECT_FALSE(view.IsPageShown());
}

TEST_F(MobileViewTest, RightAndMiddleClicksOnThePictureGoToTheDeviceInPicturePixels) {
    view.ShowPicture(picture.Image(), 2);
    const QPoint at = view.LayoutOffsets() + QPoint(9, 4);  // picture pixel (4, 2)
    const std::uint32_t l = (2u << 16) | 4u;
    Send(QEvent::MouseButtonPress, at, Qt::RightButton, Qt::RightButton);
    Send(QEvent::MouseButtonRelease, at, Qt::RightButton, Qt::NoButton);
    Send(QEvent::MouseButtonPress, at, Qt::MiddleButton, Qt::MiddleButton);
    Send(QEvent::MouseButtonRelease, at, Qt::MiddleButton, Qt::NoButton);
    Send(QEvent::MouseButtonDblClick, at, Qt::RightButton, Qt::RightButton);
    Send(QEvent::MouseButtonDblClick, at, Qt::MiddleButton, Qt::MiddleButton);
    // Six events give eight inputs, as each double-click counts twice. A press carries its own
    // button as held and a release carries 0.
    const std::vector<ForwardedInput> expected = {
        {0x0204, MK_RBUTTON, l},
        {0x0205, 0, l},
        {0x0207, MK_MBUTTON, l},
        {0x0208, 0, l},
        // A double-click is a second press of its button.
        {0x0204, MK_RBUTTON, l},
        {0x0204, MK_RBUTTON, l},
        {0x0207, MK_MBUTTON, l},
        {0x0207, MK_MBUTTON, l},
    };
    EXPECT_EQ(target.inputs, expected);
    // Beside the picture nothing goes, and no double-click but the left's
    // asks for full screen.
    Send(QEvent::MouseButtonPress, view.LayoutOffsets() - QPoint(2, 2), Qt::RightButton,
         Qt::RightButton);
    Send(QEvent::MouseButtonDblClick, view.LayoutOffsets() - QPoint(2, 2), Qt::MiddleButton,
         Qt::MiddleButton);
    // An unchanged count shows that neither of the two events beside the picture was forwarded.
    EXPECT_EQ(target.inputs.size(), expected.size());
    EXPECT_TRUE(target.posted.empty());
}

// Runs the view with real keyboard focus, which the grab depends on, and with a capture command at
// the target that switches the view's capture.
class KeyboardCaptureTest : public MobileViewTest {
protected:
    void SetUp() override {
        // The base set-up comes first, because the view has to be on screen before it can be
        // activated and focused.
        MobileViewTest::SetUp();
        capture.setData(ID_KEYBOARD_CAPTURE);
        capture.setCheckable(true);
        // The action is checkable, so each trigger flips its state and hands the new one to the
        // view; without that, on would be the same every time.
        QObject::connect(&capture, &QAction::triggered,
                         [this](bool on) { view.SetKeyboardCapture(on); });
        target.commands.push_back(&capture);
        view.activateWindow();
        view.setFocus();
        ASSERT_TRUE(WaitFor([&] { return view.hasFocus(); }));
    }

    // Sends the key event; true when the view accepted it.
    bool SendKey(QEvent::Type type, int key, Qt::KeyboardModifiers modifiers, std::uint32_t native,
                 std::uint32_t keysym = 0) {
        // Qt creates a ShortcutOverride event as ignored and other key events as accepted. For the
        // override, true therefore means that the view claimed the key.
        QKeyEvent event(type, key, modifiers, native, keysym, 0);
        QCoreApplication::sendEvent(&view, &event);
        return event.isAccepted();
    }
    // A press and release of Right Ctrl with nothing in between. Left Ctrl has the same Qt key, so
    // the native code and keysym are what tell the two apart.
    void TapHostKey() {
        SendKey(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier, 105, 0xFFE4);
        SendKey(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier, 105, 0xFFE4);
    }

    // A member of the derived class, so it is destroyed before the view, and the connection whose
    // lambda uses the view ends with it.
    QAction capture;
};

TEST_F(KeyboardCaptureTest, TheHostKeyTogglesCaptureAndTheGrabAndIsNeverSent) {
    EXPECT_FALSE(view.IsKeyboardCapture());
    TapHostKey();
    EXPECT_TRUE(view.IsKeyboardCapture());
    EXPECT_TRUE(view.IsKeyboardGrabbed());
    EXPECT_EQ(QWidget::keyboardGrabber(), &view);
    TapHostKey();
    EXPECT_FALSE(view.IsKeyboardCapture());
    EXPECT_FALSE(view.IsKeyboardGrabbed());
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
    // Covers both taps: neither their presses nor their releases were forwarded.
    EXPECT_TRUE(target.inputs.empty());
    // Right Ctrl with another key is no toggle; only the other key is sent.
    SendKey(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier, 105, 0xFFE4);
    // This key between press and release of Right Ctrl turns the tap into a combination, so the
    // release below leaves capture off.
    SendKey(QEvent::KeyPress, Qt::Key_A, Qt::ControlModifier, 38);
    SendKey(QEvent::KeyRelease, Qt::Key_Control, Qt::NoModifier, 105, 0xFFE4);
    EXPECT_FALSE(view.IsKeyboardCapture());
    ASSERT_EQ(target.inputs.size(), 1u);
    EXPECT_EQ(target.inputs[0].wParam, static_cast<std::uint32_t>('A'));
    // Left Ctrl is an ordinary key.
    SendKey(QEvent::KeyPress, Qt::Key_Control, Qt::ControlModifier, 37, 0xFFE3);
    EXPECT_EQ(target.inputs.size(), 2u);
}

TEST_F(KeyboardCaptureTest, InCaptureShortcutsAndAltKeysAreTheDevicesAndTheGrabEndsWithTheFocus) {
    // Outside capture a shortcut's key is left to the shortcut, and Alt+F
    // to the menus.
    EXPECT_FALSE(SendKey(QEvent::ShortcutOverride, Qt::Key_C, Qt::ControlModifier, 54));
    SendKey(QEvent::KeyPress, Qt::Key_F, Qt::AltModifier, 41);
    EXPECT_TRUE(target.inputs.empty());

    view.SetKeyboardCapture(true);
    // Claiming the override makes Qt deliver the key to the view as an ordinary press instead of
    // running the shortcut.
    EXPECT_TRUE(SendKey(QEvent::ShortcutOverride, Qt::Key_C, Qt::ControlModifier, 54));
    SendKey(QEvent::KeyPress, Qt::Key_F, Qt::AltModifier, 41);
    ASSERT_EQ(target.inputs.size(), 1u);
    EXPECT_EQ(target.inputs[0], (ForwardedInput{WM_KEYDOWN_MSG, 'F', 0x00210001}));
    EXPECT_EQ(QWidget::keyboardGrabber(), &view);

    // The grab follows the focus and the visibility; capture stays on.
    view.clearFocus();
    // Capture is the chosen mode and the grab its effect while the view has the focus. Regaining
    // the focus below restores the grab without another call to SetKeyboardCapture().
    EXPECT_FALSE(view.IsKeyboardGrabbed());
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
    view.setFocus();
    ASSERT_TRUE(WaitFor([&] { return view.hasFocus(); }));
    EXPECT_TRUE(view.IsKeyboardGrabbed());
    view.hide();
    EXPECT_FALSE(view.IsKeyboardGrabbed());
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
    EXPECT_TRUE(view.IsKeyboardCapture());
}

TEST_F(MobileViewTest, FitToWindowKeepsTheAspectRatioAndMapsClicksToTheDrawnPixel) {
    SetClientSize({1000, 700});
    view.ShowPicture(picture.Image(), 1);
    view.SetScaleMode(true, false);
    // 240 x 320 in 1000 x 700: 525 x 700, centred.
    EXPECT_EQ(view.DrawnSize(), QSize(525, 700));
    // The height limits the scale: 700 / 320 = 2.1875 is less than 1000 / 240. The width left over
    // is 1000 - 525 = 475, and half of it is rounded down to 237.
    EXPECT_EQ(view.LayoutOffsets(), QPoint(237, 0));
    EXPECT_FALSE(view.HorizontalScrollBar()->isVisibleTo(&view));
    const QImage shot = view.grab().toImage();
    const QPoint origin = view.ClientOrigin() + view.LayoutOffsets();
    // Takes the first and last drawn pixel and two inner ones. With a fractional scale, painting
    // and hit testing have to round alike, or a click would name a neighbour of the pixel seen.
    for (const QPoint client : {QPoint(0, 0), QPoint(524, 699), QPoint(300, 123), QPoint(2, 3)}) {
        QPoint at;
        ASSERT_TRUE(view.HitTest(view.LayoutOffsets() + client, &at));
        // The pixel drawn there is the one the click names.
        EXPECT_EQ(shot.pixel(origin + client), TestPicture::ColourAt(at.x(), at.y()))
            << client.x() << "," << client.y();
    }
    // The drawn columns run from 0 to 524, so 525 and -1 are the first misses on either side.
    EXPECT_FALSE(view.HitTest(view.LayoutOffsets() + QPoint(525, 0), nullptr));
    EXPECT_FALSE(view.HitTest(view.LayoutOffsets() - QPoint(1, 0), nullptr));
    Send(QEvent::MouseButtonPress, view.LayoutOffsets() + QPoint(524, 699), Qt::LeftButton,
         Qt::LeftButton);
    ASSERT_EQ(target.inputs.size(), 1u);
    // The last drawn pixel maps to the last picture pixel: 524 * 240 / 525 and 699 * 320 / 700
    // round down to 239 and 319.
    EXPECT_EQ(target.inputs[0], (ForwardedInput{0x0201, MK_LBUTTON, (319u << 16) | 239u}));
    // Resized, it fits again.
    SetClientSize({300, 600});
    // Now the width limits the scale: 300 / 240 = 1.25 gives 300 x 400, with (600 - 400) / 2 = 100
    // above and below.
    EXPECT_EQ(view.DrawnSize(), QSize(300, 400));
    EXPECT_EQ(view.LayoutOffsets(), QPoint(0, 100));
}

}  // namespace
