// The Animation Workshop: the list box filled from the chosen files (shown by
// name and extension when they decode at the first picture's size), Delete,
// the arrows, Generate with the workshop's own generator and summary window,
// Preference, and the commands that open the workshop and the GIF options.
#include <gtest/gtest.h>

#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "CaptureTestSupport.h"
#include "viewer/AnimWorkshopDlg.h"
#include "viewer/GifOptionsDlg.h"
#include "viewer/ResourceIds.h"
#include "viewer/SnapshotOutput.h"

namespace {

using capturetest::CaptureHome;
using capturetest::ScriptedFileDialogs;

// Control ids that Click and workshop.Button take to find the dialog's buttons; they must match
// the ids the dialog uses.
constexpr int kAdd = 1028;
constexpr int kDelete = 1029;
constexpr int kUp = 1030;
constexpr int kDown = 1031;
constexpr int kGenerate = 1032;
constexpr int kPreference = 1033;
constexpr int kClose = 2;

class AnimWorkshopTest : public ::testing::Test {
protected:
    // A GIF of width x height in the home folder.
    QString Gif(const QString& name, int width, int height, int seed) {
        const QString path = home.Path(name);
        EXPECT_TRUE(capturetest::WriteImage(capturetest::MakeImage(width, height, seed), path,
                                            imagekit::kTypeGif));
        return path;
    }
    // Texts of the rows in the list box. Files that were added but are not shown are missing here,
    // which is how it differs from Listed().
    QStringList Shown() const {
        QStringList texts;
        for (int row = 0; row < workshop.ListBox()->count(); ++row) {
            texts << workshop.ListBox()->item(row)->text();
        }
        return texts;
    }
    // Paths of every file the dialog keeps, shown or not, in list order. The stored names are byte
    // strings, so decodeName turns them back into QStrings that compare equal to the paths the
    // tests built.
    QStringList Listed() const {
        QStringList paths;
        for (int i = 0; i < workshop.Files().GetCount(); ++i) {
            paths << QFile::decodeName(workshop.Files().GetName(i)->c_str());
        }
        return paths;
    }
    void Click(int id) { workshop.Button(id)->click(); }

    // The order of these members matters: workshop receives a pointer to home's settings, so home
    // must be constructed before it and destroyed after it.
    CaptureHome home;
    ScriptedFileDialogs dialogs;
    CAnimWorkshopDlg workshop{&home.Settings()};
};

TEST_F(AnimWorkshopTest, ListsTheFilesThatDecodeAtTheFirstPicturesSize) {
    const QString a = Gif("a.gif", 120, 90, 1);
    const QString odd = Gif("odd.gif", 90, 120, 2);
    const QString b = Gif("b.GIF", 120, 90, 3);
    const QString renamed = home.Path("bitmap.dat");
    ASSERT_TRUE(capturetest::WriteImage(capturetest::MakeImage(120, 90, 4), renamed, 1));
    const QString missing = home.Path("missing.gif");
    const QString bare = Gif("noextension", 120, 90, 5);
    // a.gif comes first and sets the size to 120 x 90. odd.gif is 90 x 120, missing.gif was never
    // written and noextension has no extension, so of six chosen files three are shown.
    dialogs.Answer({a, odd, b, renamed, missing, bare});
    workshop.show();
    EXPECT_EQ(workshop.windowTitle(), "Animation Workshop");
    Click(kAdd);

    ASSERT_EQ(dialogs.Requests().size(), 1u);
    EXPECT_EQ(dialogs.Requests()[0].kind, FileDialogRequest::kOpenMultiple);
    EXPECT_EQ(dialogs.Requests()[0].nameFilters,
              QStringList({"Pictures(*.bmp *.jpg *.jpeg *.png *.gif)", "BMP image(*.bmp)",
                           "JPEG image(*.jpg *.jpeg)", "PNG image(*.png)", "GIF image(*.gif)"}));
    EXPECT_EQ(dialogs.Requests()[0].defaultSuffix, "GIF");
    // Every path is kept; the box shows those that decode at 120 x 90 (an
    // unknown extension is decoded by trying each type).
    EXPECT_EQ(Listed(), QStringList({a, odd, b, renamed, missing, bare}));
    EXPECT_EQ(Shown(), QStringList({"a.gif", "b.GIF", "bitmap.dat"}));

    // A file of another size first decides the size instead.
    workshop.AddFiles({});
    // Adding an empty list must neither drop nor repeat a row.
    EXPECT_EQ(Shown().size(), 3);
    CAnimWorkshopDlg other(&home.Settings());
    // With odd.gif first the size is 90 x 120, so a.gif and b.GIF are kept but not shown. The
    // four-character name is not even kept, which gives three files and one row.
    other.AddFiles({odd, a, b, "a.gi"});
    EXPECT_EQ(other.Files().GetCount(), 3);  // "a.gi" is too short
    ASSERT_EQ(other.ListBox()->count(), 1);
    EXPECT_EQ(other.ListBox()->item(0)->text(), "odd.gif");
}

// Every type the viewer writes is listed, and the files that are not are
// named in one message, each with why.
TEST_F(AnimWorkshopTest, TakesEveryTypeTheViewerWritesAndSaysWhichFileItCouldNotRead) {
    const imagekit::Image picture = capturetest::MakeImage(120, 90, 1);
    const QString bmp = home.Path("a.bmp");
    const QString jpg = home.Path("b.JPG");
    const QString jpeg = home.Path("c.jpeg");
    const QString png = home.Path("d.png");
    const QString gif = Gif("e.gif", 120, 90, 2);
    ASSERT_TRUE(capturetest::WriteImage(picture, bmp, imagekit::kTypeBmp));
    ASSERT_TRUE(capturetest::WriteImage(picture, jpg, imagekit::kTypeJpeg));
    ASSERT_TRUE(capturetest::WriteImage(picture, jpeg, imagekit::kTypeJpeg));
    ASSERT_TRUE(ToQImage(picture).save(png, "PNG"));
    const QString broken = home.Path("broken.png");
    QFile garbage(broken);
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write("no picture in here");
    // Closing flushes QFile's buffer, so the dialog finds a file that exists and has a picture's
    // extension but holds no picture.
    garbage.close();
    const QString missing = home.Path("missing.bmp");
    const QString odd = Gif("odd.gif", 90, 120, 3);
    const QString bare = Gif("noextension", 120, 90, 5);

    // Messages from earlier steps are dropped, so the count below covers this one click.
    capturetest::ClearMessages();
    dialogs.Answer({bmp, jpg, jpeg, png, gif, broken, missing, odd, bare});
    workshop.show();
    Click(kAdd);
    EXPECT_EQ(Shown(), QStringList({"a.bmp", "b.JPG", "c.jpeg", "d.png", "e.gif"}));
    // Four of the nine files are left out, yet there is a single message. It names them in the
    // order they were chosen, each with its own reason: undecodable content, no such file, wrong
    // size, no extension.
    ASSERT_EQ(capturetest::Messages().size(), 1u);
    EXPECT_EQ(capturetest::Messages()[0].caption, "Vistrel");
    EXPECT_EQ(capturetest::Messages()[0].text,
              "These files are not in the list:\n" + broken +
                  ": It is not a BMP, JPEG, PNG or GIF picture.\n" + missing +
                  ": No such file or directory\n" + odd +
                  ": Its picture is 90 x 120 pixels, the list's are 120 x 90.\n" + bare +
                  ": Its name has no extension.\nThe animation is made of the pictures the "
                  "list shows.");

    // Each listed file shows its picture, and nothing more is said when
    // the list is only rebuilt.
    capturetest::ClearMessages();
    // Row 3 is d.png. PNG is lossless, so the preview can be compared with the source picture
    // exactly, which a JPEG row would not allow. The conversion to RGB32 keeps the pixmap's own
    // format out of the comparison.
    workshop.ListBox()->setCurrentRow(3);
    EXPECT_EQ(workshop.Preview()->pixmap().toImage().convertToFormat(QImage::Format_RGB32),
              ToQImage(picture));
    // Deleting rebuilds the list while the four rejected files are still among those kept; they
    // must not be reported a second time.
    Click(kDelete);
    EXPECT_EQ(Shown(), QStringList({"a.bmp", "b.JPG", "c.jpeg", "e.gif"}));
    EXPECT_TRUE(capturetest::Messages().empty());
}

// What the list shows is what Generate composes, whatever the files' types.
TEST_F(AnimWorkshopTest, GenerateComposesPicturesOfEveryType) {
    // The first of these values is the 25 that each frame gives for %T in the Identify lines
    // below.
    home.Settings().SetGifOptions({25, 0, 0});
    const imagekit::Image first = capturetest::MakeImage(80, 60, 1);
    const imagekit::Image second = capturetest::MakeImage(80, 60, 2);
    const QString bmp = home.Path("a.BMP");
    const QString png = home.Path("b.PNG");
    const QString jpeg = home.Path("c.jpeg");
    ASSERT_TRUE(capturetest::WriteImage(first, bmp, imagekit::kTypeBmp));
    ASSERT_TRUE(ToQImage(second).save(png, "PNG"));
    ASSERT_TRUE(capturetest::WriteImage(first, jpeg, imagekit::kTypeJpeg));
    workshop.AddFiles({bmp, png, jpeg});
    ASSERT_EQ(Shown().size(), 3);
    const QString output = home.Path("mixed.gif");
    dialogs.Answer({output});
    QString log;
    // Set up before the click, because the summary window opens and is closed within
    // Click(kGenerate); the closer has to be waiting by then.
    const auto closer = capturetest::CloseSummaryWhenComplete(true, &log);
    workshop.show();
    Click(kGenerate);
    ASSERT_TRUE(closer->Acted());
    EXPECT_TRUE(log.contains("Total frame count:3\n")) << log.toStdString();
    EXPECT_EQ(capturetest::Identify(output, "%T|%w|%h\n"), QStringList(3, "25|80|60"));
    // Frame numbers start at 0, so frame 1 is b.PNG. A GIF frame holds at most 256 colours, hence
    // a bound on the mean error instead of equal pixels.
    EXPECT_LT(capturetest::MeanError(capturetest::ReadGifFrame(output, 1), second), 6.0);
}

TEST_F(AnimWorkshopTest, DeleteAndTheArrowsWorkOnTheSelectedEntry) {
    const QString a = Gif("a.gif", 60, 40, 1);
    const QString b = Gif("b.gif", 60, 40, 2);
    const QString odd = Gif("odd.gif", 40, 60, 3);
    const QString c = Gif("c.gif", 60, 40, 4);
    workshop.AddFiles({a, b, odd, c});
    ASSERT_EQ(Shown(), QStringList({"a.gif", "b.gif", "c.gif"}));

    // Rows count shown entries only: c.gif is row 2 in the box but index 3 in the kept files,
    // because odd.gif stands hidden before it. The arrows must translate between the two.
    workshop.ListBox()->setCurrentRow(2);
    Click(kUp);  // c moves above b (past the hidden entry)
    EXPECT_EQ(Shown(), QStringList({"a.gif", "c.gif", "b.gif"}));
    // The selection follows the moved entry, so clicking the arrow again goes on moving the same
    // file.
    EXPECT_EQ(workshop.ListBox()->currentRow(), 1);
    Click(kUp);
    EXPECT_EQ(Shown(), QStringList({"c.gif", "a.gif", "b.gif"}));
    EXPECT_EQ(workshop.ListBox()->currentRow(), 0);
    Click(kUp);  // already first
    EXPECT_EQ(Shown(), QStringList({"c.gif", "a.gif", "b.gif"}));
    Click(kDown);
    EXPECT_EQ(Shown(), QStringList({"a.gif", "c.gif", "b.gif"}));
    EXPECT_EQ(workshop.ListBox()->currentRow(), 1);

    Click(kDelete);
    EXPECT_EQ(Shown(), QStringList({"a.gif", "b.gif"}));
    // Moving c up exchanged it with b around the hidden file, turning a, b, odd, c into a, c, odd,
    // b. Removing c from that leaves a, odd, b.
    EXPECT_EQ(Listed(), QStringList({a, odd, b}));  // the hidden entry keeps its place
    // Clearing the selection alone leaves the current row set, so the row is also set to -1 before
    // Delete is tried with nothing chosen.
    workshop.ListBox()->clearSelection();
    workshop.ListBox()->setCurrentRow(-1);
    Click(kDelete);  // nothing selected
    EXPECT_EQ(Shown().size(), 2);
    EXPECT_EQ(workshop.Button(kUp)->accessibleName(), "Button3");
    EXPECT_EQ(workshop.Button(kDown)->accessibleName(), "Button4");
}

TEST_F(AnimWorkshopTest, ThePreviewShowsTheSelectedFile) {
    const QString a = Gif("a.gif", 60, 40, 1);
    const QString b = Gif("b.gif", 60, 40, 2);
    workshop.AddFiles({a, b});
    workshop.show();
    // Adding files selects none of them, so the preview starts out empty.
    EXPECT_TRUE(workshop.Preview()->pixmap().isNull());
    // Row 1 is taken before row 0 so that both files are reached by a real change of row, and a
    // preview stuck on the first file would show up.
    for (const int row : {1, 0}) {
        workshop.ListBox()->setCurrentRow(row);
        const QImage shown =
            workshop.Preview()->pixmap().toImage().convertToFormat(QImage::Format_RGB32);
        // The expected picture is read back from the GIF, not taken from MakeImage, since writing
        // a GIF may change colours.
        const QImage file = ToQImage(capturetest::ReadImage(row == 0 ? a : b));
        EXPECT_EQ(shown, file) << row;
    }
    workshop.ListBox()->setCurrentRow(-1);
    EXPECT_TRUE(workshop.Preview()->pixmap().isNull());
}

TEST_F(AnimWorkshopTest, GenerateComposesTheListWithItsOwnSummary) {
    home.Settings().SetGifOptions({25, 0, 0});
    const QString a = Gif("a.gif", 80, 60, 1);
    const QString b = Gif("b.gif", 80, 60, 2);
    const QString c = Gif("c.gif", 80, 60, 3);
    workshop.AddFiles({a, b, c});
    const QString output = home.Path("workshop.gif");
    dialogs.Answer({output});
    QString log;
    const auto closer = capturetest::CloseSummaryWhenComplete(true, &log);
    workshop.show();
    Click(kGenerate);
    // The log text arrives through the closer, so nothing below is worth checking unless it has
    // acted.
    ASSERT_TRUE(closer->Acted());
    EXPECT_EQ(dialogs.Requests().back().kind, FileDialogRequest::kSave);
    EXPECT_EQ(dialogs.Requests().back().nameFilters, QStringList{"GIF image(*.gif)"});
    // Line endings are part of these checks: the opening line and the file name end in \r\n, the
    // frame count in \n alone.
    EXPECT_TRUE(log.startsWith("Start animation generator...\r\n"));
    EXPECT_TRUE(log.contains("File name:workshop.gif\r\n"));
    EXPECT_TRUE(log.contains("Total frame count:3\n"));
    // Identify yields one line for each frame, so three equal lines mean three frames of 80 x 60
    // with the 25 from the settings.
    EXPECT_EQ(capturetest::Identify(output, "%T|%w|%h\n"), QStringList(3, "25|80|60"));
    for (int i = 0; i < 3; ++i) {
        const imagekit::Image frame = capturetest::ReadGifFrame(output, i);
        const imagekit::Image source = capturetest::ReadImage(QStringList({a, b, c})[i]);
        EXPECT_TRUE(capturetest::SamePixels(frame, source)) << i;  // GIFs keep their colours
    }
    // The list stays for another go.
    EXPECT_EQ(Shown().size(), 3);

    // A name under five characters is refused.
    capturetest::ClearMessages();
    // The whole path is far longer than five characters; it is the file name without its folder,
    // four characters here, that is refused.
    dialogs.Answer({home.Path("a.gi")});
    Click(kGenerate);
    ASSERT_EQ(capturetest::Messages().size(), 1u);
    EXPECT_EQ(capturetest::Messages()[0].text, "Invalid file name.");
    // Cancelled: nothing happens.
    dialogs.Cancel();
    Click(kGenerate);
    // The messages were not cleared after the refusal, so a count of 1 is still that earlier
    // message and cancelling added none.
    EXPECT_EQ(capturetest::Messages().size(), 1u);
}

TEST_F(AnimWorkshopTest, PreferenceOpensTheGifOptionsAndCloseCloses) {
    workshop.show();
    QWidget* owner = nullptr;
    // Returning false passes over other dialogs and keeps the watcher waiting. The parent is noted
    // before reject, which ends the modal dialog and lets Click(kPreference) return.
    capturetest::ModalWatcher watcher([&owner](QDialog* dialog) {
        if (!qobject_cast<CGifOptionsDlg*>(dialog)) {
            return false;
        }
        owner = dialog->parentWidget();
        dialog->reject();
        return true;
    });
    Click(kPreference);
    EXPECT_TRUE(watcher.Acted());
    EXPECT_EQ(owner, &workshop);
    Click(kClose);
    // Closing only hides the workshop here; it is a member of the fixture, so its buttons can
    // still be read afterwards.
    EXPECT_FALSE(workshop.isVisible());
    EXPECT_EQ(workshop.Button(kClose)->text(), "&Close");
    EXPECT_EQ(workshop.Button(kGenerate)->text(), "&Generate");
}

// Commands 32796 and 32803 open their dialogs modally over the frame.
TEST(AnimationCommands, OpenTheGifOptionsAndTheWorkshop) {
    CaptureHome home;
    CMainFrame frame(&home.Settings(), capturetest::TestOptions());
    ASSERT_TRUE(frame.Create());
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    const struct {
        int command;
        const char* dialogClass;
    } cases[] = {{ID_GIF_OPTIONS, "CGifOptionsDlg"}, {ID_ANIMATION_WORKSHOP, "CAnimWorkshopDlg"}};
    for (const auto& c : cases) {
        // Declared inside the loop, so each command starts with an empty name and no owner, and a
        // dialog left from the first case cannot satisfy the second.
        QString opened;
        QWidget* owner = nullptr;
        // Whatever dialog appears is closed, including a wrong one, so a mistaken command shows up
        // as a differing class name and does not leave the test stuck in a modal dialog.
        capturetest::ModalWatcher watcher([&](QDialog* dialog) {
            opened = QString::fromLatin1(dialog->metaObject()->className());
            owner = dialog->parentWidget();
            dialog->reject();
            return true;
        });
        // The dialog is modal, so this returns only after the watcher has rejected it; by then
        // opened and owner are filled in.
        ASSERT_TRUE(frame.ExecuteCommand(c.command));
        EXPECT_EQ(opened, c.dialogClass);
        EXPECT_EQ(owner, &frame);
    }
}

}  // namespace
