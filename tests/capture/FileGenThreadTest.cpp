// The GIF generator on its worker thread: the messages of each run, the skip
// rules, the result, the trace lines and the written file's layout, checked
// by a block reader and by ImageMagick.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "CaptureTestSupport.h"
#include "GifFile.h"
#include "viewer/FileGenThread.h"
#include "viewer/ResourceIds.h"
#include "viewer/Strings.h"

namespace {

using capturetest::GifLayout;
using capturetest::NotifyRecorder;
using capturetest::ParseGif;
using capturetest::TraceRecorder;
using capturetest::WaitFor;
using Message = NotifyRecorder::Message;

// What one list entry names.
enum class Entry {
    kBmpTall,     // a 240 x 320 Windows bitmap
    kBmpWide,     // a 320 x 240 Windows bitmap
    kJpegTall,    // a 240 x 320 JPEG
    kGifTall,     // a 240 x 320 GIF (8 bits)
    kMissing,     // a .BMP name without a file
    kUnknownExt,  // a bitmap file named .PNG (no PNG inside)
    kEmpty,       // an empty name
};

// For each case, nComposed is also the value FGN_DONE must carry. nComposedCode is 0 when the file
// gets written and 1 when it does not, either because the output cannot be created or because no
// frame was composed.
struct GenCase {
    const char* name;
    std::vector<Entry> entries;
    bool bOutputFolderMissing;
    int nComposed;
    int nComposedCode;  // lParam of FGN_COMPOSED
};

class GenFixture : public ::testing::Test {
protected:
    QString Path(const QString& name) const { return m_dir.path() + "/" + name; }

    // Makes the file of entry number i and returns its name.
    std::string Make(Entry entry, int i) {
        // The entry number goes into both the file name and the picture's seed, so entries of one
        // kind stay distinct: a kBmpTall at number 2 becomes frame2.BMP, drawn with seed 2.
        const QString base = QStringLiteral("frame%1").arg(i);
        QString path;
        switch (entry) {
            case Entry::kBmpTall:
                path = Path(base + ".BMP");
                EXPECT_TRUE(capturetest::WriteImage(capturetest::MakeImage(240, 320, i), path, 1));
                break;
            case Entry::kBmpWide:
                path = Path(base + ".BMP");
                EXPECT_TRUE(capturetest::WriteImage(capturetest::MakeImage(320, 240, i), path, 1));
                break;
            case Entry::kJpegTall:
                path = Path(base + ".JPG");
                EXPECT_TRUE(capturetest::WriteImage(capturetest::MakeImage(240, 320, i), path, 3));
                break;
            case Entry::kGifTall:
                path = Path(base + ".GIF");
                EXPECT_TRUE(capturetest::WriteImage(capturetest::MakeImage(240, 320, i), path, 2));
                break;
            // Only the name is made here; no file is written, so the generator gets a path it
            // cannot open.
            case Entry::kMissing:
                path = Path(base + ".BMP");
                break;
            case Entry::kUnknownExt:
                path = Path(base + ".PNG");
                // Type 1 writes bitmap data under the .PNG name, so the name and the content
                // disagree and the entry must be skipped.
                EXPECT_TRUE(capturetest::WriteImage(capturetest::MakeImage(240, 320, i), path, 1));
                break;
            case Entry::kEmpty:
                return {};
        }
        return QFile::encodeName(path).toStdString();
    }

    // Runs one job over list into output and waits for FGN_DONE.
    void Generate(const CFrameList& list, const QString& output, std::int16_t delay = 200) {
        // Only the delay varies between the tests; the other two options stay 0.
        const GifOptions options{delay, 0, 0};
        // No separate start call follows: the messages begin to arrive after Setup. The list and
        // the receiver are passed by address, and both outlive the wait below.
        generator.Setup(QFile::encodeName(output).toStdString(), &receiver, WM_FILEGEN_NOTIFY,
                        options, &list);
        // The wait runs the Qt event loop, which is what delivers the posted messages to receiver.
        // On a timeout ASSERT_TRUE leaves only Generate, not the calling test, so the caller's own
        // checks still run and Stop is not reached.
        ASSERT_TRUE(WaitFor([&] { return receiver.Done(); }, 60000));
        // Stop comes after FGN_DONE has arrived, so it does not cut the run short. The tests read
        // the result and the file only after this.
        generator.Stop();
    }

    // Members are destroyed in reverse order: the generator goes first, then the receiver it posts
    // to, then the folder with its files. Keep this order when adding members.
    QTemporaryDir m_dir;
    NotifyRecorder receiver;
    CFileGenThread generator;
};

class FileGenThreadTest : public GenFixture, public ::testing::WithParamInterface<GenCase> {};

// Builds the list from the case, runs it once, then checks the same run from four sides: messages,
// result, trace lines and file. The cases without an output file end before the file checks.
TEST_P(FileGenThreadTest, PostsEachStepAndWritesTheComposedFrames) {
    const GenCase& c = GetParam();
    CFrameList list;
    std::vector<std::string> names;
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
        names.push_back(Make(c.entries[i], static_cast<int>(i)));
        list.Append(names.back());
    }
    // The missing folder is deliberately not created: the frames can still be composed, but the
    // file cannot be written. That case therefore expects two composed frames together with code
    // 1.
    const QString output =
        c.bOutputFolderMissing ? Path("no-such-folder/anim.gif") : Path("anim.gif");
    // The recorder keeps lines only while it lives, so it must exist before the run starts.
    TraceRecorder trace;
    Generate(list, output);

    const int n = static_cast<int>(c.entries.size());
    std::vector<Message> expected = {{FGN_START, n}};
    // FGN_FRAME comes for every entry with its place in the list, skipped ones included.
    // MissingSecondFile expects START 3, FRAME 0, 1 and 2, COMPOSED 0, DONE 2.
    for (int j = 0; j < n; ++j) {
        expected.emplace_back(FGN_FRAME, j);
    }
    expected.emplace_back(FGN_COMPOSED, c.nComposedCode);
    expected.emplace_back(FGN_DONE, c.nComposed);
    EXPECT_EQ(receiver.messages, expected);

    GenResult result;
    generator.GetResult(&result);
    EXPECT_EQ(result.nFramesComposed, c.nComposed);
    EXPECT_EQ(result.nFramesSkipped, n - c.nComposed);
    // The result holds the name without its folder, even when the file could not be written.
    EXPECT_STREQ(result.szFileName, "anim.gif");
    // Every composed frame here is 240 x 320 at 24 or 8 bits; the first decides.
    const int firstBpp = c.entries.empty() || c.entries[0] != Entry::kGifTall ? 24 : 8;
    // The raw size counts composed frames only. Two 24-bit frames give 2 * 24 * 240 * 320 / 8 =
    // 460800 bytes, two GIF frames at 8 bits 153600. Dividing last keeps the sum exact.
    EXPECT_EQ(result.nRawSize, c.nComposed * firstBpp * 240 * 320 / 8);
    // QFileInfo gives size 0 for a file that does not exist, so this line also holds for the cases
    // without output.
    EXPECT_EQ(result.nFileSize, static_cast<std::int32_t>(QFileInfo(output).size()));

    // One "%d frame:%s" line per named entry, numbered by the frames composed
    // before it, then the two timing lines.
    const std::vector<std::string> lines = trace.Lines();
    std::vector<std::string> frameLines;
    for (const std::string& line : lines) {
        if (line.find(" frame:") != std::string::npos) {
            frameLines.push_back(line);
        }
    }
    std::vector<std::string> expectedFrames;
    // k counts the frames composed so far, not the entries, so a skipped entry shares its number
    // with the next one. MixedSizes expects 0, 1, 1, 2.
    int k = 0;
    for (std::size_t i = 0; i < c.entries.size(); ++i) {
        expectedFrames.push_back(std::to_string(k) + " frame:" + names[i] + "\n\n");
        const Entry e = c.entries[i];
        // This judges by kind alone. It works because the first composed frame is a tall one in
        // every case that has a wide entry; a case starting with kBmpWide would need another rule.
        const bool composed = e == Entry::kBmpTall || e == Entry::kJpegTall || e == Entry::kGifTall;
        k += composed ? 1 : 0;
    }
    EXPECT_EQ(frameLines, expectedFrames);
    // Both timing lines are expected exactly once in every case, even when nothing was composed or
    // written.
    EXPECT_EQ(trace.CountPrefix("CFileGenThread image 1:"), 1);
    EXPECT_EQ(trace.CountPrefix("CFileGenThread image 2 generator:"), 1);

    // Nothing to compose: the kit refuses an empty list, and no empty file
    // is left in the output's place.
    if (c.bOutputFolderMissing || c.nComposed == 0) {
        EXPECT_FALSE(QFileInfo::exists(output));
        EXPECT_EQ(result.nFileSize, 0);
        return;
    }
    QFile file(output);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    const GifLayout gif = ParseGif(bytes);
    // ASSERT, not EXPECT: the layout fields below mean nothing if the reader could not parse the
    // file.
    ASSERT_TRUE(gif.bValid) << gif.error;
    EXPECT_EQ(gif.nWidth, 240);
    EXPECT_EQ(gif.nHeight, 320);
    // 0xE7 is 1 110 0 111 in bits: a global table is present, 7 bits of colour resolution, not
    // sorted, and a size field of 7. That means 2^(7+1) = 256 colours of 3 bytes, the 768 bytes
    // checked below.
    EXPECT_EQ(gif.nPacked, 0xE7);
    EXPECT_EQ(gif.nBackground, 0);
    EXPECT_EQ(gif.nAspect, 0);
    EXPECT_EQ(gif.nGlobalTableSize, 768);
    std::string order = "ACMI";
    // The opening blocks come once and each further frame adds two, so three frames give
    // "ACMICICI;".
    for (int i = 1; i < c.nComposed; ++i) {
        order += "CI";
    }
    EXPECT_EQ(gif.order, order + ";");
    EXPECT_TRUE(gif.bTrailerLast);
    EXPECT_TRUE(gif.bLooping);
    // In the looping extension a count of 0 means repeat without end.
    EXPECT_EQ(gif.nLoopCount, 0);
    EXPECT_EQ(gif.comment, texts::kGifComment);
    ASSERT_EQ(static_cast<int>(gif.frames.size()), c.nComposed);
    for (std::size_t i = 0; i < gif.frames.size(); ++i) {
        const capturetest::GifFrame& frame = gif.frames[i];
        EXPECT_EQ(frame.nDisposal, 0);
        EXPECT_FALSE(frame.bTransparent);
        EXPECT_EQ(frame.nDelay, 200);
        // The index is written although the transparency flag is off, so it has no effect on how
        // the frame is drawn.
        EXPECT_EQ(frame.nTransparentIndex, 255);
        EXPECT_EQ(frame.nLeft, 0);
        EXPECT_EQ(frame.nTop, 0);
        EXPECT_EQ(frame.nWidth, 240);
        EXPECT_EQ(frame.nHeight, 320);
        EXPECT_EQ(frame.nMinCodeSize, 8);
        // The first frame uses the global table and so has no flags set. Later frames have 0x87:
        // the local table flag plus size field 7, again 256 colours or 768 bytes.
        EXPECT_EQ(frame.nPacked, i == 0 ? 0x00 : 0x87) << i;
        EXPECT_EQ(frame.nLocalTableSize, i == 0 ? 0 : 768) << i;
    }

    // ImageMagick reads the same file.
    QStringList identified(c.nComposed, QStringLiteral("200|240|320|"));
    // Indexing is fine here because the cases with no composed frame have already returned.
    identified[0] += texts::kGifComment;  // the comment follows the first frame
    EXPECT_EQ(capturetest::Identify(output, "%T|%w|%h|%c\n"), identified);
    EXPECT_EQ(capturetest::IdentifyVerbose(output, "Iterations"), "0");
}

// The fields after the entries are: output folder missing, frames composed, code of FGN_COMPOSED.
// The name becomes part of the test's name, so it must be unique and hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Generator, FileGenThreadTest,
    ::testing::Values(
        GenCase{
            "MissingSecondFile", {Entry::kBmpTall, Entry::kMissing, Entry::kBmpTall}, false, 2, 0},
        GenCase{"MixedSizes",
                {Entry::kBmpTall, Entry::kBmpWide, Entry::kBmpTall, Entry::kBmpWide},
                false,
                2,
                0},
        GenCase{"AllJpeg", {Entry::kJpegTall, Entry::kJpegTall, Entry::kJpegTall}, false, 3, 0},
        GenCase{"OneReadableFile", {Entry::kBmpTall}, false, 1, 0},
        GenCase{"GifSnapshotsKeepTheirTables", {Entry::kGifTall, Entry::kGifTall}, false, 2, 0},
        GenCase{"OutputFolderMissing", {Entry::kBmpTall, Entry::kBmpTall}, true, 2, 1},
        GenCase{"NothingComposed", {Entry::kMissing}, false, 0, 1},
        GenCase{"UnknownExtensionAndEmptyName",
                {Entry::kEmpty, Entry::kUnknownExt, Entry::kBmpTall},
                false,
                1,
                0}),
    [](const ::testing::TestParamInfo<GenCase>& info) { return std::string(info.param.name); });

// Each JPEG frame is reduced to a table of its own; the first frame's is the
// global one.
TEST_F(GenFixture, AllJpegFramesCarryTablesOfTheirOwn) {
    CFrameList list;
    for (int i = 0; i < 3; ++i) {
        list.Append(Make(Entry::kJpegTall, i));
    }
    Generate(list, Path("jpeg.gif"));
    QFile file(Path("jpeg.gif"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const GifLayout gif = ParseGif(file.readAll());
    ASSERT_TRUE(gif.bValid) << gif.error;
    ASSERT_EQ(gif.frames.size(), 3u);
    // Frame 1 is compared with the global table, which belongs to frame 0, and frame 2 with frame
    // 1. The pictures have seeds 0, 1 and 2, so equal tables would mean one was reused.
    EXPECT_NE(gif.frames[1].localTable, gif.globalTable);
    EXPECT_NE(gif.frames[2].localTable, gif.frames[1].localTable);
    // Each frame shows its own picture within the reduction's error.
    for (int i = 0; i < 3; ++i) {
        const imagekit::Image frame = capturetest::ReadGifFrame(Path("jpeg.gif"), i);
        const imagekit::Image source =
            capturetest::ReadImage(Path(QStringLiteral("frame%1.JPG").arg(i)));
        // The error is a mean on the 0 to 255 scale. A frame of the wrong size counts as 255 and
        // fails too.
        EXPECT_LT(capturetest::MeanError(frame, source), 6.0) << i;
    }
}

// At most 32 entries are read.
TEST_F(GenFixture, ReadsAtMostThirtyTwoEntries) {
    // One small picture serves all 34 entries, which keeps the run short. Repeated names are not
    // merged: each counts as a frame.
    const QString small = Path("small.BMP");
    ASSERT_TRUE(capturetest::WriteImage(capturetest::MakeImage(24, 16, 1), small, 1));
    CFrameList list;
    for (int i = 0; i < 34; ++i) {
        list.Append(QFile::encodeName(small).toStdString());
    }
    Generate(list, Path("many.gif"));
    // Guards front() and back() below, which must not be called on an empty vector.
    ASSERT_GE(receiver.messages.size(), 3u);
    EXPECT_EQ(receiver.messages.front(), Message(FGN_START, 32));
    EXPECT_EQ(receiver.messages.back(), Message(FGN_DONE, 32));
    GenResult result;
    generator.GetResult(&result);
    EXPECT_EQ(result.nFramesComposed, 32);
    // The two entries past the limit are not counted as skipped; they do not appear in the result
    // at all.
    EXPECT_EQ(result.nFramesSkipped, 0);
    EXPECT_EQ(capturetest::Identify(Path("many.gif"), "%T\n").size(), 32);
}

// stored is the delay handed to the generator, written the one expected in the file, in hundredths
// of a second.
struct DelayCase {
    std::int16_t stored;
    int written;
};

class FrameDelayTest : public GenFixture, public ::testing::WithParamInterface<DelayCase> {};

// Zero and negative delays are raised to 1, and 1 itself is the smallest value kept. Larger ones
// such as 37 pass unchanged. Both frames must carry the delay, in the block reader's view and in
// ImageMagick's.
TEST_P(FrameDelayTest, WritesTheDelayAndAtLeastOneHundredth) {
    const DelayCase c = GetParam();
    CFrameList list;
    list.Append(Make(Entry::kBmpTall, 0));
    list.Append(Make(Entry::kBmpTall, 1));
    Generate(list, Path("delay.gif"), c.stored);
    QFile file(Path("delay.gif"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const GifLayout gif = ParseGif(file.readAll());
    ASSERT_TRUE(gif.bValid) << gif.error;
    ASSERT_EQ(gif.frames.size(), 2u);
    for (const capturetest::GifFrame& frame : gif.frames) {
        EXPECT_EQ(frame.nDelay, c.written);
    }
    EXPECT_EQ(capturetest::Identify(Path("delay.gif"), "%T\n"),
              QStringList(2, QString::number(c.written)));
}

INSTANTIATE_TEST_SUITE_P(Generator, FrameDelayTest,
                         ::testing::Values(DelayCase{0, 1}, DelayCase{-5, 1}, DelayCase{1, 1},
                                           DelayCase{37, 37}, DelayCase{200, 200}),
                         [](const ::testing::TestParamInfo<DelayCase>& info) {
                             // The index is used because a test name cannot hold the minus sign of
                             // -5; that case is called Stored1.
                             return "Stored" + std::to_string(info.index);
                         });

}  // namespace
