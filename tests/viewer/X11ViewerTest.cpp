// The viewer under a real X server: the window on screen with a picture at
// zoom 2 and in full screen (screenshots in <build>/screenshots), a resize
// made by the window system turning auto size off, and the quillmoor program
// started twice.
#include <xcb/xcb.h>

#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QProcess>
#include <QScreen>
#include <QScrollBar>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include "ViewerTestSupport.h"
#include "core/EnvironmentNames.h"
#include "tests/support/QtTestEnvironment.h"
#include "viewer/FullScreenViewWnd.h"
#include "viewer/MachineLock.h"
#include "viewer/MainFrame.h"
#include "viewer/MainViewWnd.h"
#include "viewer/MessageBox.h"
#include "viewer/ResourceIds.h"
#include "viewer/SettingsStore.h"
#include "viewer/ViewerApp.h"

namespace {

using viewertest::ForwardedInput;
using viewertest::RecordingFrame;
using viewertest::ScopedHome;
using viewertest::WaitFor;

// A picture that looks like a small device's screen, held as the device sends
// it: 5-5-5 pixels, bottom row first.
class HandheldPicture {
public:
    // Paints the picture with eight bits a channel, then derives two matching forms from it in one
    // pass: m_raw, which is fed to the frame, and m_image, which the screen is compared with. Both
    // must keep describing the same picture, or the tests would report mismatches for a viewer
    // that draws correctly.
    HandheldPicture() : m_image(240, 320, QImage::Format_RGB888) {
        m_image.fill(QColor(0xE8, 0xEE, 0xF4));
        QPainter p(&m_image);
        p.fillRect(0, 0, 240, 26, QColor(0x1F, 0x4A, 0x73));
        p.setPen(Qt::white);
        QFont font = p.font();
        font.setPixelSize(14);
        font.setBold(true);
        p.setFont(font);
        p.drawText(QRect(6, 0, 200, 26), Qt::AlignVCenter, QStringLiteral("Start"));
        p.drawText(QRect(150, 0, 84, 26), Qt::AlignVCenter | Qt::AlignRight,
                   QStringLiteral("12:34"));
        const QColor tiles[] = {QColor(0xC8, 0x41, 0x3B), QColor(0x3A, 0x9A, 0x4A),
                                QColor(0xE8, 0xB5, 0x3A), QColor(0x5B, 0x8F, 0xC7),
                                QColor(0x8D, 0x6E, 0x9E), QColor(0x2F, 0x8F, 0x86)};
        // Three columns and two rows, 72 pixels apart across and 84 down. Tile i = 4 is column 1
        // of row 1, so its corner is (20 + 72, 50 + 84) = (92, 134).
        for (int i = 0; i < 6; ++i) {
            const QRect tile(20 + (i % 3) * 72, 50 + (i / 3) * 84, 56, 56);
            p.setPen(Qt::NoPen);
            p.setBrush(tiles[i]);
            p.drawRoundedRect(tile, 10, 10);
            p.setPen(QColor(0x20, 0x28, 0x30));
            font.setPixelSize(11);
            font.setBold(false);
            // The painter holds its own copy of the font, so a change to the local one has no
            // effect until it is set again.
            p.setFont(font);
            // The label is 8 pixels wider than the tile on both sides: 56 + 16 = 72, the column
            // spacing, so neighbouring labels touch but do not overlap.
            p.drawText(QRect(tile.x() - 8, tile.bottom() + 4, 72, 16), Qt::AlignCenter,
                       QStringLiteral("App %1").arg(i + 1));
        }
        // A one-pixel grid in the lower part shows every pixel as a block.
        for (int y = 240; y < 300; ++y) {
            for (int x = 20; x < 220; ++x) {
                // Direct neighbours differ: 20 + 240 is even, so (20, 240) is white and (21, 240)
                // black. A picture drawn one pixel off sideways, or smoothed while scaling, shows
                // up here where the flat areas would hide it.
                m_image.setPixelColor(x, y, ((x + y) & 1) ? Qt::black : Qt::white);
            }
        }
        p.end();
        m_raw.assign(240 * 320, 0);
        // Two row orders meet in this loop: top counts from the upper edge, while the raw rows
        // start at the lower one. Row 0 of the image goes to raw row 319, row 319 to raw row 0.
        for (int top = 0; top < 320; ++top) {
            for (int x = 0; x < 240; ++x) {
                const QRgb c = m_image.pixel(x, top);
                // Five bits a channel, red highest. The background 0xE8, 0xEE, 0xF4 becomes 29,
                // 29, 30, packed as 0x7400 | 0x03A0 | 0x1E = 0x77BE. The line below cuts the same
                // pixel to 0xE8, 0xE8, 0xF0, the colour expected on the screen.
                m_raw[static_cast<std::size_t>(319 - top) * 240 + x] = static_cast<std::uint16_t>(
                    ((qRed(c) >> 3) << 10) | ((qGreen(c) >> 3) << 5) | (qBlue(c) >> 3));
                // What the viewer shows of it: each channel cut to 5 bits.
                m_image.setPixel(x, top, qRgb(qRed(c) & 0xF8, qGreen(c) & 0xF8, qBlue(c) & 0xF8));
            }
        }
    }
    const std::vector<std::uint16_t>& Raw() const { return m_raw; }
    // Counts rows from the top, unlike Raw(), so callers can compare with screen coordinates
    // without flipping.
    QRgb At(int x, int top) const { return m_image.pixel(x, top); }

private:
    // After the constructor it holds the colours cut to 5 bits, not the ones first painted.
    QImage m_image;
    // 240 values a row without padding, 76800 in all.
    std::vector<std::uint16_t> m_raw;
};

// The size given here has to agree with the one HandheldPicture paints, since the vector itself
// carries no width or height.
void FeedPicture(CMainFrame& frame, const HandheldPicture& picture) {
    viewertest::FeedRawPicture(frame, picture.Raw(), 240, 320);
}

// Creates the folder when it is not there yet; mkpath also succeeds on an existing one. Its result
// is not looked at here, because a folder that could not be made shows up when the caller asserts
// that save() worked.
QString ScreenshotPath(const char* name) {
    const QString folder = QStringLiteral(VISTREL_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    return folder + "/" + name;
}

// Window 0 stands for the whole screen, so the grab holds whatever is really visible, including
// anything that covers the viewer. The conversion gives the callers one pixel format whatever the
// depth of the screen.
QImage GrabScreen() {
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(
        QImage::Format_RGB32);
}

// Lets the X server and the window catch up.
void Settle(int ms = 300) {
    // qWait runs the event loop while it waits. A plain sleep would leave the frame's resize and
    // paint events in the queue.
    QTest::qWait(ms);
}

// Picture pixels (a sample of them) drawn at origin with zoom that the screen
// does not show as zoom x zoom blocks of their colour.
int Mismatches(const QImage& screen, QPoint origin, int zoom, const HandheldPicture& picture) {
    // The steps of 7 and 5 give 46 rows by 48 columns, 2208 picture pixels. At zoom 2 each is
    // checked on four screen pixels, so the result lies between 0 and 8832, and 0 means that the
    // whole sample matches.
    int mismatches = 0;
    for (int top = 0; top < 320; top += 7) {
        for (int x = 0; x < 240; x += 5) {
            for (int dy = 0; dy < zoom; ++dy) {
                for (int dx = 0; dx < zoom; ++dx) {
                    // At zoom 2 the picture pixel (5, 7) covers the screen pixels 10 to 11 across
                    // and 14 to 15 down, counted from origin.
                    const QPoint at = origin + QPoint(x * zoom + dx, top * zoom + dy);
                    // A point off the screen counts as a mismatch, and testing for it first keeps
                    // pixel() from being asked for a position outside the image. The mask drops
                    // the top byte, which holds no colour.
                    if (!screen.rect().contains(at) ||
                        (screen.pixel(at) & 0xFFFFFF) != (picture.At(x, top) & 0xFFFFFF)) {
                        ++mismatches;
                    }
                }
            }
        }
    }
    return mismatches;
}

// Grabs the screen until it shows the picture at origin (or 5 s pass).
QImage GrabShowing(QPoint origin, int zoom, const HandheldPicture& picture) {
    // Declared outside the lambda so that the last grab outlives the wait. When the time runs out,
    // the caller still gets that grab, saves or examines it and reports the mismatches itself;
    // this is why the result of WaitFor is not used.
    QImage screen;
    WaitFor([&] {
        screen = GrabScreen();
        return Mismatches(screen, origin, zoom, picture) == 0;
    });
    return screen;
}

// Gives each test a frame that is already on the screen with default settings. The order of the
// members matters: frame takes the address of settings, so settings has to be built before it and
// destroyed after it.
class X11ViewerTest : public ::testing::Test {
protected:
    // The settings are reset before Create(), so the frame starts from the defaults. An assertion
    // that fails here keeps the test body from running on a frame that is not shown.
    void SetUp() override {
        settings.ResetToDefaults();
        ASSERT_TRUE(frame.Create());
        frame.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    }

    // The view client the frame gives where wanted is asked for: as wide
    // as the frame's minimum width (its toolbar and status bar whole) leaves
    // it, when that is wider.
    QSize Fitted(QSize wanted) const {
        // The frame's width less the client's is what surrounds the view; the minimum width less
        // that is the narrowest client possible. With a minimum of 500 and a frame of 510 around a
        // client of 500, least is 490: a wanted width of 240 or 480 becomes 490, one of 600 stays.
        const int least =
            frame.minimumWidth() - (frame.width() - frame.MainView()->ClientSize().width());
        return QSize(std::max(wanted.width(), least), wanted.height());
    }

    ScopedHome home;
    SettingsStore settings;
    CMainFrame frame{&settings};
    HandheldPicture picture;
};

// Checks the same picture twice by its pixels: first where the view says it lies, then centred in
// full screen, where the test works out the place by itself.
TEST_F(X11ViewerTest, ShowsThePictureAtZoomTwoAndInFullScreen) {
    // Auto size does not move the frame: start at the top so that it fits the screen.
    frame.move(0, 0);
    Settle(100);
    FeedPicture(frame, picture);
    frame.ExecuteCommand(ID_ZOOM_IN);
    // Twice 240 x 320. The wait is needed because the new size takes effect through events, and
    // the position read below would be out of date before that.
    ASSERT_TRUE(WaitFor([&] { return frame.MainView()->ClientSize() == Fitted(QSize(480, 640)); }));
    Settle();
    CMainViewWnd* view = frame.MainView();
    // The picture's upper left corner, first in the view's coordinates, then on the screen,
    // because the grab covers the screen and not just the window.
    const QPoint at = view->mapToGlobal(view->ClientOrigin() + view->LayoutOffsets());
    const QImage zoomed = GrabShowing(at, 2, picture);
    // Saved before the pixels are judged, so that a failing run leaves its screenshot to look at.
    ASSERT_TRUE(zoomed.save(ScreenshotPath("viewer-zoom2.png")));
    EXPECT_EQ(Mismatches(zoomed, at, 2, picture), 0);
    EXPECT_TRUE(frame.IsAutoSize());  // the frame's own resizes are not the user's

    frame.ExecuteCommand(ID_FULL_SCREEN);
    ASSERT_TRUE(frame.IsFullScreen());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.FullScreenView()));
    // The picture keeps zoom 2 in full screen and is expected in the middle. On an area of 1024 x
    // 768 at (0, 0), origin would be ((1024 - 480) / 2, (768 - 640) / 2) = (272, 64).
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const QPoint origin =
        area.topLeft() + QPoint((area.width() - 480) / 2, (area.height() - 640) / 2);
    const QImage full = GrabShowing(origin, 2, picture);
    ASSERT_TRUE(full.save(ScreenshotPath("viewer-fullscreen.png")));
    EXPECT_EQ(Mismatches(full, origin, 2, picture), 0);
    // Two points near opposite corners, outside the centred picture, have to be black: the full
    // screen view must cover the area around the picture too.
    EXPECT_EQ(full.pixel(area.topLeft() + QPoint(5, 5)) & 0xFFFFFF, 0u);
    EXPECT_EQ(full.pixel(area.bottomRight() - QPoint(5, 5)) & 0xFFFFFF, 0u);

    // The same command leads back out of full screen, and the frame must become visible again.
    frame.ExecuteCommand(ID_FULL_SCREEN);
    EXPECT_FALSE(frame.IsFullScreen());
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&frame));
}

// One valid but huge screen (16384 x 1024) must not throw the window off the
// screen, and the next device's small picture is drawn where it can be seen.
TEST_F(X11ViewerTest, AHugePictureKeepsTheWindowOnTheScreenAndASmallOneShrinksItBack) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // About 16.8 million pixels in which just the lowest five bits are set, the blue channel in
    // the layout that HandheldPicture packs.
    const std::vector<std::uint16_t> huge(static_cast<std::size_t>(16384) * 1024, 0x001F);
    viewertest::FeedRawPicture(frame, huge, 16384, 1024);
    Settle();
    // What the X server has, not only what Qt believes.
    xcb_connection_t* connection =
        xcb_connect(test_support::QtTestEnvironment::XDisplayName().toLocal8Bit(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(connection), 0);
    // On the xcb platform winId() is the X window's id, so the second connection can ask the
    // server about the same window.
    const auto window = static_cast<xcb_window_t>(frame.winId());
    QRect onServer;
    // Asks the server and keeps the answer in onServer, which stays as it was when no reply comes.
    // Position is relative to the parent window, here the root as long as no window manager puts
    // the frame into one of its own. The reply belongs to the caller and is freed; free accepts
    // null.
    const auto serverGeometry = [&] {
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
        if (geometry) {
            onServer = QRect(geometry->x, geometry->y, geometry->width, geometry->height);
        }
        std::free(geometry);
        return onServer;
    };
    // Qt's resize requests travel to the server on another connection, so its answer may lag
    // behind frame.size(). The check of onServer below uses the geometry from the last round of
    // this wait.
    EXPECT_TRUE(WaitFor([&] { return serverGeometry().size() == frame.size(); }));
    xcb_disconnect(connection);
    EXPECT_TRUE(area.contains(onServer)) << onServer.x() << "," << onServer.y() << " "
                                         << onServer.width() << "x" << onServer.height();
    EXPECT_TRUE(area.contains(frame.frameGeometry()));
    // The client is smaller than the picture, so the rest of it must be reachable by scrolling.
    EXPECT_TRUE(frame.MainView()->HorizontalScrollBar()->isVisible());
    Settle();
    ASSERT_TRUE(GrabScreen().save(ScreenshotPath("viewer-huge-picture.png")));

    FeedPicture(frame, picture);
    // Auto size has to shrink the client again after the huge picture, to the small one's size or
    // to the least width the frame allows.
    ASSERT_TRUE(WaitFor([&] { return frame.MainView()->ClientSize() == Fitted(QSize(240, 320)); }));
    Settle();
    CMainViewWnd* view = frame.MainView();
    const QPoint at = view->mapToGlobal(view->ClientOrigin() + view->LayoutOffsets());
    // The whole picture must lie on the visible area. A scroll position left over from the huge
    // picture could otherwise put it elsewhere.
    EXPECT_TRUE(area.contains(QRect(at, QSize(240, 320))));
    const QImage shown = GrabShowing(at, 1, picture);
    EXPECT_EQ(Mismatches(shown, at, 1, picture), 0);
}

// Sends the resize over a connection of the test's own, so that for the frame it comes from
// outside, and then checks that neither a zoom nor a new picture changes the size any more.
TEST_F(X11ViewerTest, AResizeByTheWindowSystemTurnsAutoSizeOffForGood) {
    FeedPicture(frame, picture);
    Settle();
    ASSERT_TRUE(frame.IsAutoSize());

    // What a window manager does when the user drags the border, once the
    // server has the frame's own last size.
    xcb_connection_t* connection =
        xcb_connect(test_support::QtTestEnvironment::XDisplayName().toLocal8Bit(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(connection), 0);
    const auto window = static_cast<xcb_window_t>(frame.winId());
    // Without this wait a resize request of the frame still on its way could reach the server
    // after the one below and undo it.
    ASSERT_TRUE(WaitFor([&] {
        xcb_get_geometry_reply_t* geometry =
            xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
        const bool settled = geometry && QSize(geometry->width, geometry->height) == frame.size();
        std::free(geometry);
        return settled;
    }));
    // Both sides grow, and by different amounts, so the result is not a size the frame has just
    // set itself.
    const QSize dragged = frame.size() + QSize(37, 23);
    // The server reads the values in the order of the mask's bits, width before height, each as 32
    // bits.
    const std::uint32_t values[] = {static_cast<std::uint32_t>(dragged.width()),
                                    static_cast<std::uint32_t>(dragged.height())};
    xcb_configure_window(connection, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                         values);
    // xcb collects requests in a buffer. Without the flush the server might not see this one while
    // the test waits for its effect.
    xcb_flush(connection);
    // The connection stays open until the frame has seen the new size.
    const bool detected = WaitFor([&] { return !frame.IsAutoSize(); });
    xcb_disconnect(connection);
    // Asserted after the disconnect, because a failed assertion leaves the test at once and would
    // skip it.
    ASSERT_TRUE(detected);
    // The command's check mark has to follow the state, or the user would see auto size as still
    // on.
    EXPECT_FALSE(frame.FindCommand(ID_AUTO_SIZE)->isChecked());
    Settle();
    const QSize after = frame.size();

    // With auto size on, the doubled zoom and the new picture would resize the frame. The size
    // taken after the drag must survive both.
    frame.ExecuteCommand(ID_ZOOM_IN);
    FeedPicture(frame, picture);
    Settle();
    EXPECT_EQ(frame.size(), after);
}

// A message that carries a device's text shows it as it stands: markup is
// not applied, and a link in it is no link.
TEST_F(X11ViewerTest, AMessageShowsMarkupAsPlainText) {
    const QString text = QStringLiteral(
        "The device \"<b>pwned</b>\" lacks <a href=\"http://example.invalid/\">libfoo</a>.");
    // Without a hook the message is shown in a real box. The hook that was set before is kept and
    // put back after the call, so that later tests find it again.
    const MessageBoxHook hook = SetMessageBoxHook(nullptr);
    bool shown = false;
    // The starting values are the ones that fail the checks below. If the box or its label is not
    // found, the test cannot pass by accident.
    Qt::TextFormat format = Qt::RichText;
    QString labelText;
    bool labelIsRich = true;
    QTimer poll;
    poll.setInterval(10);
    // ShowViewerMessage returns only when its box is closed, so the box has to be examined from a
    // timer that fires in the box's own event loop. Accepting it there is what lets the call
    // return.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Early ticks may come before the box is up, and late ones while it closes; both are
        // skipped, so the values are read once.
        if (box == nullptr || !box->isVisible() || shown) {
            return;
        }
        shown = true;
        format = box->textFormat();
        // qt_msgbox_label is the object name Qt gives the label with the box's text. Looking at
        // the label as well shows that the format reached the widget that draws the text.
        if (auto* label = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
            labelText = label->text();
            labelIsRich = label->textFormat() != Qt::PlainText;
        }
        box->accept();
    });
    poll.start();
    // A way out when the poll has not closed the box in 10 s: the box is rejected, the call below
    // returns and the test fails instead of hanging.
    QTimer::singleShot(10000, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            box->reject();
        }
    });
    ShowViewerMessage(&frame, text);
    poll.stop();
    SetMessageBoxHook(hook);
    ASSERT_TRUE(shown) << "no message box was shown";
    EXPECT_EQ(format, Qt::PlainText);
    EXPECT_EQ(labelText, text);
    EXPECT_FALSE(labelIsRich);
}

// Lets xdotool produce a click and a key press on the X server and compares what comes out at the
// far end, in the frame's recorded inputs. The window must be active first, because the server
// sends keys to the window with the focus.
TEST(X11Input, PointerAndKeysFromTheServerReachTheInputPathAsDesktopMessages) {
    ScopedHome home;
    SettingsStore settings;
    settings.ResetToDefaults();
    RecordingFrame frame(&settings);
    ASSERT_TRUE(frame.Create());
    frame.move(0, 0);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    const HandheldPicture picture;
    FeedPicture(frame, picture);
    frame.ExecuteCommand(ID_ZOOM_IN);
    Settle();
    frame.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&frame));
    ASSERT_TRUE(frame.MainView()->hasFocus());

    CMainViewWnd* view = frame.MainView();
    // Aims at picture pixel (10, 20). At zoom 2 it covers offsets 20 to 21 across and 40 to 41
    // down; the + 1 picks the far corner of that block, so the division back by 2 is tested with
    // an odd number: 21 / 2 gives 10, 41 / 2 gives 20.
    const QPoint target = view->mapToGlobal(view->ClientOrigin() + view->LayoutOffsets() +
                                            QPoint(2 * 10 + 1, 2 * 20 + 1));
    QProcess xdotool;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", test_support::QtTestEnvironment::XDisplayName());
    xdotool.setProcessEnvironment(env);
    // One call does the move, the click and the key, so that the events arrive in this order.
    xdotool.start("xdotool", {"mousemove", QString::number(target.x()), QString::number(target.y()),
                              "click", "1", "key", "Up"});
    ASSERT_TRUE(xdotool.waitForFinished(10000));
    ASSERT_EQ(xdotool.exitCode(), 0);

    // The third value of the first two entries holds the position in picture pixels, y in the
    // upper 16 bits and x in the lower: (20 << 16) | 10 = 0x0014000A. The two key entries share
    // their second value, and in the third the later one differs by its two highest bits.
    const std::vector<ForwardedInput> expected = {
        {0x0201, 0x0001, (20u << 16) | 10u},
        {0x0202, 0x0000, (20u << 16) | 10u},
        {0x0100, 0x26, 0x01480001},
        {0x0101, 0x26, 0xC1480001},
    };
    // Waits for at least the expected number. The comparison below then also fails when there are
    // more, or when they come in another order.
    EXPECT_TRUE(WaitFor([&] { return frame.inputs.size() >= expected.size(); }));
    EXPECT_EQ(frame.inputs, expected);
}

// --- the program itself ---------------------------------------------------

class Display {
public:
    // Opens a connection apart from Qt's and asks for notice of changes to the root's direct
    // children, which is what Mapped() reads. The flush sends the request before a test starts a
    // program; a window mapped earlier than that would go unnoticed.
    Display()
        : m_connection(
              xcb_connect(test_support::QtTestEnvironment::XDisplayName().toLocal8Bit(), nullptr)) {
        const xcb_setup_t* setup = xcb_get_setup(m_connection);
        m_root = xcb_setup_roots_iterator(setup).data->root;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(m_connection);
    }
    ~Display() { xcb_disconnect(m_connection); }
    bool Ok() const { return xcb_connection_has_error(m_connection) == 0; }

    // Windows mapped on the root since the last call.
    std::vector<xcb_window_t> Mapped() {
        // Empties the queue without blocking and drops the events of other kinds. A call whose
        // result is ignored therefore sets a new starting point: later calls report just the
        // windows mapped after it.
        std::vector<xcb_window_t> windows;
        while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) {
            // The highest bit marks events sent by another client. Masking it off lets those count
            // like the server's own.
            if ((event->response_type & 0x7F) == XCB_MAP_NOTIFY) {
                windows.push_back(reinterpret_cast<xcb_map_notify_event_t*>(event)->window);
            }
            std::free(event);
        }
        return windows;
    }

    // A plain window of the test's own over the whole screen, with the focus.
    xcb_window_t CoverWithOwnWindow() {
        // The window belongs to this connection, so the server removes it when the Display object
        // closes the connection.
        const xcb_setup_t* setup = xcb_get_setup(m_connection);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
        const xcb_window_t window = xcb_generate_id(m_connection);
        xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, window, m_root, 0, 0,
                          screen->width_in_pixels, screen->height_in_pixels, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
        xcb_map_window(m_connection, window);
        // X refuses the focus to a window that is not viewable, so the mapping has to come first.
        // Requests on one connection are carried out in order.
        xcb_set_input_focus(m_connection, XCB_INPUT_FOCUS_POINTER_ROOT, window, XCB_CURRENT_TIME);
        xcb_flush(m_connection);
        return window;
    }

    xcb_window_t Focus() {
        xcb_get_input_focus_reply_t* reply =
            xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr);
        // A failed query gives XCB_NONE, which equals no window's id, so a caller that waits for a
        // certain window simply keeps waiting.
        const xcb_window_t focus = reply ? reply->focus : xcb_window_t{XCB_NONE};
        std::free(reply);
        return focus;
    }

    // The root's children from bottom to top.
    std::vector<xcb_window_t> Stacking() {
        xcb_query_tree_reply_t* tree =
            xcb_query_tree_reply(m_connection, xcb_query_tree(m_connection, m_root), nullptr);
        std::vector<xcb_window_t> children;
        if (tree) {
            const xcb_window_t* list = xcb_query_tree_children(tree);
            // The list lies inside the reply and has to be copied before the reply is freed.
            children.assign(list, list + xcb_query_tree_children_length(tree));
        }
        std::free(tree);
        return children;
    }

    // Asks window to close, as a window manager's close box does.
    void RequestClose(xcb_window_t window) {
        // A polite request, not a kill: the program gets the message in its event loop and can end
        // in its normal way, saving its settings.
        const xcb_atom_t protocols = Atom("WM_PROTOCOLS");
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = protocols;
        message.data.data32[0] = Atom("WM_DELETE_WINDOW");
        message.data.data32[1] = XCB_CURRENT_TIME;
        // With an empty event mask the server hands the event to the client that created the
        // window, here the viewer.
        xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(m_connection);
    }

private:
    xcb_atom_t Atom(const char* name) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            m_connection,
            xcb_intern_atom(m_connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
            nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
        std::free(reply);
        return atom;
    }

    xcb_connection_t* m_connection;
    xcb_window_t m_root = 0;
};

// The system's environment with the home, configuration, runtime and lock folders moved into the
// test's own. Viewers started with the same lockFolder compete for one lock, while different tests
// do not disturb each other or the viewer of whoever runs them.
QProcessEnvironment ProgramEnvironment(const ScopedHome& home, const QString& lockFolder) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("DISPLAY", test_support::QtTestEnvironment::XDisplayName());
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("HOME", home.Path());
    env.insert("XDG_CONFIG_HOME", home.Path() + "/.config");
    env.insert("XDG_RUNTIME_DIR", home.Path());
    env.insert(kLockFolderVariable, lockFolder);
    env.insert("LSAN_OPTIONS", QString::fromStdString(test_support::LeakSuppressionOptions()));
    return env;
}

// Runs two viewers on one lock folder with a window of the test's own over the first. The second
// has to end by itself with code 0 and bring the first to the front. The settings file is compared
// twice: unchanged while the first still runs, rewritten once it has ended.
TEST(QuillmoorProgram, ASecondInstanceExitsWithoutAWindowAndLeavesTheSettingsUntouched) {
    ScopedHome home;
    QTemporaryDir lockFolder;
    // An incomplete set: the first instance falls back to the defaults and
    // writes all five values when it ends.
    home.WriteSettings({{"CapturePath", home.Path() + "/shots/"}, {"ImageFormat", 3}});
    const QByteArray stored = home.ReadSettingsBytes();
    const QDateTime storedTime = QFileInfo(home.SettingsFile()).lastModified();
    Display display;
    ASSERT_TRUE(display.Ok());
    // Drops what was mapped before, so that the wait below sees windows that come after this
    // point.
    display.Mapped();

    QProcess first;
    first.setProcessEnvironment(ProgramEnvironment(home, lockFolder.path()));
    first.start(QStringLiteral(QUILLMOOR_PATH), {});
    ASSERT_TRUE(first.waitForStarted(5000));
    std::vector<xcb_window_t> windows;
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto mapped = display.Mapped();
            // Collects over several rounds, since each call of Mapped() hands out its windows
            // once. The first one is later used as the viewer's window.
            windows.insert(windows.end(), mapped.begin(), mapped.end());
            return !windows.empty();
        },
        15000))
        << "the first instance showed no window";

    // Another program's window over the viewer, with the focus.
    const xcb_window_t cover = display.CoverWithOwnWindow();
    ASSERT_TRUE(WaitFor([&] { return display.Focus() == cover; }));
    // The covering window was reported as well. Left in the queue, it would be taken for a window
    // of the second instance.
    display.Mapped();

    QProcess second;
    second.setProcessEnvironment(ProgramEnvironment(home, lockFolder.path()));
    second.start(QStringLiteral(QUILLMOOR_PATH), {});
    ASSERT_TRUE(second.waitForStarted(5000));
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    // Gives the notice of a window mapped just before the end time to arrive; without the pause
    // the check could pass too early.
    QTest::qWait(200);
    EXPECT_TRUE(display.Mapped().empty()) << "the second instance showed a window";
    // The first instance's window came forward, with the focus.
    EXPECT_TRUE(WaitFor([&] { return display.Focus() == windows.front(); }))
        << "the running viewer did not take the focus";
    const std::vector<xcb_window_t> stacking = display.Stacking();
    // The list runs from bottom to top, so a later position means nearer to the viewer of the
    // screen.
    const auto at = [&](xcb_window_t w) { return std::find(stacking.begin(), stacking.end(), w); };
    EXPECT_GT(at(windows.front()), at(cover)) << "the running viewer was not raised";
    EXPECT_EQ(home.ReadSettingsBytes(), stored);
    EXPECT_EQ(QFileInfo(home.SettingsFile()).lastModified(), storedTime);
    EXPECT_EQ(first.state(), QProcess::Running);

    // The first one ends normally when its window is closed, and saves.
    display.RequestClose(windows.front());
    ASSERT_TRUE(first.waitForFinished(10000));
    EXPECT_EQ(first.exitCode(), 0);
    const QByteArray saved = home.ReadSettingsBytes();
    EXPECT_NE(saved, stored);
    // FrameDelay was not in the stored set, so 200 comes from the defaults. The stored ImageFormat
    // of 3 has not been kept either: 2 is written in its place.
    EXPECT_TRUE(saved.contains("FrameDelay=200")) << saved.constData();
    EXPECT_TRUE(saved.contains("ImageFormat=2")) << saved.constData();
}

// A setting changed in the running viewer is in the settings file at once,
// complete, so that a viewer that never gets to its exit (killed, a crash)
// keeps it; the file is replaced whole, never rewritten in place.
TEST(QuillmoorProgram, ASettingChangedInTheRunningViewerIsOnDiskAfterAKill) {
    ScopedHome home;
    QTemporaryDir lockFolder;
    // A complete set this time. FrameDelay is 150, not the default 200 seen in the other tests, so
    // a fall back to the defaults would be noticed.
    home.WriteSettings({{"CapturePath", home.Path() + "/shots/"},
                        {"ImageFormat", 2},
                        {"FrameDelay", 150},
                        {"Loops", 3},
                        {"Disposal", 1}});
    // A second name for the file as it is now: a replacement by rename leaves
    // it as it was, a write in place would change it.
    const QString before = home.Path() + "/before.conf";
    ASSERT_EQ(::link(QFile::encodeName(home.SettingsFile()).constData(),
                     QFile::encodeName(before).constData()),
              0);
    const QByteArray stored = home.ReadSettingsBytes();
    Display display;
    ASSERT_TRUE(display.Ok());
    display.Mapped();
    QProcess viewer;
    QProcessEnvironment env = ProgramEnvironment(home, lockFolder.path());
    viewer.setProcessEnvironment(env);
    viewer.start(QStringLiteral(QUILLMOOR_PATH), {});
    ASSERT_TRUE(viewer.waitForStarted(5000));
    std::vector<xcb_window_t> windows;
    ASSERT_TRUE(WaitFor(
        [&] {
            const auto mapped = display.Mapped();
            windows.insert(windows.end(), mapped.begin(), mapped.end());
            return !windows.empty();
        },
        15000));
    QTest::qWait(300);
    // Alt+J on the idle page: quick captures as JPEG (ImageFormat 1).
    QProcess xdotool;
    xdotool.setProcessEnvironment(env);
    // With --sync xdotool waits until the window has the focus before it sends the key, which
    // would otherwise go to another window.
    xdotool.start("xdotool",
                  {"windowfocus", "--sync", QString::number(windows.front()), "key", "alt+j"});
    ASSERT_TRUE(xdotool.waitForFinished(10000));
    ASSERT_EQ(xdotool.exitCode(), 0) << xdotool.readAllStandardError().constData();
    // Kept and asserted after the kill, so that a failed wait does not leave the viewer running.
    const bool written =
        WaitFor([&] { return home.ReadSettingsBytes().contains("ImageFormat=1"); }, 10000);
    ::kill(static_cast<pid_t>(viewer.processId()), SIGKILL);
    ASSERT_TRUE(viewer.waitForFinished(10000));
    // Shows that the signal ended the viewer, so the file's content cannot come from a save at a
    // normal exit.
    EXPECT_EQ(viewer.exitStatus(), QProcess::CrashExit);
    ASSERT_TRUE(written) << "the file holds: " << home.ReadSettingsBytes().constData();
    const QByteArray saved = home.ReadSettingsBytes();
    // The change of one setting must leave the others in the file.
    for (const char* kept : {"FrameDelay=150", "Loops=3", "Disposal=1", "shots/"}) {
        EXPECT_TRUE(saved.contains(kept)) << kept << " is lost: " << saved.constData();
    }
    QFile old(before);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), stored) << "the file was rewritten in place";
    // No temporary file stays beside it.
    const QStringList left = QDir(QFileInfo(home.SettingsFile()).path())
                                 .entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : left) {
        EXPECT_TRUE(name == QStringLiteral("Vistrel.conf") ||
                    name.endsWith(QStringLiteral(".lock")))
            << name.toStdString();
    }
}

// An X server of the test's own (for a window manager the shared one must
// not get): Xvfb picks its display and reports it; stopped by pid.
class OwnXServer {
public:
    // Starts Xvfb as a child with the write end of a pipe. Xvfb writes the number of the display
    // it chose and a line end once it is ready, so reading that line both gives the name and waits
    // for the start. If anything fails, the name stays empty, which the caller has to check.
    OwnXServer() {
        int fds[2];
        if (::pipe(fds) != 0) {
            return;
        }
        m_pid = ::fork();
        if (m_pid == 0) {
            ::close(fds[0]);
            // The descriptor keeps its number across exec, so it can be handed over as text.
            const std::string fd = std::to_string(fds[1]);
            ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
                     "-nolisten", "tcp", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string number;
        pollfd wait{fds[0], POLLIN, 0};
        // Waits up to 10 s for each byte. If Xvfb cannot start, the child ends, the pipe's last
        // write end closes and read returns 0, which ends the loop at once; for that the parent
        // must have closed its own copy first.
        while (m_pid > 0 && ::poll(&wait, 1, 10000) == 1) {
            char c = 0;
            if (::read(fds[0], &c, 1) != 1 || c == '\n') {
                break;
            }
            number += c;
        }
        ::close(fds[0]);
        if (!number.empty()) {
            // The bytes "99" and a line end give ":99".
            m_display = QStringLiteral(":") + QString::fromStdString(number);
        }
    }
    ~OwnXServer() {
        // The test for a real pid is essential: kill with -1, the value when no child was started,
        // would signal every process the user may signal. Waiting afterwards keeps the ended child
        // from staying as a zombie.
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
    }
    const QString& Name() const { return m_display; }

private:
    pid_t m_pid = -1;
    QString m_display;
};

// Under a real window manager the initial 548 x 438 is the window's outer
// size, decorations included.
// The single-instance lock is each user's own: another user's viewer,
// running first, does not stop this user's (as the old machine-wide lock in
// /tmp did, silently); this user's second start still ends without a window.
TEST(QuillmoorProgram, AnotherUsersViewerDoesNotStopThisUsersOne) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "starting a viewer as another user needs root";
    }
    constexpr uid_t kOtherUser = 65534;
    // The other user's home and runtime folder, theirs alone.
    QTemporaryDir otherHome;
    const QString otherRuntime = otherHome.path() + "/run";
    ASSERT_TRUE(QDir().mkpath(otherRuntime));
    // The test runs as root and so owns the new folders. The viewer under the other user id could
    // not write to them without the change of owner.
    for (const QString& folder : {otherHome.path(), otherRuntime}) {
        ASSERT_EQ(::chown(QFile::encodeName(folder).constData(), kOtherUser, kOtherUser), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0700), 0);
    }
    ScopedHome home;
    const QString runtime = home.Path() + "/run";
    ASSERT_TRUE(QDir().mkpath(runtime));
    ASSERT_EQ(::chmod(QFile::encodeName(runtime).constData(), 0700), 0);
    // Differs from ProgramEnvironment in that the lock folder's variable is removed: the viewers
    // have to find the lock's place themselves, from the runtime folder of their user, which is
    // what is tested here.
    const auto environment = [](const QString& homeFolder, const QString& runtimeFolder) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("DISPLAY", test_support::QtTestEnvironment::XDisplayName());
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("HOME", homeFolder);
        env.insert("XDG_CONFIG_HOME", homeFolder + "/.config");
        env.insert("XDG_RUNTIME_DIR", runtimeFolder);
        env.insert("VISTREL_RUNTIME_DIR", runtimeFolder + "/vistrel");
        env.remove(kLockFolderVariable);
        env.remove("XDG_CACHE_HOME");
        env.insert("LSAN_OPTIONS", QString::fromStdString(test_support::LeakSuppressionOptions()));
        return env;
    };
    Display display;
    ASSERT_TRUE(display.Ok());
    display.Mapped();
    // Each call uses up the reported windows, so the next one waits for a window that appears
    // later. Called for one viewer after the other, it does not take the first one's window for
    // the second's.
    const auto windowAppears = [&](const char* who) {
        return WaitFor([&] { return !display.Mapped().empty(); }, 15000)
                   ? ::testing::AssertionSuccess()
                   : ::testing::AssertionFailure() << who << " showed no window";
    };

    QProcess other;
    other.setProcessEnvironment(environment(otherHome.path(), otherRuntime));
    other.setChildProcessModifier([] {
        // Runs in the child before the program is started. The order matters: after setuid the
        // process is no longer root and could not change its groups any more. A step that fails
        // ends the child, so the viewer cannot start with root's rights by mistake.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kOtherUser) != 0 ||
            ::setuid(kOtherUser) != 0) {
            ::_exit(126);
        }
    });
    other.start(QStringLiteral(QUILLMOOR_PATH), {});
    ASSERT_TRUE(other.waitForStarted(5000));
    ASSERT_TRUE(windowAppears("the other user's viewer"));

    QProcess mine;
    mine.setProcessEnvironment(environment(home.Path(), runtime));
    mine.start(QStringLiteral(QUILLMOOR_PATH), {});
    ASSERT_TRUE(mine.waitForStarted(5000));
    EXPECT_TRUE(windowAppears("this user's viewer"));
    EXPECT_EQ(mine.state(), QProcess::Running) << "this user's viewer ended";
    // The lock's file lies in this user's own runtime folder, apart from the other user's.
    EXPECT_TRUE(QFileInfo::exists(runtime + "/{91B6F361-C3C7-4aed-AAF1-513C07325767}"));

    // This user's second start: refused by the lock, without a window.
    QProcess second;
    second.setProcessEnvironment(environment(home.Path(), runtime));
    second.start(QStringLiteral(QUILLMOOR_PATH), {});
    ASSERT_TRUE(second.waitForStarted(5000));
    ASSERT_TRUE(second.waitForFinished(10000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(display.Mapped().empty()) << "the second start showed a window";

    // Asks both viewers to end, and kills one that has not done so after 10 s, so that none
    // outlives the test.
    for (QProcess* viewer : {&mine, &other}) {
        if (viewer->state() == QProcess::Running) {
            ::kill(static_cast<pid_t>(viewer->processId()), SIGTERM);
            if (!viewer->waitForFinished(10000)) {
                viewer->kill();
                viewer->waitForFinished(5000);
            }
        }
    }
    EXPECT_EQ(other.exitCode(), 0);
}

TEST(QuillmoorProgram, StartsWithAnOuterSizeOf548By438UnderAWindowManager) {
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (openbox.isEmpty()) {
        GTEST_SKIP() << "openbox is not installed (scripts/setup.sh installs it)";
    }
    OwnXServer server;
    ASSERT_FALSE(server.Name().isEmpty()) << "Xvfb did not start";
    ScopedHome home;
    QTemporaryDir lockFolder;
    QProcessEnvironment env = ProgramEnvironment(home, lockFolder.path());
    env.insert("DISPLAY", server.Name());
    QProcess manager;
    manager.setProcessEnvironment(env);
    manager.start(openbox, {});
    ASSERT_TRUE(manager.waitForStarted(5000));
    QProcess viewer;
    viewer.setProcessEnvironment(env);
    // Runs a tool to its end and returns what it printed. When the tool fails or finds nothing,
    // the text lacks what the callers look for, so the waits below just try again.
    const auto tool = [&](const QStringList& arguments) {
        QProcess run;
        run.setProcessEnvironment(env);
        run.start(arguments.first(), arguments.mid(1));
        run.waitForFinished(10000);
        return QString::fromLocal8Bit(run.readAllStandardOutput());
    };
    // The manager owns the screen once it has set its check window.
    ASSERT_TRUE(WaitFor(
        [&] {
            // Waiting for this before the viewer starts makes sure that its window gets
            // decorations from the beginning.
            return tool({"xprop", "-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id");
        },
        10000));
    viewer.start(QStringLiteral(QUILLMOOR_PATH), {});
    ASSERT_TRUE(viewer.waitForStarted(5000));
    QString window;
    ASSERT_TRUE(WaitFor(
        [&] {
            window = tool({"xdotool", "search", "--onlyvisible", "--name", "^Vistrel$"})
                         .split('\n', Qt::SkipEmptyParts)
                         .value(0);
            return !window.isEmpty();
        },
        15000));
    QSize outer;
    const bool sized = WaitFor(
        [&] {
            int width = 0;
            int height = 0;
            const QString geometry = tool({"xdotool", "getwindowgeometry", "--shell", window});
            for (const QString& line : geometry.split('\n')) {
                if (line.startsWith("WIDTH=")) {
                    width = line.mid(6).toInt();
                } else if (line.startsWith("HEIGHT=")) {
                    height = line.mid(7).toInt();
                }
            }
            // "_NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom"
            const QString extents = tool({"xprop", "-id", window, "_NET_FRAME_EXTENTS"});
            // While the property is not set, the output has no "=", the section is empty and split
            // gives one part instead of four, so the wait goes on.
            const QStringList parts = extents.section('=', 1).split(',');
            if (parts.size() != 4) {
                return false;
            }
            // Left and right add to the width, top and bottom to the height. With extents 1, 1,
            // 20, 5 a client of 546 x 413 gives 548 x 438.
            outer = QSize(width + parts[0].trimmed().toInt() + parts[1].trimmed().toInt(),
                          height + parts[2].trimmed().toInt() + parts[3].trimmed().toInt());
            return outer == CMainFrame::kInitialSize;
        },
        10000);
    EXPECT_TRUE(sized) << outer.width() << "x" << outer.height();
    viewer.terminate();
    EXPECT_TRUE(viewer.waitForFinished(10000));
    manager.terminate();
    manager.waitForFinished(5000);
}

// One signal to end the viewer with; name becomes the last part of the test's name.
struct QuitSignalCase {
    const char* name;
    int signalNumber;
};

class QuillmoorQuitSignal : public ::testing::TestWithParam<QuitSignalCase> {};

// Ended by a signal, as a session's end or Ctrl+C in a terminal does: the
// viewer ends as File > Exit does, and writes its settings.
TEST_P(QuillmoorQuitSignal, EndsTheViewerAsExitDoesAndSavesTheSettings) {
    ScopedHome home;
    QTemporaryDir lockFolder;
    home.WriteSettings({{"CapturePath", home.Path() + "/shots/"}, {"ImageFormat", 3}});
    const QByteArray stored = home.ReadSettingsBytes();
    Display display;
    ASSERT_TRUE(display.Ok());
    display.Mapped();
    QProcess viewer;
    viewer.setProcessEnvironment(ProgramEnvironment(home, lockFolder.path()));
    viewer.start(QStringLiteral(QUILLMOOR_PATH), {});
    ASSERT_TRUE(viewer.waitForStarted(5000));
    ASSERT_TRUE(WaitFor([&] { return !display.Mapped().empty(); }, 15000));
    const QDir lock(lockFolder.path());
    // Shows that the lock folder is in use while the viewer runs. Without this the check for an
    // empty folder at the end could pass for a viewer that had put nothing there.
    EXPECT_TRUE(lock.exists(QString::fromStdString(MachineLock::FileName(kInstanceMutexName))));
    // Once its window is up the handlers are in place.
    QTest::qWait(300);
    ASSERT_EQ(::kill(static_cast<pid_t>(viewer.processId()), GetParam().signalNumber), 0);
    ASSERT_TRUE(viewer.waitForFinished(10000));
    // A signal that was not handled would end the process by itself and be reported as CrashExit.
    EXPECT_EQ(viewer.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(viewer.exitCode(), 0);
    // Neither the lock's file nor the raise socket stays behind.
    EXPECT_EQ(lock.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList());
    const QByteArray saved = home.ReadSettingsBytes();
    EXPECT_NE(saved, stored);
    // The value is missing from the set written above, so finding it proves that the viewer saved
    // its settings while ending.
    EXPECT_TRUE(saved.contains("FrameDelay=200")) << saved.constData();
}

// Runs the test once for each signal, under names that end in Interrupt and Terminate instead of
// plain numbers.
INSTANTIATE_TEST_SUITE_P(Signals, QuillmoorQuitSignal,
                         ::testing::Values(QuitSignalCase{"Interrupt", SIGINT},
                                           QuitSignalCase{"Terminate", SIGTERM}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
