// The frame on a real X server never clips its bars: after an agent of the
// test's own connects over 127.0.0.1 and sends a 240 x 320 screen, at zoom 1,
// while an animation is recorded, after a capture and after Disconnect, a
// screenshot shows every toolbar button whole (no overflow button) and every
// status field whole, and the idle page whole once the device is gone.
// Screenshots land in <build>/screenshots.
#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

#include "ViewerTestSupport.h"
#include "stream/link/LiveLink.h"
#include "tests/support/RawPeer.h"
#include "transport/Transport.h"
#include "viewer/IconStatusBar.h"
#include "viewer/MainFrame.h"
#include "viewer/MainViewWnd.h"
#include "viewer/QuickCapturePage.h"
#include "viewer/ResourceIds.h"
#include "viewer/SettingsStore.h"
#include "viewer/TrueColorToolBar.h"

namespace {

using viewertest::ScopedHome;
using viewertest::TestPicture;
using viewertest::WaitFor;

QString ScreenshotPath(const QString& name) {
    const QString folder = QStringLiteral(VISTREL_BINARY_DIR "/screenshots");
    QDir().mkpath(folder);
    return folder + "/" + name;
}

QImage GrabScreen() {
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(
        QImage::Format_RGB32);
}

QRect OnScreen(const QWidget* widget) {
    return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
}

QString Describe(const QRect& r) {
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// The share of the icon's pixels (those of some opacity) that the screen
// shows over background with the icon's top-left corner at, the best over a
// few pixels around it; each channel within a few steps of the blend.
double IconMatch(const QImage& screen, const QImage& icon, QPoint at, QRgb background) {
    const auto blend = [&](int over, int alpha, int under) {
        return (over * alpha + under * (255 - alpha)) / 255;
    };
    const auto near = [](int a, int b) { return std::abs(a - b) <= 6; };
    double best = 0;
    for (int dy = -3; dy <= 3; ++dy) {
        for (int dx = -3; dx <= 3; ++dx) {
            int drawn = 0;
            int same = 0;
            for (int y = 0; y < icon.height(); ++y) {
                for (int x = 0; x < icon.width(); ++x) {
                    const QRgb pixel = icon.pixel(x, y);
                    const int alpha = qAlpha(pixel);
                    if (alpha < 128) {
                        continue;
                    }
                    ++drawn;
                    const QPoint p = at + QPoint(x + dx, y + dy);
                    if (!screen.rect().contains(p)) {
                        continue;
                    }
                    const QRgb shown = screen.pixel(p);
                    if (near(qRed(shown), blend(qRed(pixel), alpha, qRed(background))) &&
                        near(qGreen(shown), blend(qGreen(pixel), alpha, qGreen(background))) &&
                        near(qBlue(shown), blend(qBlue(pixel), alpha, qBlue(background)))) {
                        ++same;
                    }
                }
            }
            if (drawn > 0) {
                best = std::max(best, static_cast<double>(same) / drawn);
            }
        }
    }
    return best;
}

// Pixels in r of the screen clearly darker than the bar's background (text).
int Ink(const QImage& screen, const QRect& r, QRgb background) {
    int ink = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            if (screen.rect().contains(x, y) &&
                qGray(screen.pixel(x, y)) + 60 < qGray(background)) {
                ++ink;
            }
        }
    }
    return ink;
}

// Every toolbar button shown whole inside the frame and drawn on the screen,
// the toolbar's overflow button hidden.
::testing::AssertionResult ToolBarWhole(CMainFrame& frame, const QImage& screen) {
    QToolBar* toolbar = frame.TrueColorToolBar();
    const QRect frameRect = OnScreen(&frame);
    for (const QToolButton* extension :
         toolbar->findChildren<QToolButton*>(QStringLiteral("qt_toolbar_ext_button"))) {
        if (extension->isVisible()) {
            return ::testing::AssertionFailure()
                   << "the toolbar's overflow button is shown (frame " << frame.width()
                   << " wide, the toolbar needs " << toolbar->sizeHint().width() << ")";
        }
    }
    int buttons = 0;
    for (QAction* action : toolbar->actions()) {
        if (action->isSeparator()) {
            continue;
        }
        ++buttons;
        const QWidget* button = toolbar->widgetForAction(action);
        const int id = action->data().toInt();
        if (button == nullptr || !button->isVisible()) {
            return ::testing::AssertionFailure() << "button " << id << " is not shown";
        }
        if (!toolbar->rect().contains(button->geometry()) ||
            !frameRect.contains(OnScreen(button))) {
            return ::testing::AssertionFailure()
                   << "button " << id << " at " << Describe(OnScreen(button)).toStdString()
                   << " is cut (frame " << Describe(frameRect).toStdString() << ")";
        }
        const QSize iconSize = toolbar->iconSize();
        // The toolbar's own colour just inside the button's corner.
        const QRgb background = screen.pixel(OnScreen(button).topLeft() + QPoint(2, 2));
        const QPoint iconAt =
            OnScreen(button).center() - QPoint(iconSize.width() / 2 - 1, iconSize.height() / 2 - 1);
        double match = 0;
        for (QIcon::Mode mode : {QIcon::Normal, QIcon::Active, QIcon::Disabled}) {
            const QImage icon = action->icon()
                                    .pixmap(iconSize, mode)
                                    .toImage()
                                    .convertToFormat(QImage::Format_ARGB32);
            match = std::max(match, IconMatch(screen, icon, iconAt, background));
        }
        if (match < 0.9) {
            const QImage icon = action->icon().pixmap(iconSize).toImage();
            const QPoint mid(icon.width() / 2, icon.height() / 2);
            return ::testing::AssertionFailure()
                   << "button " << id << ": the screen shows " << match * 100 << "% of its image ("
                   << icon.width() << "x" << icon.height() << " at " << iconAt.x() << ","
                   << iconAt.y() << "; middle " << std::hex << icon.pixel(mid) << " on screen "
                   << screen.pixel(iconAt + mid) << std::dec << ")";
        }
    }
    if (buttons != 10) {
        return ::testing::AssertionFailure() << buttons << " buttons instead of 10";
    }
    return ::testing::AssertionSuccess();
}

// Every shown field of the status bar holds its text whole, lies inside the
// frame and shows ink on the screen; so does the message pane's text.
::testing::AssertionResult StatusFieldsWhole(CMainFrame& frame, const QImage& screen) {
    CIconStatusBar* bar = frame.IconStatusBar();
    const QRect frameRect = OnScreen(&frame);
    if (!frameRect.contains(OnScreen(bar))) {
        return ::testing::AssertionFailure() << "the status bar is cut";
    }
    const QRgb background = bar->palette().color(QPalette::Window).rgb();
    int firstPermanent = bar->width() - 12;
    int fields = 0;
    for (const QWidget* pane : bar->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!pane->isVisible() || !pane->objectName().startsWith(QStringLiteral("pane"))) {
            continue;
        }
        const QRect inBar = pane->geometry();
        if (!bar->rect().contains(inBar)) {
            return ::testing::AssertionFailure()
                   << pane->objectName().toStdString() << " at " << Describe(inBar).toStdString()
                   << " is cut by the bar (" << bar->width() << " wide)";
        }
        if (pane->objectName() != QStringLiteral("paneMessage")) {
            firstPermanent = std::min(firstPermanent, inBar.x());
        }
        const auto* label = qobject_cast<const QLabel*>(pane);
        if (label == nullptr || label->text().isEmpty() ||
            pane->objectName() == QStringLiteral("paneMessage")) {
            continue;
        }
        ++fields;
        const int needed = label->fontMetrics().horizontalAdvance(label->text()) +
                           std::max(label->indent(), 0) + 2 * label->margin();
        if (needed > label->contentsRect().width()) {
            return ::testing::AssertionFailure()
                   << pane->objectName().toStdString() << " \"" << label->text().toStdString()
                   << "\" needs " << needed << " pixels and has " << label->contentsRect().width();
        }
        if (Ink(screen, OnScreen(pane), background) == 0) {
            return ::testing::AssertionFailure()
                   << pane->objectName().toStdString() << " shows nothing on the screen";
        }
    }
    if (fields == 0) {
        return ::testing::AssertionFailure() << "no text field is shown";
    }
    // Messages are drawn from x = 6 up to 2 pixels before the first permanent pane.
    const QString message = bar->MessageText();
    const int room = firstPermanent - 2 - 6;
    const int needed = bar->fontMetrics().horizontalAdvance(message);
    if (needed > room) {
        return ::testing::AssertionFailure() << "the message \"" << message.toStdString()
                                             << "\" needs " << needed << " pixels and has " << room;
    }
    return ::testing::AssertionSuccess();
}

class X11LayoutTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(RCStartup(), RC_OK);
        m_bTransport = true;
        settings.ResetToDefaults();
        frame = std::make_unique<CMainFrame>(&settings, viewertest::TestFrameOptions());
        ASSERT_TRUE(frame->Create());
        frame->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
        // The view as a window manager's decorations leave it at the start:
        // lower than the device's screen, so the first picture auto-sizes.
        // (A larger fit first, so that the smaller one shrinks the view.)
        frame->FitViewClient(560, 340);
        frame->FitViewClient(536, 300);
        ASSERT_TRUE(WaitFor([&] { return frame->MainView()->ClientSize() == QSize(536, 300); }));
    }
    void TearDown() override {
        if (frame) {
            frame->Link().CloseAll();
            frame.reset();
        }
        if (m_bTransport) {
            RCCleanup();
        }
    }

    // The agent connects and sends its first screen; true once the frame
    // shows it and the link pane has its figures.
    bool ConnectAndShow() {
        const std::vector<std::uint8_t> message =
            viewertest::FirstFrameMessage(picture.Raw(), picture.Width(), picture.Height());
        return !message.empty() && agent.Connect(frame->GetListenPort()) &&
               WaitFor([&] { return frame->IsConnected(); }) && agent.SendMessage(message) &&
               WaitFor([&] { return frame->MainView()->HasPicture(); }) &&
               WaitFor([&] { return !frame->IconStatusBar()->LinkText().isEmpty(); });
    }

    // The screen once the X server has the frame's last size.
    QImage Screenshot(const char* name) {
        QTest::qWait(300);
        const QImage screen = GrabScreen();
        EXPECT_TRUE(screen.save(ScreenshotPath(QString::fromLatin1(name))));
        return screen;
    }

    ScopedHome home;
    SettingsStore settings;
    std::unique_ptr<CMainFrame> frame;
    test_support::CRawPeer agent;
    TestPicture picture{240, 320};
    bool m_bTransport = false;
};

TEST_F(X11LayoutTest, AtZoomOneAfterConnectEveryButtonAndEveryStatusFieldIsWhole) {
    ASSERT_TRUE(ConnectAndShow());
    ASSERT_EQ(frame->GetZoom(), 1);
    ASSERT_TRUE(frame->IsAutoSize());
    const QImage connected = Screenshot("layout-connected.png");
    EXPECT_TRUE(ToolBarWhole(*frame, connected));
    EXPECT_TRUE(StatusFieldsWhole(*frame, connected));
    // The picture is whole at zoom 1, in the middle of the view.
    CMainViewWnd* view = frame->MainView();
    EXPECT_EQ(view->ClientSize().height(), 320);
    EXPECT_GE(view->ClientSize().width(), 240);
    EXPECT_EQ(view->LayoutOffsets(), QPoint((view->ClientSize().width() - 240) / 2, 0));

    // A quick capture names its file in the message pane.
    ASSERT_TRUE(frame->ExecuteCommand(ID_QUICK_CAPTURE));
    ASSERT_TRUE(frame->IconStatusBar()->currentMessage().startsWith(QStringLiteral("Saved ")));
    const QImage saved = Screenshot("layout-saved.png");
    EXPECT_TRUE(StatusFieldsWhole(*frame, saved));
}

TEST_F(X11LayoutTest, RecordingShowsARedDotAndTheFrameCountWhole) {
    ASSERT_TRUE(ConnectAndShow());
    ASSERT_TRUE(frame->ExecuteCommand(ID_START_ANIMATION_RECORD));
    for (const char* name : {"/tmp/a.BMP", "/tmp/b.BMP", "/tmp/c.BMP"}) {
        ASSERT_TRUE(frame->RecordFrame(QString::fromLatin1(name)));
    }
    const QImage screen = Screenshot("layout-recording.png");
    EXPECT_TRUE(ToolBarWhole(*frame, screen));
    EXPECT_TRUE(StatusFieldsWhole(*frame, screen));
    const auto* pane = frame->IconStatusBar()->findChild<QLabel*>(QStringLiteral("paneRecording"));
    ASSERT_NE(pane, nullptr) << "no recording pane";
    ASSERT_TRUE(pane->isVisible());
    EXPECT_TRUE(pane->text().contains(QStringLiteral("3"))) << pane->text().toStdString();
    // The dot: red pixels at the pane's left end.
    const QRect at = OnScreen(pane);
    int red = 0;
    for (int y = at.top(); y <= at.bottom(); ++y) {
        for (int x = at.left(); x < at.left() + std::max(pane->indent(), 1); ++x) {
            const QRgb pixel = screen.pixel(x, y);
            if (qRed(pixel) > 160 && qGreen(pixel) < 80 && qBlue(pixel) < 80) {
                ++red;
            }
        }
    }
    EXPECT_GE(red, 30) << "no red dot in " << Describe(at).toStdString();
}

TEST_F(X11LayoutTest, AfterDisconnectTheIdlePageAndTheBarsShowWhole) {
    const QSize before = frame->size();
    const QSize clientBefore = frame->MainView()->ClientSize();
    ASSERT_TRUE(ConnectAndShow());
    frame->ExecuteCommand(ID_DISCONNECT_DEVICE);
    ASSERT_FALSE(frame->MainView()->HasPicture());
    CQuickCapturePage* page = frame->MainView()->Page();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(WaitFor([&] { return page->isVisible(); }));
    // The frame returns to its size from before the connection, grown as
    // far as the page needs.
    const QSize expected = before + (page->size() - clientBefore).expandedTo(QSize(0, 0));
    EXPECT_TRUE(WaitFor([&] { return frame->size() == expected; }))
        << frame->width() << "x" << frame->height() << " instead of " << expected.width() << "x"
        << expected.height();
    const QImage screen = Screenshot("layout-disconnected.png");
    EXPECT_TRUE(ToolBarWhole(*frame, screen));
    EXPECT_TRUE(StatusFieldsWhole(*frame, screen));
    // The page lies whole inside the view's client area, which the frame holds.
    CMainViewWnd* view = frame->MainView();
    const QRect client(view->mapToGlobal(view->ClientOrigin()), view->ClientSize());
    EXPECT_TRUE(client.contains(OnScreen(page)))
        << "page " << Describe(OnScreen(page)).toStdString() << " in client "
        << Describe(client).toStdString();
    EXPECT_TRUE(OnScreen(frame.get()).contains(client));
    // The screen shows the page's picture there: its own rendering matches.
    const QImage own = page->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage shown = screen.copy(OnScreen(page));
    int same = 0;
    int sampled = 0;
    for (int y = 0; y < own.height(); y += 3) {
        for (int x = 0; x < own.width(); x += 3) {
            ++sampled;
            if (shown.rect().contains(x, y) &&
                (shown.pixel(x, y) & 0xFFFFFF) == (own.pixel(x, y) & 0xFFFFFF)) {
                ++same;
            }
        }
    }
    EXPECT_GE(same, sampled * 95 / 100) << same << " of " << sampled;
}

}  // namespace
