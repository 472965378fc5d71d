/*
 * Checks the rules that decide which viewer commands are enabled and which show a check mark,
 * using CommandState values filled in by hand, with no window involved. A table gives the expected
 * answer per command for six situations: without or with a picture, in connection states 0 to 2.
 * The tests after it set the fields the table leaves at their defaults: recording with its frame
 * count, a deployment in progress, and the two options that carry check marks.
 */
#include <string>

#include <gtest/gtest.h>

#include "viewer/CommandRules.h"
#include "viewer/ResourceIds.h"

namespace {

// Enabled in: no picture / picture, each with state 0, 1, 2 (not recording).
struct RuleCase {
    int id;
    // Indexed [picture][state], so {{T, T, F}, {T, T, F}} reads: off in state 2, with or without a
    // picture.
    bool enabled[2][3];
};

class CommandRuleTest : public ::testing::TestWithParam<RuleCase> {};

TEST_P(CommandRuleTest, FollowsTheTable) {
    const RuleCase& c = GetParam();
    for (int picture = 0; picture < 2; ++picture) {
        for (std::uint32_t state = 0; state < 3; ++state) {
            // Made anew for each cell: the table's answers hold for the default recording and
            // deploying fields, so nothing may carry over.
            CommandState s;
            s.bImageValid = picture == 1;
            s.dwConnectionState = state;
            EXPECT_EQ(IsCommandEnabled(c.id, s), c.enabled[picture][state])
                << "command " << c.id << " picture " << picture << " state " << state;
        }
    }
}

constexpr bool T = true;
constexpr bool F = false;

// The End command is off in the whole table because its rows never record. The bare id 12345 must
// come out disabled in all six cells.
INSTANTIATE_TEST_SUITE_P(
    Viewer, CommandRuleTest,
    ::testing::Values(RuleCase{ID_CONNECT_TO_DEVICE, {{T, T, F}, {T, T, F}}},
                      RuleCase{ID_DISCONNECT_DEVICE, {{F, F, T}, {F, F, T}}},
                      RuleCase{ID_START_ANIMATION_RECORD, {{F, F, T}, {F, F, T}}},
                      RuleCase{ID_END_ANIMATION_RECORD, {{F, F, F}, {F, F, F}}},
                      RuleCase{ID_COPY_TO_CLIPBOARD, {{F, F, F}, {T, T, T}}},
                      RuleCase{ID_QUICK_CAPTURE, {{F, F, F}, {T, T, T}}},
                      RuleCase{ID_SAVE_IMAGE_AS, {{F, F, F}, {T, T, T}}},
                      RuleCase{ID_APP_EXIT, {{T, T, T}, {T, T, T}}},
                      RuleCase{ID_ORIGINAL_SIZE, {{F, F, F}, {T, T, T}}},
                      RuleCase{ID_ZOOM_IN, {{F, F, F}, {T, T, T}}},
                      RuleCase{ID_ZOOM_OUT, {{F, F, F}, {T, T, T}}},
                      RuleCase{ID_FULL_SCREEN, {{F, F, F}, {T, T, T}}},
                      RuleCase{ID_ROTATE_CW, {{F, F, F}, {T, T, T}}},
                      RuleCase{ID_ROTATE_CCW, {{F, F, F}, {T, T, T}}},
                      RuleCase{ID_AUTO_SIZE, {{T, T, T}, {T, T, T}}},
                      RuleCase{ID_ALWAYS_ON_TOP, {{T, T, T}, {T, T, T}}},
                      RuleCase{ID_APP_ABOUT, {{T, T, T}, {T, T, T}}},
                      RuleCase{ID_GIF_OPTIONS, {{T, T, T}, {T, T, T}}},
                      RuleCase{ID_ANIMATION_WORKSHOP, {{T, T, F}, {T, T, F}}},
                      RuleCase{12345, {{F, F, F}, {F, F, F}}}),
    [](const ::testing::TestParamInfo<RuleCase>& info) {
        // GoogleTest needs unique names here, so an id can have one row in the table.
        return "Command" + std::to_string(info.param.id);
    });

TEST(CommandRules, RecordingCommands) {
    CommandState s;
    s.dwConnectionState = kStateConnected;
    s.bRecording = true;
    EXPECT_FALSE(IsCommandEnabled(ID_START_ANIMATION_RECORD, s));
    s.nRecordedFrames = 1;
    // One recorded frame is still too few to end the recording; the second one enables the
    // command.
    EXPECT_FALSE(IsCommandEnabled(ID_END_ANIMATION_RECORD, s));
    s.nRecordedFrames = 2;
    EXPECT_TRUE(IsCommandEnabled(ID_END_ANIMATION_RECORD, s));
    s.dwConnectionState = kStateListening;  // End does not need the connection
    EXPECT_TRUE(IsCommandEnabled(ID_END_ANIMATION_RECORD, s));
}

TEST(CommandRules, ConnectToDeviceWaitsForItsOwnInstallation) {
    CommandState s;
    s.dwConnectionState = kStateListening;
    s.bDeploying = true;
    EXPECT_FALSE(IsCommandEnabled(ID_CONNECT_TO_DEVICE, s));
    EXPECT_TRUE(IsCommandEnabled(ID_APP_EXIT, s));
    // Disconnect ends the running command, with no agent connected too.
    EXPECT_TRUE(IsCommandEnabled(ID_DISCONNECT_DEVICE, s));
    // Still listening: clearing this one flag swaps the answers for Connect and Disconnect.
    s.bDeploying = false;
    EXPECT_TRUE(IsCommandEnabled(ID_CONNECT_TO_DEVICE, s));
    EXPECT_FALSE(IsCommandEnabled(ID_DISCONNECT_DEVICE, s));
}

TEST(CommandRules, CheckMarks) {
    CommandState s;
    s.bAutoSize = true;
    s.bAlwaysOnTop = false;
    EXPECT_TRUE(IsCommandCheckable(ID_AUTO_SIZE));
    EXPECT_TRUE(IsCommandCheckable(ID_ALWAYS_ON_TOP));
    EXPECT_FALSE(IsCommandCheckable(ID_FULL_SCREEN));
    EXPECT_TRUE(IsCommandChecked(ID_AUTO_SIZE, s));
    EXPECT_FALSE(IsCommandChecked(ID_ALWAYS_ON_TOP, s));
    // Both flags are flipped and are opposite each time, so a rule that read the other option's
    // flag would fail.
    s.bAutoSize = false;
    s.bAlwaysOnTop = true;
    EXPECT_FALSE(IsCommandChecked(ID_AUTO_SIZE, s));
    EXPECT_TRUE(IsCommandChecked(ID_ALWAYS_ON_TOP, s));
    EXPECT_FALSE(IsCommandChecked(ID_FULL_SCREEN, s));
}

}  // namespace
