/*
 * Looks up the viewer's texts by id and compares them with literal copies. The parameterised test
 * sends every StringCase through FindString, which returns the raw text, and LoadString, which
 * returns it as a QString. The other tests cover ids without a text, the two halves of a command
 * prompt and the labels of menu items.
 */
#include <string>

#include <gtest/gtest.h>

#include "viewer/ResourceIds.h"
#include "viewer/Strings.h"

namespace {

struct StringCase {
    int id;
    const char* text;
};

class StringTableTest : public ::testing::TestWithParam<StringCase> {};

TEST_P(StringTableTest, HoldsTheText) {
    // Ends the case when the id is unknown, so the comparisons below do not add failures about the
    // same absent entry.
    ASSERT_NE(FindString(GetParam().id), nullptr) << GetParam().id;
    EXPECT_STREQ(FindString(GetParam().id), GetParam().text);
    EXPECT_EQ(LoadString(GetParam().id), QString::fromUtf8(GetParam().text));
}

// The texts are exact, down to the trailing blank of 32800, so a change of wording in the table
// has to be made here too.
INSTANTIATE_TEST_SUITE_P(
    Viewer, StringTableTest,
    ::testing::Values(
        StringCase{128, "Vistrel"}, StringCase{57344, "Vistrel"}, StringCase{57345, "Ready"},
        StringCase{61204, "Connection Status"},
        StringCase{61205, "Select a folder to save the quick capture images."},
        StringCase{63000, "Can't perform this command.Error Code:%1."},
        StringCase{63001, "Failed to initialize network communication."},
        StringCase{63002, "Failed to create CMainFrame.(critical error)"},
        StringCase{63003,
                   "Can't load the device link (librapi.so). Connect To Device is not "
                   "available; the agent on a device can still connect to this computer."},
        StringCase{63009,
                   "Failed to create quick capture directory.Quick capture to this folder:\n%1."},
        StringCase{64000, "Congratulations! Vistrel is installed to device. \nYou can use it now!"},
        StringCase{64001,
                   "The device link (librapi.so) is not installed. \nStart Vistrel on the "
                   "device and connect it to this computer (port 15532)."},
        StringCase{64002,
                   "Can't reach the device link. Start the emulated handheld (vistrel-handheld) "
                   "or choose a device under Tools > Device Link."},
        StringCase{32773,
                   "Install the agent on the linked device, or start it there\nConnect the device"},
        StringCase{32780, "Original size of mobile screen."},
        StringCase{32791, "Capture current screen to an image file\nQuick Capture"},
        StringCase{32800,
                   "Save the captured screenshots to a multi-frame GIF.\nStop record and save "
                   "the animation file. "}),
    [](const ::testing::TestParamInfo<StringCase>& info) {
        // GoogleTest needs unique names of letters, digits and underscores: 128 gives "Id128", and
        // listing an id twice would clash.
        return "Id" + std::to_string(info.param.id);
    });

TEST(StringTable, UnknownIdsHaveNoText) {
    EXPECT_EQ(FindString(1), nullptr);
    // LoadString reports an unknown id as an empty string, where FindString gives null.
    EXPECT_TRUE(LoadString(63004).isEmpty());
    EXPECT_EQ(MenuText(ID_AUTO_SIZE + 1000), nullptr);
    EXPECT_STREQ(MenuText(ID_GIF_OPTIONS), "&GIF Options...");
}

TEST(StringTable, PromptsSplitIntoStatusTipAndToolTip) {
    EXPECT_EQ(CommandStatusTip(ID_COPY_TO_CLIPBOARD), "Copy current mobile screen to clipboard.");
    EXPECT_EQ(CommandToolTip(ID_COPY_TO_CLIPBOARD), "Copy to clipboard");
    EXPECT_EQ(CommandStatusTip(ID_ZOOM_IN), "Zoom in mobile screen.");
    // A prompt with only a status part gives an empty tool tip, not a copy of the status tip.
    EXPECT_TRUE(CommandToolTip(ID_ZOOM_IN).isEmpty());
    EXPECT_EQ(CommandToolTip(ID_START_ANIMATION_RECORD),
              " Start animation record. Every Quick Capture will be recorded.");
}

TEST(StringTable, MenuItemsCarryTheirAcceleratorText) {
    EXPECT_STREQ(MenuText(ID_FULL_SCREEN), "&Full Screen\tAlt+Enter");
    EXPECT_STREQ(MenuText(ID_COPY_TO_CLIPBOARD), "Copy To Cli&pboard\tCtrl+C");
    // An item without a shortcut has no tab in its text.
    EXPECT_STREQ(MenuText(ID_ROTATE_CCW), "Rotate CC&W");
    EXPECT_STREQ(MenuText(ID_APP_ABOUT), "&About Vistrel");
}

}  // namespace
