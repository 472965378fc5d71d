// Copy To Clipboard, Quick Capture and Save Image As on the real main frame
// with a picture fed through its intake: the files' names and types, their
// pixels against the display image (also turned by 90 degrees), the clipboard,
// and the shutter sound's resource.
#include <cstdio>

#include <gtest/gtest.h>

#include <QAudioDevice>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMediaDevices>
#include <QMimeData>
#include <QRegularExpression>
#include <QTest>

#include "CaptureTestSupport.h"
#include "tests/support/TempFolder.h"
#include "viewer/IconStatusBar.h"
#include "viewer/ResourceIds.h"
#include "viewer/ShutterSound.h"
#include "viewer/SnapshotOutput.h"
#include "viewer/Strings.h"

namespace {

using capturetest::CaptureHome;
using capturetest::CCaptureScreen;
using capturetest::ScriptedFileDialogs;

// Bytes each written type starts with.
const QByteArray kBmpMagic("BM");
// SaveImageAsTest passes the size of these arrays to FileStart, so their lengths decide how many
// bytes of a file are compared.
const QByteArray kJpegMagic("\xFF\xD8\xFF", 3);
const QByteArray kGifMagic("GIF89a");
const QByteArray kPngMagic("\x89PNG\r\n\x1A\n", 8);

using SnapshotTest = capturetest::CaptureFrameTest;

// One stored image format setting and the extension a quick capture must then give its file.
struct FormatCase {
    std::int32_t imageFormat;
    const char* extension;
};

class QuickCaptureFormatTest : public SnapshotTest,
                               public ::testing::WithParamInterface<FormatCase> {};

// The setting is changed through the store and copied out again, so the expected names come from
// the same settings the command uses.
TEST_P(QuickCaptureFormatTest, WritesTheDisplayImageNamedByTheTime) {
    const FormatCase c = GetParam();
    home.Settings().SetImageFormat(c.imageFormat);
    CaptureSettings settings;
    home.Settings().CopyOut(&settings);
    // The names hold the time from year to hundredth in fixed-width fields, so comparing them as
    // strings orders them by time. Taking one name before the command and one after it brackets
    // the capture without fixing the clock.
    const QString before = QuickCaptureFileName(settings, QDateTime::currentDateTime());
    ASSERT_TRUE(frame.ExecuteCommand(ID_QUICK_CAPTURE));
    const QString after = QuickCaptureFileName(settings, QDateTime::currentDateTime());

    const QStringList files = home.CaptureFiles();
    // An assertion that ends the test, because files[0] is read right after it.
    ASSERT_EQ(files.size(), 1);
    // Four digits for the year, then six groups of two down to the hundredth, as in
    // 2005-03-07-14-05-09-42. The extension is escaped because its dot would otherwise match any
    // character.
    const QRegularExpression pattern(
        QStringLiteral("^\\d{4}-\\d{2}-\\d{2}-\\d{2}-\\d{2}-\\d{2}-\\d{2}") +
        QRegularExpression::escape(c.extension) + "$");
    EXPECT_TRUE(pattern.match(files[0]).hasMatch()) << files[0].toStdString();
    const QString path = home.Folder() + files[0];
    // The name is the time of the capture: between the names of the moments around it.
    EXPECT_LE(before, path);
    EXPECT_GE(after, path);

    const imagekit::Image display = Display();
    const imagekit::Image written = capturetest::ReadImage(path);
    ASSERT_TRUE(written.IsValid());
    EXPECT_EQ(written.GetWidth(), 240);
    EXPECT_EQ(written.GetHeight(), 320);
    const QString extension = QString::fromLatin1(c.extension);
    // How closely the file must match depends on its type. JPEG loses detail and GIF has at most
    // 256 colours, so those two get a mean error limit; PNG and BMP must match pixel for pixel.
    if (extension == ".JPG") {
        EXPECT_EQ(capturetest::FileStart(path, 3), kJpegMagic);
        EXPECT_LT(capturetest::MeanError(written, display), 3.0);
    } else if (extension == ".GIF") {
        EXPECT_EQ(capturetest::FileStart(path, 6), kGifMagic);
        EXPECT_EQ(written.GetBpp(), 8);
        EXPECT_LT(capturetest::MeanError(written, display), 6.0);
    } else if (extension == ".PNG") {
        EXPECT_EQ(capturetest::FileStart(path, 8), kPngMagic);
        EXPECT_TRUE(capturetest::SamePixels(written, display));
    } else {
        EXPECT_EQ(capturetest::FileStart(path, 2), kBmpMagic);
        EXPECT_EQ(written.GetBpp(), 24);
        EXPECT_TRUE(capturetest::SamePixels(written, display));
        // The bitmap is also held against the picture the test screen painted. Comparing with
        // Display() alone would miss an error that the display image and the file share.
        EXPECT_TRUE(capturetest::SamePixels(written, screen.Expected()));
    }
    EXPECT_TRUE(capturetest::Messages().empty());
}

// Formats 2 and 7 expect .BMP just as 0 does: a value with no type of its own falls back to a
// bitmap. The cases are named by number because three of them share that extension.
INSTANTIATE_TEST_SUITE_P(Snapshots, QuickCaptureFormatTest,
                         ::testing::Values(FormatCase{0, ".BMP"}, FormatCase{1, ".JPG"},
                                           FormatCase{2, ".BMP"}, FormatCase{3, ".GIF"},
                                           FormatCase{4, ".PNG"}, FormatCase{7, ".BMP"}),
                         [](const ::testing::TestParamInfo<FormatCase>& info) {
                             return "ImageFormat" + std::to_string(info.param.imageFormat);
                         });

// The display is 240 by 320 before the command, so a quarter turn must give a file of 320 by 240.
TEST_F(SnapshotTest, ATurnedDisplayIsWrittenWithWidthAndHeightExchanged) {
    ASSERT_TRUE(frame.ExecuteCommand(ID_ROTATE_CW));
    ASSERT_TRUE(frame.ExecuteCommand(ID_QUICK_CAPTURE));
    const QStringList files = home.CaptureFiles();
    ASSERT_EQ(files.size(), 1);
    const imagekit::Image written = capturetest::ReadImage(home.Folder() + files[0]);
    ASSERT_EQ(written.GetWidth(), 320);
    ASSERT_EQ(written.GetHeight(), 240);
    EXPECT_TRUE(capturetest::SamePixels(written, Display()));
    // Clockwise: the device's left column is the top row, read from the bottom up.
    for (int top = 0; top < 240; top += 7) {
        // Steps of 7 and 5 sample the picture instead of reading all 76,800 pixels. GetPixelColour
        // counts rows from the bottom, hence 239 - top. For top 0 and x 0 the file's upper left
        // pixel must be the device's pixel (0, 319), its lower left corner; at x 315 the device
        // row is 4, near its upper edge.
        for (int x = 0; x < 320; x += 5) {
            const imagekit::RgbQuad c = written.GetPixelColour(x, 239 - top);
            ASSERT_EQ(qRgb(c.red, c.green, c.blue), screen.ColourAt(top, 319 - x))
                << x << "," << top;
        }
    }
}

TEST_F(SnapshotTest, AMissingCaptureFolderIsCreatedInsteadOfLosingTheCapture) {
    // A first run has no stored settings, so nothing has created the folder yet.
    const QString nested = home.Folder() + "first/run/";
    // Two levels are missing, "first" and "run", so creating only the last one would not be
    // enough. The path keeps its closing slash because the file name is appended directly to it.
    home.Settings().SetCapturePath(nested.toUtf8().constData());
    // Without this check the test could pass on a folder that was there already.
    ASSERT_FALSE(QFileInfo::exists(nested));
    ASSERT_TRUE(frame.ExecuteCommand(ID_QUICK_CAPTURE));
    const QStringList files = QDir(nested).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    EXPECT_TRUE(capturetest::SamePixels(capturetest::ReadImage(nested + files[0]), Display()));
}

// Calls the naming function alone with a fixed time, so whole names can be compared, which the
// tests that run the command cannot do.
TEST(QuickCaptureName, IsTheFolderAndTheTimeToTheHundredth) {
    CaptureSettings settings{};
    // CapturePath is a fixed character array, so the copy is bounded by its size and ends with a
    // zero.
    std::snprintf(settings.CapturePath, sizeof settings.CapturePath, "/home/u/Shots/");
    settings.ImageFormat = kImageFormatJpeg;
    // 420 ms gives the last field, 42. The milliseconds are cut and not rounded: 429 still gives
    // 42, where rounding would give 43, and 430 gives 43.
    const QDateTime at(QDate(2005, 3, 7), QTime(14, 5, 9, 420));
    EXPECT_EQ(QuickCaptureFileName(settings, at), "/home/u/Shots/2005-03-07-14-05-09-42.JPG");
    // The same hundredth gives the same name; the next one another.
    EXPECT_EQ(QuickCaptureFileName(settings, at.addMSecs(9)), QuickCaptureFileName(settings, at));
    EXPECT_EQ(QuickCaptureFileName(settings, at.addMSecs(10)),
              "/home/u/Shots/2005-03-07-14-05-09-43.JPG");
    settings.ImageFormat = kImageFormatGif;
    EXPECT_TRUE(QuickCaptureFileName(settings, at).endsWith("-42.GIF"));
    settings.ImageFormat = kImageFormatPng;
    EXPECT_TRUE(QuickCaptureFileName(settings, at).endsWith("-42.PNG"));
    // Setting 0 has no branch of its own to name here; it yields the bitmap extension.
    settings.ImageFormat = 0;
    EXPECT_TRUE(QuickCaptureFileName(settings, at).endsWith("-42.BMP"));
}

// The name is made once and given to CaptureImage directly. Two runs of the quick capture command
// would normally fall in different hundredths and so write two files.
TEST_F(SnapshotTest, ASecondCaptureUnderTheSameNameReplacesTheFirst) {
    CaptureSettings settings;
    home.Settings().CopyOut(&settings);
    const QString name = QuickCaptureFileName(settings, QDateTime::currentDateTime());
    frame.CaptureImage(name);
    // Read into memory now, because the next capture overwrites this file.
    const imagekit::Image first = capturetest::ReadImage(name);
    // A new picture has to go through the intake before the second capture, or both files would
    // hold the same pixels and the comparison below would prove nothing.
    screen.Paint(5);
    capturetest::FeedScreen(frame, screen);
    frame.CaptureImage(name);
    const imagekit::Image second = capturetest::ReadImage(name);
    EXPECT_TRUE(capturetest::SamePixels(second, screen.Expected()));
    EXPECT_FALSE(capturetest::SamePixels(first, second));
    // One file in the folder shows that the second capture made no copy under another name.
    EXPECT_EQ(home.CaptureFiles().size(), 1);
    EXPECT_TRUE(capturetest::Messages().empty());
}

// A file name typed into the save dialog and the first bytes the written file must have.
struct SaveCase {
    const char* name;
    QByteArray magic;  // empty: nothing is written
};

class SaveImageAsTest : public SnapshotTest, public ::testing::WithParamInterface<SaveCase> {};

// The scripted dialog hands the path back as it is, without adding the default suffix. That is how
// a bare "shot" gets as far as the writer and is refused there.
TEST_P(SaveImageAsTest, WritesTheTypeTheExtensionNames) {
    const SaveCase c = GetParam();
    const QString path = home.Path(QString::fromUtf8(c.name));
    // The answer must be queued before the command runs, since the dialog is asked for while
    // ExecuteCommand is still working.
    dialogs.Answer({path});
    ASSERT_TRUE(frame.ExecuteCommand(ID_SAVE_IMAGE_AS));

    // Exactly one request also shows that a refused extension does not open the dialog a second
    // time, unlike a missing folder.
    ASSERT_EQ(dialogs.Requests().size(), 1u);
    const FileDialogRequest& request = dialogs.Requests()[0];
    EXPECT_EQ(request.kind, FileDialogRequest::kSave);
    // The order counts too: the bitmap comes first and matches the default suffix checked below.
    EXPECT_EQ(request.nameFilters, QStringList({"BMP image(*.bmp)", "JPEG image(*.jpg *.jpeg)",
                                                "PNG image(*.png)", "GIF image(*.gif)"}));
    EXPECT_EQ(request.defaultSuffix, "BMP");
    EXPECT_EQ(request.owner, &frame);
    // It opens in the capture folder.
    EXPECT_EQ(request.initialFolder, home.Folder());

    if (c.magic.isEmpty()) {
        // Not written, and the user is told which file and why.
        EXPECT_FALSE(QFileInfo::exists(path));
        ASSERT_EQ(capturetest::Messages().size(), 1u);
        EXPECT_EQ(capturetest::Messages()[0].text,
                  "Failed to write the image file " + path +
                      ".\nIts name must end with .bmp, .jpg, .jpeg, .png or .gif.");
        EXPECT_TRUE(capturetest::Messages()[0].owned);
    } else {
        // The extension alone proves nothing about the content, so the first bytes are compared
        // with the type it names.
        EXPECT_EQ(capturetest::FileStart(path, static_cast<int>(c.magic.size())), c.magic);
        // Qt loads the file here instead of imagekit, so a second decoder has to accept what was
        // written.
        const QImage written(path);
        EXPECT_EQ(written.size(), QSize(240, 320));
        EXPECT_TRUE(capturetest::Messages().empty());
        // The status bar names the file for a few seconds.
        EXPECT_EQ(frame.IconStatusBar()->currentMessage(), "Saved " + QFileInfo(path).fileName());
    }
}

// Upper, lower and mixed case must all be recognised. The refused names are one without an
// extension, one of a single letter, shorter than any extension, and one whose trailing space
// makes the ending differ from ".bmp".
INSTANTIATE_TEST_SUITE_P(
    Snapshots, SaveImageAsTest,
    ::testing::Values(SaveCase{"shot.jpg", kJpegMagic}, SaveCase{"shot.JPG", kJpegMagic},
                      SaveCase{"shot.bmp", kBmpMagic}, SaveCase{"shot.Gif", kGifMagic},
                      SaveCase{"shot.jpeg", kJpegMagic}, SaveCase{"shot.PNG", kPngMagic},
                      SaveCase{"shot", {}}, SaveCase{"a", {}}, SaveCase{"shot.bmp ", {}}),
    [](const ::testing::TestParamInfo<SaveCase>& info) {
        // Named by index, because GoogleTest allows no dots or spaces in test names.
        return "Name" + std::to_string(info.index);
    });

// The two answers are used up in order: the first command gets the path and the second a cancelled
// dialog.
TEST_F(SnapshotTest, SaveImageAsReplacesAnExistingFileAndCancelWritesNothing) {
    const QString path = home.Path("shot.bmp");
    {
        // The inner block closes the file, and so flushes its text to disk, before the command
        // replaces it.
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("not a picture");
    }
    dialogs.Answer({path});
    dialogs.Cancel();
    ASSERT_TRUE(frame.ExecuteCommand(ID_SAVE_IMAGE_AS));
    EXPECT_TRUE(capturetest::SamePixels(capturetest::ReadImage(path), Display()));
    // Removed so that a file found after the cancelled command could only have come from that
    // command.
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(frame.ExecuteCommand(ID_SAVE_IMAGE_AS));
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(dialogs.Requests().size(), 2u);
}

// The same failure is tried with two extensions, so both the PNG and the BMP path must report it.
TEST_F(SnapshotTest, AFileThatCannotBeWrittenIsReportedWithTheReason) {
    // A folder where the file should go: no one can write it, root included.
    const QString path = home.Path("taken.png");
    ASSERT_TRUE(QDir().mkpath(path));
    for (const char* name : {"taken.png", "taken.bmp"}) {
        const QString target = home.Path(QString::fromUtf8(name));
        // The folder taken.png exists from the line above the loop; only taken.bmp still has to be
        // made in its pass.
        if (!QFileInfo(target).isDir()) {
            ASSERT_TRUE(QDir().mkpath(target));
        }
        // Cleared in each pass, so that the count of one below refers to this file alone.
        capturetest::ClearMessages();
        dialogs.Answer({target});
        ASSERT_TRUE(frame.ExecuteCommand(ID_SAVE_IMAGE_AS));
        ASSERT_EQ(capturetest::Messages().size(), 1u) << name;
        const QString text = capturetest::Messages()[0].text;
        EXPECT_TRUE(text.startsWith("Failed to write the image file " + target + ".\n"))
            << text.toStdString();
        // The text after the line break comes from the failure itself, so it is only required not
        // to be empty.
        EXPECT_GT(text.size(), ("Failed to write the image file " + target + ".\n").size());
    }
}

// Both answers are queued up front because a single command uses them: the first is refused with a
// message, after which the dialog is asked for again and gets the good path.
TEST_F(SnapshotTest, SaveImageAsRefusesAFolderThatDoesNotExistAndAsksAgain) {
    const QString missing = home.Path("no/such/folder/shot.bmp");
    const QString good = home.Path("shot.bmp");
    dialogs.Answer({missing});
    dialogs.Answer({good});
    ASSERT_TRUE(frame.ExecuteCommand(ID_SAVE_IMAGE_AS));
    EXPECT_EQ(dialogs.Requests().size(), 2u);
    ASSERT_EQ(capturetest::Messages().size(), 1u);
    EXPECT_EQ(capturetest::Messages()[0].text,
              "The folder " + home.Path("no/such/folder") + " does not exist.");
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_EQ(capturetest::FileStart(good, 2), kBmpMagic);
}

// The platform's own save dialog, driven as a person would: it opens in the
// capture folder, refuses a name in a folder that does not exist (and stays
// open), and a typed name without extension gets the extension of the filter
// chosen; the file is then written in that type.
TEST_F(SnapshotTest, TheRealSaveDialogChecksTheFolderAndFollowsTheChosenFilter) {
    // No scripted answers: the real dialog (the fixture's hook comes back after).
    const FileDialogHook scripted = SetFileDialogHook(nullptr);
    // The watcher fills these in while the dialog is open and the test checks them afterwards.
    // GoogleTest's ASSERT macros cannot stand in the lambda, since it returns a value.
    bool startedInCaptureFolder = false;
    bool stayedOpen = false;
    QString refusedMessage;
    // ExecuteCommand does not return until the modal dialog is closed, so the driver has to be in
    // place first and act from inside that call. It returns true only once it has typed the final
    // name.
    capturetest::ModalWatcher driver([&](QDialog* shown) {
        auto* dialog = qobject_cast<QFileDialog*>(shown);
        if (!dialog) {
            return false;
        }
        // Folder() ends with a slash; absolutePath() on both sides removes that difference.
        startedInCaptureFolder =
            QDir(dialog->directory()).absolutePath() == QDir(home.Folder()).absolutePath();
        // The two fields are found by their object names. If either is missing the driver leaves
        // the dialog alone and reports that it has not acted.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
        if (!name || !types) {
            return false;
        }
        name->setText(home.Path("no/such/folder/shot.bmp"));
        QTest::keyClick(name, Qt::Key_Return);
        // Read straight after the Return key, before the second name closes the dialog for good.
        stayedOpen = dialog->isVisible();
        if (!capturetest::Messages().empty()) {
            refusedMessage = capturetest::Messages().back().text;
        }
        // The user picks "PNG image" and types a bare name.
        const int png = types->findText(QStringLiteral("PNG image(*.png)"));
        // Moves by keys because setCurrentIndex would not emit the activated signal of a user's
        // choice. With the filters in the order BMP, JPEG, PNG, GIF, the PNG entry has index 2,
        // two presses from the top. If the text is not found, png is -1 and the loop does not run.
        while (types->currentIndex() < png) {
            QTest::keyClick(types, Qt::Key_Down);
        }
        name->setText(QStringLiteral("typed"));
        QTest::keyClick(name, Qt::Key_Return);
        return true;
    });
    const bool ran = frame.ExecuteCommand(ID_SAVE_IMAGE_AS);
    // Put back before the first assertion, which could leave the test early with the hook still
    // removed.
    SetFileDialogHook(scripted);
    ASSERT_TRUE(ran);
    EXPECT_TRUE(driver.Acted());
    EXPECT_TRUE(startedInCaptureFolder);
    EXPECT_TRUE(stayedOpen) << "the dialog closed on a missing folder";
    EXPECT_EQ(refusedMessage, "The folder " + home.Path("no/such/folder") + " does not exist.");
    // "typed" must become typed.png although the default suffix is BMP, so the chosen filter has
    // replaced it. On failure the output lists the folder and the last message.
    const QString written = home.Folder() + "typed.png";
    EXPECT_EQ(capturetest::FileStart(written, 8), kPngMagic)
        << home.CaptureFiles().join(",").toStdString() << " / "
        << QDir(home.Path("")).entryList().join(",").toStdString() << " / "
        << (capturetest::Messages().empty() ? std::string()
                                            : capturetest::Messages().back().text.toStdString());
    EXPECT_EQ(QImage(written).size(), QSize(240, 320));
}

TEST_F(SnapshotTest, AQuickCaptureFolderThatCannotBeMadeIsReported) {
    // The capture path names a file: it is no folder, and nothing is written.
    QFile file(home.Path("plainfile"));
    // Opening for writing creates the file, and closing it at once leaves it empty.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    home.Settings().SetCapturePath(home.Path("plainfile/").toUtf8().constData());
    ASSERT_TRUE(frame.ExecuteCommand(ID_QUICK_CAPTURE));
    ASSERT_EQ(capturetest::Messages().size(), 1u);
    EXPECT_TRUE(capturetest::Messages()[0].text.startsWith(
        "Failed to create the quick capture folder " + home.Path("plainfile/") + ".\n"))
        << capturetest::Messages()[0].text.toStdString();
    // Still zero bytes: the failed capture neither replaced the file nor wrote into it.
    EXPECT_EQ(QFileInfo(home.Path("plainfile")).size(), 0);
}

// The second pass turns the frame once, so both shapes are checked. Each pass compares the image
// and then the raw bitmap bytes.
TEST_F(SnapshotTest, TheClipboardHoldsTheDisplayImageAndItsBitmap) {
    for (int turn : {0, 90}) {
        if (turn == 90) {
            ASSERT_TRUE(frame.ExecuteCommand(ID_ROTATE_CW));
        }
        // Emptied first, so that the second pass cannot read the picture left by the first.
        QGuiApplication::clipboard()->clear();
        ASSERT_TRUE(frame.ExecuteCommand(ID_COPY_TO_CLIPBOARD));
        const imagekit::Image display = Display();
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        ASSERT_NE(data, nullptr);
        ASSERT_TRUE(data->hasImage());
        const QImage image = qvariant_cast<QImage>(data->imageData());
        EXPECT_EQ(image.size(), turn == 0 ? QSize(240, 320) : QSize(320, 240));
        // Converted to one format because QImages of different formats do not compare as equal.
        EXPECT_EQ(image.convertToFormat(QImage::Format_RGB32), ToQImage(display));

        // The bitmap: a Windows bitmap file of the packed bitmap.
        const QByteArray bmp = data->data("image/bmp");
        // 54 bytes are the 14 of the file header and the 40 of the info header. The reads at fixed
        // offsets below depend on them.
        ASSERT_GE(bmp.size(), 54);
        EXPECT_EQ(bmp.left(2), "BM");
        // Reads four bytes with the lowest first: 36 00 00 00 in hex gives 54. The cast to an
        // unsigned byte comes first, because a signed char of 0x80 or more would spread its sign
        // over the upper bits.
        const auto le32 = [&bmp](int at) {
            return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bmp[at])) |
                   static_cast<std::uint32_t>(static_cast<std::uint8_t>(bmp[at + 1])) << 8 |
                   static_cast<std::uint32_t>(static_cast<std::uint8_t>(bmp[at + 2])) << 16 |
                   static_cast<std::uint32_t>(static_cast<std::uint8_t>(bmp[at + 3])) << 24;
        };
        EXPECT_EQ(le32(2), static_cast<std::uint32_t>(bmp.size()));
        EXPECT_EQ(le32(10), 54u);
        // The packed bitmap has no file header, so it must equal everything from byte 14 on.
        const std::vector<std::uint8_t> packed = display.CopyToHandle();
        EXPECT_EQ(bmp.mid(14), QByteArray(reinterpret_cast<const char*>(packed.data()),
                                          static_cast<qsizetype>(packed.size())));
        // Decode wants a FILE, so the bytes are opened as one in memory. The mode is read only, so
        // the const_cast leads to no write, and bmp must live until fclose.
        std::FILE* file = fmemopen(const_cast<char*>(bmp.constData()),
                                   static_cast<std::size_t>(bmp.size()), "rb");
        ASSERT_NE(file, nullptr);
        imagekit::Image decoded;
        EXPECT_TRUE(decoded.Decode(file, imagekit::kTypeBmp));
        std::fclose(file);
        EXPECT_TRUE(capturetest::SamePixels(decoded, display)) << turn;
    }
    EXPECT_TRUE(capturetest::Messages().empty());
}

// Builds its own frame instead of using the fixture, because here no picture may have been fed.
TEST(SnapshotWithoutPicture, TheCommandsAreDisabledAndWriteNothing) {
    CaptureHome home;
    CMainFrame frame(&home.Settings(), capturetest::TestOptions());
    ASSERT_TRUE(frame.Create());
    for (int id : {ID_COPY_TO_CLIPBOARD, ID_QUICK_CAPTURE, ID_SAVE_IMAGE_AS}) {
        EXPECT_FALSE(frame.ExecuteCommand(id)) << id;
    }
    ScriptedFileDialogs dialogs;
    // An answer is ready on purpose: a save handler that did ask would get a path and leave a file
    // behind, which the checks below would find.
    dialogs.Answer({home.Path("shot.bmp")});
    // Triggered past a stale enabled state, the handlers write nothing either.
    for (int id : {ID_QUICK_CAPTURE, ID_SAVE_IMAGE_AS, ID_COPY_TO_CLIPBOARD}) {
        // A disabled QAction ignores trigger(), so it is enabled by hand first. This goes past the
        // check that made ExecuteCommand return false and reaches the handler itself.
        frame.FindCommand(id)->setEnabled(true);
        frame.FindCommand(id)->trigger();
    }
    EXPECT_TRUE(home.CaptureFiles().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(home.Path("shot.bmp")));
    EXPECT_TRUE(dialogs.Requests().empty());
}

// The shutter sound: mono 8-bit PCM at 22 050 samples per second, 9 275 samples.
//
//   offset  size  field
//   0       4     "RIFF", then the size of the rest
//   8       4     "WAVE"
//   12      8     "fmt " chunk of 16 bytes: format 1, channels, rate, bytes
//                 per second, block align, bits per sample
//   36      8     "data" chunk header, then the samples
TEST(ShutterSound, IsTheProgramsOwnShortWave) {
    QFile file(QString::fromLatin1(kShutterSoundResource));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray wave = file.readAll();
    // The header takes 44 bytes, and the fields below are read at fixed offsets within it.
    ASSERT_GE(wave.size(), 44);
    // Builds a little-endian number from its highest byte down. For the rate, the bytes 22 56 in
    // hex give 0x56 first, then 0x5622, which is 22050.
    const auto le = [&wave](int at, int bytes) {
        std::uint32_t value = 0;
        for (int i = bytes - 1; i >= 0; --i) {
            value = value << 8 | static_cast<std::uint8_t>(wave[at + i]);
        }
        return value;
    };
    EXPECT_EQ(wave.mid(0, 4), "RIFF");
    // The RIFF size leaves out its own eight bytes, the tag and the size field.
    EXPECT_EQ(le(4, 4), static_cast<std::uint32_t>(wave.size() - 8));
    EXPECT_EQ(wave.mid(8, 8), "WAVEfmt ");
    EXPECT_EQ(le(16, 4), 16u);
    EXPECT_EQ(le(20, 2), 1u);      // PCM
    EXPECT_EQ(le(22, 2), 1u);      // one channel
    EXPECT_EQ(le(24, 4), 22050u);  // samples per second
    EXPECT_EQ(le(28, 4), 22050u);  // bytes per second
    EXPECT_EQ(le(32, 2), 1u);      // block align
    EXPECT_EQ(le(34, 2), 8u);      // bits per sample
    EXPECT_EQ(wave.mid(36, 4), "data");
    EXPECT_EQ(le(40, 4), 9275u);
    // 9275 samples at 22050 per second last about 0.4206 seconds.
    EXPECT_NEAR(9275.0 / 22050.0, 0.42, 0.005);
    // Not silence: the samples move well away from the 8-bit midpoint.
    int peak = 0;
    // 8-bit samples are unsigned with silence at 128, so the distance from 128 is the loudness: a
    // sample of 200 or of 56 counts as 72. The peak must pass 64, half of the full swing.
    for (int i = 44; i < 44 + 9275; ++i) {
        peak = std::max(peak, std::abs(static_cast<std::uint8_t>(wave[i]) - 128));
    }
    EXPECT_GT(peak, 64);
}

TEST(ShutterSound, PlaysThroughItsPluginOnlyWithAnAudioOutput) {
    CShutterSound sound;
    // Whether there is an audio output depends on the machine, so the expected result is asked for
    // and not fixed.
    const bool outputs = !QMediaDevices::audioOutputs().isEmpty();
    EXPECT_EQ(sound.Play(), outputs);
    EXPECT_TRUE(sound.PluginLoaded()) << "the plugin beside the test program";
    // Played again with the plugin already loaded, which must give the same result.
    EXPECT_EQ(sound.Play(), outputs);
}

// Without the plugin (vistrel-sound not installed) or with a file that is no
// plugin, snapshots are silent and nothing else changes.
TEST(ShutterSound, IsSilentWithoutItsPlugin) {
    const test_support::TempFolder folder("vistrel-sound");
    ASSERT_FALSE(folder.Path().empty());
    const std::string notAPlugin = folder.File("libshuttersound.so");
    ASSERT_TRUE(test_support::WriteWholeFile(notAPlugin, "not a library"));
    // One path has no file and the other has a file that is no library, so both ways of failing to
    // load are tried.
    for (const std::string& path : {folder.File("missing.so"), notAPlugin}) {
        CShutterSound sound(path);
        EXPECT_FALSE(sound.Play()) << path;
        EXPECT_FALSE(sound.PluginLoaded());
        // A second call after the failed load must fail quietly as well.
        EXPECT_FALSE(sound.Play());
    }
}

}  // namespace
