// The connection dialog's dotted test, the address length rules, the launch
// switch.
#include <gtest/gtest.h>

#include <string>

#include "agent/AddressText.h"
#include "agent/LaunchSwitch.h"
#include "agent/LooseDottedAddress.h"

namespace {

// Each row pairs an input with its expected verdict. The text is also what a failing check prints,
// as the struct itself has no printer of its own.
struct DottedCase {
    const char* text;
    bool dotted;
};

class DottedAddressTest : public ::testing::TestWithParam<DottedCase> {};

TEST_P(DottedAddressTest, Classifies) {
    EXPECT_EQ(IsDottedAddress(GetParam().text), GetParam().dotted) << GetParam().text;
}

// No name generator is given, so gtest numbers these rows by position; inserting one in the middle
// renames every later test.
INSTANTIATE_TEST_SUITE_P(
    Table, DottedAddressTest,
    ::testing::Values(DottedCase{"192.168.0.5", true}, DottedCase{"10.0.0.7", true},
                      // Values above 255 and empty parts pass here and fail in the run.
                      DottedCase{"999.1.1.1", true}, DottedCase{"...", true},
                      DottedCase{"1..2.3", true}, DottedCase{"0001.2.3.4", true},
                      // Two or four full stops: a host name.
                      DottedCase{"1.2.3", false}, DottedCase{"1.2.3.4.5", false},
                      DottedCase{"", false}, DottedCase{"1.2.3.a", false},
                      DottedCase{"viewer.local", false}, DottedCase{" 1.2.3.4", false},
                      DottedCase{"1.2.3.4 ", false}, DottedCase{"1,2.3.4", false},
                      DottedCase{"-1.2.3.4", false}));

// The rows above run under the suite name Table/DottedAddressTest, so this plain test forms a
// separate suite, and a filter on DottedAddressTest.* selects only this one.
TEST(DottedAddressTest, NullIsNotDotted) {
    EXPECT_FALSE(IsDottedAddress(nullptr));
}

TEST(AddressTextTest, RunParametersHoldNineteenCharacters) {
    EXPECT_TRUE(FitsSessionAddress(u""));
    EXPECT_TRUE(FitsSessionAddress(u"255.255.255.255"));
    EXPECT_TRUE(FitsSessionAddress(std::u16string(19, u'1')));
    EXPECT_FALSE(FitsSessionAddress(std::u16string(20, u'1')));
    EXPECT_FALSE(FitsSessionAddress(std::u16string(31, u'1')));
    // The explicit length 6 keeps the inner NUL in the string. Six characters are well under the
    // limit of 19, so the refusal comes from the NUL alone; built without the length, the string
    // would be just "1.2" and fit.
    EXPECT_FALSE(FitsSessionAddress(std::u16string(u"1.2\0.3", 6)));
}

TEST(AddressTextTest, FillTerminatesOrRefusesUnchanged) {
    SessionParams params;
    // The longest accepted address goes in first, so that the shorter one below has old characters
    // to overwrite.
    ASSERT_TRUE(FillSessionAddress(std::u16string(19, u'9'), &params));
    EXPECT_EQ(std::u16string(params.szAddress), std::u16string(19, u'9'));
    EXPECT_EQ(params.szAddress[19], u'\0');

    ASSERT_TRUE(FillSessionAddress(u"10.0.0.1", &params));
    EXPECT_EQ(std::u16string(params.szAddress), u"10.0.0.1");
    for (std::size_t i = 8; i < kSessionAddressChars; ++i) {
        EXPECT_EQ(params.szAddress[i], u'\0') << i;
    }

    EXPECT_FALSE(FillSessionAddress(std::u16string(20, u'8'), &params));
    EXPECT_EQ(std::u16string(params.szAddress), u"10.0.0.1");
    EXPECT_FALSE(FillSessionAddress(u"1.2.3.4", nullptr));
}

// The second argument bounds the characters read, the third is the output size with its
// terminator: 20 characters need 21, a size of 8 leaves room for 7, and 0 gives an empty string. A
// NUL ends the text before either bound.
TEST(AddressTextTest, NarrowFormIsBoundedAndAscii) {
    EXPECT_EQ(NarrowAddress(u"10.0.0.1", 20, 21), "10.0.0.1");
    const std::u16string full(20, u'5');
    EXPECT_EQ(NarrowAddress(full.c_str(), 20, 21), std::string(20, '5'));
    EXPECT_EQ(NarrowAddress(full.c_str(), 20, 8), std::string(7, '5'));
    EXPECT_EQ(NarrowAddress(u"h\u00f6st", 20, 21), "h?st");
    EXPECT_EQ(NarrowAddress(std::u16string(u"ab\0cd", 5).c_str(), 5, 21), "ab");
    EXPECT_EQ(NarrowAddress(nullptr, 20, 21), "");
    EXPECT_EQ(NarrowAddress(u"abc", 20, 0), "");
}

struct SwitchCase {
    const char* commandLine;
    bool launched;
};

class LaunchSwitchTest : public ::testing::TestWithParam<SwitchCase> {};

// The match is case-sensitive and ignores word borders, so the switch counts even with letters
// directly around it.
TEST_P(LaunchSwitchTest, FindsTheExactSwitchAnywhere) {
    EXPECT_EQ(HasLaunchSwitch(GetParam().commandLine), GetParam().launched)
        << GetParam().commandLine;
}

INSTANTIATE_TEST_SUITE_P(Table, LaunchSwitchTest,
                         ::testing::Values(SwitchCase{"/LAUNCHBYPC", true},
                                           SwitchCase{"-x /LAUNCHBYPC -y", true},
                                           SwitchCase{"x/LAUNCHBYPCy", true},
                                           SwitchCase{"/launchbypc", false},
                                           SwitchCase{"/LAUNCHBYP", false}, SwitchCase{"", false}));

TEST(LaunchSwitchTest, CommandLineLeavesOutTheProgramName) {
    // The program name is itself the switch here, so a join that wrongly included it would be
    // detected as a launch. "b c" is joined without quotes, which loses the border between
    // arguments.
    const char* argv[] = {"/LAUNCHBYPC", "a", "b c"};
    EXPECT_EQ(JoinCommandLine(3, argv), "a b c");
    EXPECT_FALSE(HasLaunchSwitch(JoinCommandLine(1, argv)));
    EXPECT_EQ(JoinCommandLine(0, nullptr), "");
}

TEST(LaunchSwitchTest, TheLinkTokensDigitsLeaveTheVisibleCommandLine) {
    std::string first = "/LAUNCHBYPC /LINKTOKEN:00112233445566778899aabbccddeeff";
    std::string second = "-x";
    // The strings are passed through data() because the digits are overwritten in place, each by
    // an x, so the argument keeps its length. The null first entry must be tolerated.
    char* argv[] = {nullptr, first.data(), second.data()};
    ScrubLinkToken(3, argv);
    EXPECT_EQ(first, "/LAUNCHBYPC /LINKTOKEN:" + std::string(32, 'x'));
    EXPECT_EQ(second, "-x");
}

}  // namespace
