// The generator's summary window: the result text, the log kept by Cancel
// and emptied by OK, and the lines a generator's messages add.
#include <cstring>

#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "CaptureTestSupport.h"
#include "viewer/FileGenThread.h"
#include "viewer/GenSummaryDlg.h"

namespace {

// nFramesSkipped is 1 in every result made here, yet no expected text mentions it: the summary
// reports composed frames only.
GenResult Result(const char* name, std::int32_t fileSize, std::int32_t rawSize, int frames) {
    GenResult result;
    std::strncpy(result.szFileName, name, sizeof result.szFileName - 1);
    result.nFileSize = fileSize;
    result.nRawSize = rawSize;
    result.nFramesComposed = frames;
    result.nFramesSkipped = 1;
    return result;
}

// 50000 * 100 / 230400 is 21.7, shown as 21. In the last check 30000000 * 100 is 3000000000, more
// than a signed 32-bit number holds, so the ratio needs wider arithmetic.
TEST(GenSummary, FormatsTheResultWithTheRatioRoundedDown) {
    // Two frames of 160 x 240 at 24 bits.
    EXPECT_EQ(FormatGenResult(Result("anim.gif", 50000, 230400, 2)),
              "File name:anim.gif\r\nFile Size:50000 bytes\r\nCompress ratio:21 % \r\nTotal frame "
              "count:2\n");
    EXPECT_TRUE(
        FormatGenResult(Result("anim.gif", 50000, 230400, 2)).contains("Compress ratio:21 % "));
    // No raw size (nothing composed): nothing to show.
    EXPECT_EQ(FormatGenResult(Result("anim.gif", 0, 0, 0)), "");
    // Large files do not overflow the ratio.
    EXPECT_TRUE(FormatGenResult(Result("big.gif", 30000000, 60000000, 32)).contains("ratio:50 % "));
}

// One window goes through three rounds of show and close, so each round starts from the log the
// one before left.
TEST(GenSummary, OkEmptiesTheLogAndCancelKeepsIt) {
    CGenSummaryDlg summary;
    EXPECT_EQ(summary.windowTitle(), "Animation Generator Summary");
    EXPECT_TRUE(summary.Log().isEmpty());
    summary.show();
    summary.AddLine("Start animation generator...");
    summary.ShowResult(Result("a.gif", 100, 1000, 1));
    // AddLine ends its line with "\r\n", while the result text brings its own single "\n" at the
    // end.
    EXPECT_EQ(summary.Log(),
              "Start animation generator...\r\nFile name:a.gif\r\nFile Size:100 bytes\r\nCompress "
              "ratio:10 % \r\nTotal frame count:1\n");
    EXPECT_TRUE(summary.LogEdit()->isReadOnly());
    // The edit control hands its text back with plain "\n" line ends, so it differs from Log()
    // only in the missing "\r".
    EXPECT_EQ(summary.LogEdit()->toPlainText(),
              "Start animation generator...\nFile name:a.gif\nFile Size:100 bytes\nCompress "
              "ratio:10 % \nTotal frame count:1\n");
    summary.ShowResult(Result("b.gif", 0, 0, 0));  // adds nothing
    const QString kept = summary.Log();

    summary.CancelButton()->click();
    EXPECT_FALSE(summary.isVisible());
    EXPECT_EQ(summary.Log(), kept);

    summary.show();
    summary.AddLine("Convert complete.");
    // After Cancel the new line is added behind the old log.
    EXPECT_TRUE(summary.Log().endsWith("Total frame count:1\nConvert complete.\r\n"));
    EXPECT_TRUE(summary.OkButton()->isDefault());
    summary.OkButton()->click();
    EXPECT_FALSE(summary.isVisible());
    EXPECT_TRUE(summary.Log().isEmpty());
    EXPECT_TRUE(summary.LogEdit()->toPlainText().isEmpty());

    // Esc is Cancel.
    summary.show();
    summary.AddLine("x");
    QTest::keyClick(&summary, Qt::Key_Escape);
    EXPECT_FALSE(summary.isVisible());
    // OK emptied the log in the round before, so "x" stands alone; Esc must keep it.
    EXPECT_EQ(summary.Log(), "x\r\n");
}

// Only FGN_DONE returns true, telling the caller that the run is over.
TEST(GenSummary, TurnsTheGeneratorsMessagesIntoLines) {
    CGenSummaryDlg summary;
    // Setup is never called on it, so FGN_DONE finds no result to show and adds just "Convert
    // complete."
    CFileGenThread idle;  // its result: nothing composed
    capturetest::TraceRecorder trace;
    EXPECT_FALSE(ReportFileGenProgress(FGN_START, 3, idle, summary));
    EXPECT_FALSE(ReportFileGenProgress(FGN_FRAME, 0, idle, summary));
    EXPECT_FALSE(ReportFileGenProgress(FGN_FRAME, 2, idle, summary));
    EXPECT_FALSE(ReportFileGenProgress(FGN_COMPOSED, 1, idle, summary));
    // An unknown code adds no line to the log and does not end the run, but it is still traced.
    EXPECT_FALSE(ReportFileGenProgress(9, 9, idle, summary));
    EXPECT_TRUE(ReportFileGenProgress(FGN_DONE, 0, idle, summary));
    EXPECT_EQ(summary.Log(),
              "Start animation generator...\r\n"
              "Convert snapshot 0 to 8 bit color depth.\r\n"
              "Convert snapshot 2 to 8 bit color depth.\r\n"
              "Composing multi-frame animation GIF...\r\n"
              "Convert complete.\r\n");
    EXPECT_EQ(trace.CountPrefix("Get a OnFileGenNotify : 9 9\n"), 1);
    // One trace line for each of the six calls above, the unknown code included.
    EXPECT_EQ(trace.CountPrefix("Get a OnFileGenNotify : "), 6);
}

}  // namespace
