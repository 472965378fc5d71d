// The names files sent to a device get there: which are refused, and how a
// name that exists is numbered.
#include "viewer/deploy/DeviceFileName.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the naming rules as plain function calls, without a device. IsAcceptableDeviceName
// decides whether a name may be used at all; SplitDeviceName and NumberedDeviceName together build
// the alternatives for a name that is taken.
TEST(DeviceFileName, ANameThatLeavesTheFolderIsRefused) {
    // The explicit length keeps the NUL and the b; without it the string would end after the a.
    const std::string nul("a\0b", 3);
    for (const std::string& name :
         {std::string(), std::string("."), std::string(".."), std::string("../x"),
          std::string("/etc/passwd"), std::string("a/b"), std::string("x/"), nul,
          std::string(256, 'n')}) {
        EXPECT_FALSE(IsAcceptableDeviceName(name)) << name;
    }
    // A name of 255 bytes passes while 256 are refused, and shell characters, line breaks and
    // backslashes are allowed.
    for (const std::string& name : {std::string("..."), std::string("..x"), std::string(".x"),
                                    std::string("a b"), std::string("$(x)"), std::string("a\nb"),
                                    std::string(255, 'n'), std::string("back\\slash")}) {
        EXPECT_TRUE(IsAcceptableDeviceName(name)) << name;
    }
}

// A leading dot starts no extension, so .profile is numbered at its end. Number 0 returns the name
// unchanged.
TEST(DeviceFileName, ANumberGoesBeforeTheLastExtension) {
    const struct {
        const char* name;
        const char* first;
        const char* second;
    } cases[] = {
        {"report.pdf", "report (1).pdf", "report (2).pdf"},
        {"archive.tar.gz", "archive.tar (1).gz", "archive.tar (2).gz"},
        {"README", "README (1)", "README (2)"},
        {".profile", ".profile (1)", ".profile (2)"},
        {"name.", "name (1).", "name (2)."},
        {"a b.c d", "a b (1).c d", "a b (2).c d"},
    };
    for (const auto& c : cases) {
        const DeviceNameParts parts = SplitDeviceName(c.name);
        EXPECT_EQ(NumberedDeviceName(parts, 0), c.name);
        EXPECT_EQ(NumberedDeviceName(parts, 1), c.first);
        EXPECT_EQ(NumberedDeviceName(parts, 2), c.second);
    }
}

}  // namespace
