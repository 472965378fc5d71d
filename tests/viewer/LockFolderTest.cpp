// The lock folder is one of the user's alone: the runtime folder when it is
// that, else a 0700 folder in the user's cache; a folder that others may
// enter, or that another user owns, is never used.
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "viewer/LockFolder.h"

namespace {

struct FolderCase {
    const char* name;
    bool overrideSet;      // VISTREL_LOCK_DIR names <temp>/override
    unsigned runtimeMode;  // <temp>/runtime with this mode; 0: XDG_RUNTIME_DIR unset
    bool runtimeForeign;   // ... owned by another user (needs root)
    const char* expected;  // below <temp>; "": refused
};

class LockFolderTest : public ::testing::TestWithParam<FolderCase> {};

TEST_P(LockFolderTest, ChoosesAFolderOfTheUsersAlone) {
    const FolderCase c = GetParam();
    if (c.runtimeForeign && ::geteuid() != 0) {
        GTEST_SKIP() << "another user's folder needs root to make";
    }
    QTemporaryDir temp;
    const std::string base = temp.path().toStdString();
    const std::string lockDir = base + "/override";
    const std::string runtime = base + "/runtime";
    const std::string home = base + "/home";
    ASSERT_EQ(::mkdir(home.c_str(), 0755), 0);
    if (c.overrideSet) {
        ASSERT_EQ(::mkdir(lockDir.c_str(), 0700), 0);
    }
    if (c.runtimeMode != 0) {
        ASSERT_EQ(::mkdir(runtime.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(runtime.c_str(), c.runtimeMode), 0);
        if (c.runtimeForeign) {
            ASSERT_EQ(::chown(runtime.c_str(), 65534, 65534), 0);
        }
    }
    const LockFolderChoice choice =
        ChooseLockFolder(c.overrideSet ? lockDir.c_str() : nullptr,
                         c.runtimeMode != 0 ? runtime.c_str() : nullptr, nullptr, home.c_str());
    if (c.expected[0] == '\0') {
        EXPECT_TRUE(choice.folder.empty()) << choice.folder;
        EXPECT_FALSE(choice.why.empty());
        return;
    }
    EXPECT_EQ(choice.folder, base + c.expected) << choice.why;
    EXPECT_TRUE(IsPrivateFolder(choice.folder));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LockFolderTest,
    ::testing::Values(
        FolderCase{"Override", true, 0, false, "/override"},
        FolderCase{"RuntimeFolder", false, 0700, false, "/runtime"},
        FolderCase{"NoRuntimeFolder", false, 0, false, "/home/.cache/vistrel"},
        FolderCase{"RuntimeFolderOpenToOthers", false, 0777, false, "/home/.cache/vistrel"},
        FolderCase{"RuntimeFolderOfAnotherUser", false, 0700, true, "/home/.cache/vistrel"}),
    [](const ::testing::TestParamInfo<FolderCase>& info) { return info.param.name; });

TEST(LockFolder, AnOverrideOrCacheFolderOthersMayEnterIsRefused) {
    QTemporaryDir temp;
    const std::string open = temp.path().toStdString() + "/open";
    ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
    ASSERT_EQ(::chmod(open.c_str(), 0755), 0);
    EXPECT_TRUE(ChooseLockFolder(open.c_str(), nullptr, nullptr, nullptr).folder.empty());
    const std::string cache = temp.path().toStdString() + "/cache";
    ASSERT_EQ(::mkdir(cache.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((cache + "/vistrel").c_str(), 0777), 0);
    ASSERT_EQ(::chmod((cache + "/vistrel").c_str(), 0777), 0);
    EXPECT_TRUE(ChooseLockFolder(nullptr, nullptr, cache.c_str(), nullptr).folder.empty());
    // A link in the folder's place is no folder.
    const std::string link = temp.path().toStdString() + "/link";
    ASSERT_EQ(::symlink(temp.path().toStdString().c_str(), link.c_str()), 0);
    EXPECT_FALSE(IsPrivateFolder(link));
}

}  // namespace
