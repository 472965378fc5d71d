/*
 * Checks that a name's last four characters, in upper or lower case, choose its type number: .bmp
 * gives 1, .gif 2, .jpg 3, and the other endings tested here give 0. A bare ".GIF" also gives 0,
 * so something must precede the extension.
 */
#include "viewer/imaging/ImageTypeFromName.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct NameCase {
    const char* name;
    int type;
};

std::ostream& operator<<(std::ostream& out, const NameCase& c) {
    return out << '"' << c.name << "\" " << c.type;
}

class ImageTypeFromNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(ImageTypeFromNameTest, GivesTheTypeOfTheExtension) {
    EXPECT_EQ(ImageTypeFromName(GetParam().name), GetParam().type) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Names, ImageTypeFromNameTest,
    ::testing::Values(NameCase{"a.gif", 2}, NameCase{"x.Jpg", 3}, NameCase{"a.bmp ", 0},
                      NameCase{".GIF", 0}, NameCase{"image.jpeg", 0}, NameCase{"a.BMP", 1},
                      NameCase{"/tmp/2005-03-07-14-05-09-42.JPG", 3}, NameCase{"shot.GiF", 2},
                      NameCase{"", 0}, NameCase{"abcd", 0}, NameCase{"a.png", 0},
                      NameCase{"noextension", 0}, NameCase{"folder.bmp/file", 0}));

// The explicit length 16 (11 + 1 + 4) keeps the zero byte inside the string; code that stopped
// there would see .gif and return 2.
TEST(ImageTypeFromName, LooksOnlyAtTheLastFourCharacters) {
    const std::string name = std::string("archive.gif\0.bmp", 16);
    EXPECT_EQ(ImageTypeFromName(name), 1);
}

}  // namespace
