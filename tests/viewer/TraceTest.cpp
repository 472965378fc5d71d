/*
 * Checks the lines ViewerTrace puts out, as collected by a TraceRecorder, and that its logging
 * category is off by default.
 */
#include <string>

#include <gtest/gtest.h>

#include "ViewerTestSupport.h"
#include "viewer/Trace.h"

namespace {

using viewertest::TraceRecorder;

TEST(Trace, AppendsALineFeedToEveryLine) {
    TraceRecorder trace;
    ViewerTrace("CMobileViewWnd::DrawZoomedImage %d %d\n", 480, 640);
    ViewerTrace("No need to display");
    ASSERT_EQ(trace.Lines().size(), 2u);
    // The line feed is added even when the format already ends in one, hence two here.
    EXPECT_EQ(trace.Lines()[0], "CMobileViewWnd::DrawZoomedImage 480 640\n\n");
    EXPECT_EQ(trace.Lines()[1], "No need to display\n");
}

TEST(Trace, CutsALongLineToTheBufferKeepingTheLineFeed) {
    TraceRecorder trace;
    const std::string longText(3000, 'x');
    ViewerTrace("%s", longText.c_str());
    const auto lines = trace.Lines();
    ASSERT_EQ(lines.size(), 1u);
    const std::string& line = lines[0];
    // The last byte of the buffer is left for the terminating null.
    EXPECT_EQ(line.size(), static_cast<std::size_t>(kTraceBufferSize - 1));
    EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(line.substr(0, 10), "xxxxxxxxxx");
}

TEST(Trace, IsOffUnlessEnabled) {
    // Rules from the environment can switch the category on, which would hide the default.
    if (!qEnvironmentVariableIsEmpty("QT_LOGGING_RULES")) {
        GTEST_SKIP() << "logging rules set by the environment";
    }
    EXPECT_FALSE(lcViewerTrace().isDebugEnabled());
    EXPECT_STREQ(lcViewerTrace().categoryName(), "vistrel.trace");
}

}  // namespace
