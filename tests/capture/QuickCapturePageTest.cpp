// The preferences page: the format buttons against the settings, the browse
// button and its folder chooser, the folder field that is never read back,
// Enter and Esc doing nothing (Esc closing the Preferences dialog around the
// page), "Format &Detail", the background picture, and the page's place in
// the view.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include "CaptureTestSupport.h"
#include "viewer/CaptureArtwork.h"
#include "viewer/GifOptionsDlg.h"
#include "viewer/MainViewWnd.h"
#include "viewer/PreferencesDlg.h"
#include "viewer/QuickCapturePage.h"
#include "viewer/ResourceIds.h"

namespace {

using capturetest::CaptureHome;
using capturetest::ScriptedFileDialogs;
using Page = CQuickCapturePage;

// Pairs a format number in the settings with the button that must be checked for it. The numbers
// do not follow the order of the buttons: 1 is JPEG and 2 is the bitmap.
struct StoredFormatCase {
    std::int32_t imageFormat;
    int checkedId;  // 0: none
};

class StoredFormatTest : public ::testing::TestWithParam<StoredFormatCase> {};

TEST_P(StoredFormatTest, SelectsTheButtonOfTheStoredFormatOnly) {
    const StoredFormatCase c = GetParam();
    CaptureHome home;
    home.Settings().SetImageFormat(c.imageFormat);
    // The format has to be in the settings before the page is built, because the test gives the
    // page no later cue to read it.
    Page page(&home.Settings(), nullptr);
    for (int id : {Page::kBitmapId, Page::kJpegId, Page::kGifId, Page::kPngId}) {
        // All four buttons are compared, so a second checked button fails as well as a missing
        // one. A checkedId of 0 matches none of them and expects all four unchecked.
        EXPECT_EQ(page.FormatButton(id)->isChecked(), id == c.checkedId) << id;
    }
}

INSTANTIATE_TEST_SUITE_P(Page, StoredFormatTest,
                         ::testing::Values(StoredFormatCase{2, Page::kBitmapId},
                                           StoredFormatCase{1, Page::kJpegId},
                                           StoredFormatCase{3, Page::kGifId},
                                           StoredFormatCase{4, Page::kPngId},
                                           StoredFormatCase{7, 0}, StoredFormatCase{0, 0}),
                         [](const ::testing::TestParamInfo<StoredFormatCase>& info) {
                             // The format makes the test name, so each case needs a different one,
                             // and a negative number would put a character into the name that
                             // GoogleTest does not accept.
                             return "ImageFormat" + std::to_string(info.param.imageFormat);
                         });

// Takes a fresh copy of the settings on each call, so a test sees what is stored at that moment
// and not what the page displays.
std::int32_t StoredFormat(SettingsStore& settings) {
    CaptureSettings copy;
    settings.CopyOut(&copy);
    return copy.ImageFormat;
}

TEST(QuickCapturePage, AFormatClickGoesStraightIntoTheSettings) {
    CaptureHome home;
    // 7 belongs to no button, so the page starts with none checked and even the first click has to
    // change the stored value.
    home.Settings().SetImageFormat(7);
    Page page(&home.Settings(), nullptr);
    page.show();
    // GIF comes twice, the second time after other formats, to show that a button works again once
    // it has lost its check.
    const struct {
        int id;
        std::int32_t format;
    } clicks[] = {{Page::kJpegId, 1},
                  {Page::kGifId, 3},
                  {Page::kPngId, 4},
                  {Page::kBitmapId, 2},
                  {Page::kGifId, 3}};
    for (const auto& click : clicks) {
        QRadioButton* button = page.FormatButton(click.id);
        // Without a position QTest clicks the middle of the widget, which can lie beyond the part
        // of a radio button that reacts. 8 pixels from the left edge is on its indicator.
        QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
        EXPECT_EQ(StoredFormat(home.Settings()), click.format) << click.id;
        for (int id : {Page::kBitmapId, Page::kJpegId, Page::kGifId, Page::kPngId}) {
            EXPECT_EQ(page.FormatButton(id)->isChecked(), id == click.id);
        }
    }
}

TEST(QuickCapturePage, HasItsControlsOnThePicture) {
    CaptureHome home;
    Page page(&home.Settings(), nullptr);
    EXPECT_TRUE(page.IsBackgroundLoaded());
    EXPECT_EQ(page.size(), QSize(538, 322));
    EXPECT_EQ(page.FolderEdit()->text(), home.Folder());
    EXPECT_EQ(page.FolderText(), home.Folder());
    EXPECT_FALSE(page.BrowseButton()->icon().isNull());
    EXPECT_EQ(page.BrowseButton()->text(), "");
    EXPECT_EQ(page.FormatDetailButton()->text(), "Format &Detail");
    EXPECT_EQ(page.FormatButton(Page::kBitmapId)->text(), "&BMP image");
    EXPECT_EQ(page.FormatButton(Page::kJpegId)->text(), "&JPEG");
    EXPECT_EQ(page.FormatButton(Page::kGifId)->text(), "&GIF");
    EXPECT_EQ(page.FormatButton(Page::kPngId)->text(), "&PNG");
    // Labels and buttons are white on the picture; their places follow the
    // dialog units, scaled onto the picture.
    QStringList labels;
    for (QLabel* label : page.findChildren<QLabel*>()) {
        labels << label->text();
        EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(Qt::white));
        EXPECT_FALSE(label->autoFillBackground());
    }
    // Sorting makes the comparison independent of the order in which the page creates its labels;
    // "&" sorts before "S".
    labels.sort();
    EXPECT_EQ(labels, QStringList({"&Quick Capture Folder:", "Save Image As:"}));
    EXPECT_EQ(page.FormatButton(Page::kGifId)->palette().color(QPalette::WindowText),
              QColor(Qt::white));
    EXPECT_EQ(page.FolderEdit()->geometry().topLeft(), QPoint(57, 147));
    EXPECT_EQ(page.FormatDetailButton()->geometry().center().x(), 332);

    // The picture fills the page where no control is.
    const QImage shown = page.grab().toImage().convertToFormat(QImage::Format_RGB32);
    // The background needs no conversion, since pixel() returns an RGB value for any image format.
    // The points compared below must stay clear of the controls, or they would show a control
    // instead of the picture.
    const QImage background = LoadCaptureBitmap(IDB_PAGE_BACKGROUND);
    ASSERT_EQ(background.size(), QSize(538, 322));
    for (const QPoint at : {QPoint(5, 5), QPoint(500, 20), QPoint(470, 160), QPoint(10, 310)}) {
        EXPECT_EQ(shown.pixel(at), background.pixel(at)) << at.x() << "," << at.y();
    }
}

TEST(QuickCapturePage, BrowseStoresTheChosenFolderWithItsSlash) {
    CaptureHome home;
    ScriptedFileDialogs dialogs;
    Page page(&home.Settings(), nullptr);
    page.show();
    const QString shots = home.Path("Shots");
    // The answers are used up in order, one for each chooser that opens: the mouse click gets
    // Shots, the first OnBrowse() the root, and the second the cancellation.
    dialogs.Answer({shots});
    dialogs.Answer({"/"});
    dialogs.Cancel();
    QTest::mouseClick(page.BrowseButton(), Qt::LeftButton);
    CaptureSettings settings;
    home.Settings().CopyOut(&settings);
    EXPECT_EQ(QString::fromUtf8(settings.CapturePath), shots + "/");
    EXPECT_EQ(page.FolderEdit()->text(), shots + "/");
    ASSERT_EQ(dialogs.Requests().size(), 1u);
    EXPECT_EQ(dialogs.Requests()[0].kind, FileDialogRequest::kFolder);
    EXPECT_EQ(dialogs.Requests()[0].title, "Select a folder to save the quick capture images.");
    EXPECT_EQ(dialogs.Requests()[0].initialFolder, home.Folder());
    EXPECT_EQ(dialogs.Requests()[0].owner, &page);

    page.OnBrowse();  // the root stays "/"
    home.Settings().CopyOut(&settings);
    EXPECT_STREQ(settings.CapturePath, "/");
    // The second chooser starts in the folder stored by the first, with its slash, so the page
    // passes on the current setting and not the one it was built with.
    EXPECT_EQ(dialogs.Requests()[1].initialFolder, shots + "/");

    page.OnBrowse();  // cancelled: nothing changes
    home.Settings().CopyOut(&settings);
    EXPECT_STREQ(settings.CapturePath, "/");
    EXPECT_EQ(page.FolderEdit()->text(), "/");
}

TEST(QuickCapturePage, TheFolderChooserCutsLongPaths) {
    ScriptedFileDialogs dialogs;
    // One slash and 300 letters make 301 characters, of which 259 must survive, followed by the
    // terminating zero.
    const QString longPath = "/" + QString(300, QLatin1Char('d'));
    dialogs.Answer({longPath});
    char result[kCapturePathSize];
    // The fill leaves no zero in the buffer, so the end of the string has to be written by
    // BrowseForFolder itself.
    std::memset(result, 'x', sizeof result);
    ASSERT_TRUE(BrowseForFolder(nullptr, "title", result, "/"));
    EXPECT_EQ(std::strlen(result), 259u);
    EXPECT_EQ(QString::fromUtf8(result), longPath.left(259));
    // Cancelled: false, the buffer untouched.
    std::memset(result, 'y', sizeof result);
    // The one scripted answer went to the first call; with none left, the chooser counts as
    // cancelled.
    EXPECT_FALSE(BrowseForFolder(nullptr, "title", result, "/"));
    EXPECT_EQ(result[0], 'y');
}

class PageInFrameTest : public capturetest::CaptureFrameTest {};

TEST_F(PageInFrameTest, TypedFolderTextIsNeverUsed) {
    CQuickCapturePage* page = frame.MainView()->Page();
    ASSERT_NE(page, nullptr);
    // Setting the text sends no Enter, the key that applies a typed folder, so the capture must
    // still go to the stored one.
    page->FolderEdit()->setText(home.Path("typed/"));
    QuickCapture();
    EXPECT_EQ(home.CaptureFiles().size(), 1);
    CaptureSettings settings;
    home.Settings().CopyOut(&settings);
    EXPECT_EQ(QString::fromUtf8(settings.CapturePath), home.Folder());
}

TEST_F(PageInFrameTest, IsHiddenWithAPictureAndShownAgainAfterADisconnect) {
    CQuickCapturePage* page = frame.MainView()->Page();
    ASSERT_NE(page, nullptr);
    // Events run for a moment first, so that a page shown late would be noticed.
    capturetest::Pump(50);
    EXPECT_FALSE(page->isVisible());
    frame.DisconnectDevice();
    // The page may come back only when later events are handled, so its visibility is waited for
    // instead of read at once.
    EXPECT_TRUE(capturetest::WaitFor([&] { return page->isVisible(); }));
}

TEST(QuickCapturePageKeys, EnterAndEscDoNothing) {
    CaptureHome home;
    // The frame is built here without a picture, because the page is hidden while one is shown.
    CMainFrame frame(&home.Settings(), capturetest::TestOptions());
    ASSERT_TRUE(frame.Create());
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    CQuickCapturePage* page = frame.MainView()->Page();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(page->isVisible());
    capturetest::ClearMessages();
    // The keys go to the page itself, to a text field and to a button, since each kind of widget
    // handles Enter and Esc in its own way: nine key presses in all.
    for (QWidget* target : {static_cast<QWidget*>(page), static_cast<QWidget*>(page->FolderEdit()),
                            static_cast<QWidget*>(page->FormatButton(Page::kJpegId))}) {
        for (Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Escape}) {
            QTest::keyClick(target, key);
        }
    }
    EXPECT_TRUE(page->isVisible());
    EXPECT_TRUE(frame.isVisible());
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(capturetest::Messages().empty());
}

TEST(QuickCapturePage, FormatDetailOpensTheGifOptionsOverTheMainWindow) {
    CaptureHome home;
    CMainFrame frame(&home.Settings(), capturetest::TestOptions());
    ASSERT_TRUE(frame.Create());
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    CQuickCapturePage* page = frame.MainView()->Page();
    QWidget* owner = nullptr;
    // The watcher must exist before the click, which does not return while the modal dialog is
    // open. For any other dialog the callback returns false and leaves it alone; for the right one
    // it notes the parent, then rejects it so that the click can return.
    capturetest::ModalWatcher watcher([&owner](QDialog* dialog) {
        if (!qobject_cast<CGifOptionsDlg*>(dialog)) {
            return false;
        }
        owner = dialog->parentWidget();
        dialog->reject();
        return true;
    });
    page->FormatDetailButton()->click();
    EXPECT_TRUE(watcher.Acted());
    // The parent must be the main window and not the page that holds the button.
    EXPECT_EQ(owner, &frame);
}

}  // namespace

namespace {

// A folder typed into the field is applied on Enter (relative to the home
// folder, with its "/"), and the Preferences dialog holds the same page.
TEST(QuickCapturePageTyped, AFolderTypedIntoTheFieldIsAppliedOnEnter) {
    CaptureHome home;
    CPreferencesDlg dialog(&home.Settings(), nullptr);
    EXPECT_EQ(dialog.windowTitle(), "Preferences");
    dialog.show();
    QLineEdit* field = dialog.Page()->FolderEdit();
    field->setFocus();
    // The path is relative and has no final slash, so the stored result shows both additions: the
    // home folder in front and "/" at the end.
    field->setText(QStringLiteral("typed/shots"));
    QTest::keyClick(field, Qt::Key_Return);
    CaptureSettings settings;
    home.Settings().CopyOut(&settings);
    EXPECT_EQ(QString::fromUtf8(settings.CapturePath), QDir::homePath() + "/typed/shots/");
    EXPECT_EQ(field->text(), QDir::homePath() + "/typed/shots/");
    // A QDialog presses its default button on an Enter that reaches it, so the page has to keep
    // the key to itself.
    EXPECT_TRUE(dialog.isVisible());  // Enter does not close it
}

// Esc, which the page ignores, closes the Preferences dialog, also from the
// folder field.
TEST(QuickCapturePageTyped, EscClosesThePreferencesDialog) {
    CaptureHome home;
    CPreferencesDlg dialog(&home.Settings(), nullptr);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QLineEdit* field = dialog.Page()->FolderEdit();
    dialog.activateWindow();
    field->setFocus();
    // A key that a widget does not accept goes on to its parent, so Esc travels from the field
    // through the page to the dialog, which QDialog closes on it.
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
}

}  // namespace
