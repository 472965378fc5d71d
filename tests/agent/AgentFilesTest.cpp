// Where the agent keeps its address history, and the one move from the place
// of earlier versions (~/VISTREL.DAT) to the user's state folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "agent/AgentFiles.h"
#include "core/EnvironmentNames.h"
#include "tests/support/TempFolder.h"

namespace {

using test_support::TempFolder;

// Sets (or, for null, unsets) one variable while it lives.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            m_old = old;
        }
        value ? ::setenv(name, value, 1) : ::unsetenv(name);
    }
    ~ScopedVariable() { m_old ? ::setenv(m_name, m_old->c_str(), 1) : ::unsetenv(m_name); }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

std::optional<std::string> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Lines as a file of any origin may hold them: CR LF, an empty line, a long
// line, a byte that is no text, no line feed at the end.
const std::string kFormerHistory = "10.0.0.1\n10.0.0.2\r\n\n" + std::string(300, '7') +
                                   "\n\xff\x01"
                                   "192.168.0.5";
const std::string kNewHistory = "10.9.9.9\n";

TEST(AgentFilesTest, HistoryLivesInTheDeviceRootOrAmongTheUsersStateFiles) {
    TempFolder root;
    TempFolder home;
    ScopedVariable homeVariable("HOME", home.Path().c_str());
    {
        ScopedVariable device(kDeviceRootVariable, root.Path().c_str());
        ScopedVariable state("XDG_STATE_HOME", "/elsewhere");
        EXPECT_EQ(DeviceRootFolder(), root.Path());
        EXPECT_EQ(AddressHistoryPath(), root.Path() + "/VISTREL.DAT");
        EXPECT_EQ(FormerAddressHistoryPath(), "");
    }
    {
        ScopedVariable device(kDeviceRootVariable, (root.Path() + "/").c_str());
        EXPECT_EQ(AddressHistoryPath(), root.Path() + "/VISTREL.DAT");
    }
    for (const char* unnamed : {static_cast<const char*>(nullptr), ""}) {
        ScopedVariable device(kDeviceRootVariable, unnamed);
        EXPECT_EQ(DeviceRootFolder(), home.Path());
        EXPECT_EQ(FormerAddressHistoryPath(), home.Path() + "/VISTREL.DAT");
        {
            ScopedVariable state("XDG_STATE_HOME", nullptr);
            EXPECT_EQ(AddressHistoryPath(), home.Path() + "/.local/state/vistrel/VISTREL.DAT");
        }
        {
            ScopedVariable state("XDG_STATE_HOME", "relative/state");
            EXPECT_EQ(AddressHistoryPath(), home.Path() + "/.local/state/vistrel/VISTREL.DAT");
        }
        {
            ScopedVariable state("XDG_STATE_HOME", (root.Path() + "/state").c_str());
            EXPECT_EQ(AddressHistoryPath(), root.Path() + "/state/vistrel/VISTREL.DAT");
        }
    }
}

struct MoveCase {
    const char* name;
    bool former;   // a file at the former place
    bool current;  // a file at the new place
    HistoryMove result;
    const char* afterwards;  // "former", "new" or null: what the new place holds
    bool formerStays;
};

class HistoryMoveTest : public ::testing::TestWithParam<MoveCase> {};

TEST_P(HistoryMoveTest, MovesOnceAndLosesNothing) {
    const MoveCase& c = GetParam();
    TempFolder home;
    const std::string from = home.File("VISTREL.DAT");
    // Folders that do not exist yet: the move makes them.
    const std::string to = home.Path() + "/.local/state/vistrel/VISTREL.DAT";
    if (c.former) {
        WriteBytes(from, kFormerHistory);
    }
    if (c.current) {
        home.Folder(".local/state/vistrel");
        WriteBytes(to, kNewHistory);
    }
    EXPECT_EQ(MoveAddressHistory(from, to), c.result);
    const std::optional<std::string> now = ReadBytes(to);
    if (c.afterwards == nullptr) {
        EXPECT_FALSE(now.has_value());
    } else {
        ASSERT_TRUE(now.has_value());
        EXPECT_EQ(*now, std::string(c.afterwards) == "former" ? kFormerHistory : kNewHistory);
    }
    EXPECT_EQ(ReadBytes(from).has_value(), c.formerStays);
    if (c.formerStays) {
        EXPECT_EQ(*ReadBytes(from), kFormerHistory);
    }
    // Once moved, a second start finds nothing to move.
    if (c.result == HistoryMove::kMoved) {
        EXPECT_EQ(MoveAddressHistory(from, to), HistoryMove::kNothing);
        struct stat info {};
        ASSERT_EQ(::stat((home.Path() + "/.local/state/vistrel").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Places, HistoryMoveTest,
    ::testing::Values(MoveCase{"FormerOnly", true, false, HistoryMove::kMoved, "former", false},
                      MoveCase{"NewOnly", false, true, HistoryMove::kNothing, "new", false},
                      // The new file was written by this version: it stays, and the former
                      // one is not thrown away.
                      MoveCase{"Both", true, true, HistoryMove::kKeptNewer, "new", true},
                      MoveCase{"Neither", false, false, HistoryMove::kNothing, nullptr, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The state folder on another file system than the home: the file is copied
// whole and only then removed from the home.
TEST(AgentFilesTest, MovesAcrossFileSystemsByCopying) {
    TempFolder home;
    const std::string shm = "/dev/shm";
    struct stat a {};
    struct stat b {};
    if (::stat(home.Path().c_str(), &a) != 0 || ::stat(shm.c_str(), &b) != 0 ||
        a.st_dev == b.st_dev) {
        GTEST_SKIP() << "no second file system (/dev/shm) beside the temporary folder";
    }
    TempFolder other("vistrel-shm");  // only for a unique name
    const std::string to =
        shm + "/" + other.Path().substr(other.Path().rfind('/') + 1) + "/state/vistrel/VISTREL.DAT";
    const std::string from = home.File("VISTREL.DAT");
    WriteBytes(from, kFormerHistory);
    EXPECT_EQ(MoveAddressHistory(from, to), HistoryMove::kMoved);
    EXPECT_EQ(ReadBytes(to), kFormerHistory);
    EXPECT_FALSE(ReadBytes(from).has_value());
    const std::string top = to.substr(0, to.find("/state/"));
    std::remove(to.c_str());
    ::rmdir((top + "/state/vistrel").c_str());
    ::rmdir((top + "/state").c_str());
    ::rmdir(top.c_str());
}

// What the agent does at start: the former file moves to the state folder,
// and on a device the history stays in the device root, untouched.
TEST(AgentFilesTest, PrepareMovesTheFormerHistoryOnceAndOnlyOnADesktop) {
    TempFolder home;
    ScopedVariable homeVariable("HOME", home.Path().c_str());
    ScopedVariable state("XDG_STATE_HOME", nullptr);
    WriteBytes(home.File("VISTREL.DAT"), kFormerHistory);
    {
        ScopedVariable device(kDeviceRootVariable, home.Path().c_str());
        EXPECT_EQ(PrepareAddressHistory(), home.File("VISTREL.DAT"));
        EXPECT_EQ(ReadBytes(home.File("VISTREL.DAT")), kFormerHistory);
    }
    ScopedVariable device(kDeviceRootVariable, nullptr);
    const std::string path = PrepareAddressHistory();
    EXPECT_EQ(path, home.Path() + "/.local/state/vistrel/VISTREL.DAT");
    EXPECT_EQ(ReadBytes(path), kFormerHistory);
    EXPECT_FALSE(ReadBytes(home.File("VISTREL.DAT")).has_value());
    // Without a former file the folder is made all the same, so the first
    // save finds it.
    TempFolder fresh;
    ScopedVariable freshHome("HOME", fresh.Path().c_str());
    const std::string freshPath = PrepareAddressHistory();
    EXPECT_EQ(freshPath, fresh.Path() + "/.local/state/vistrel/VISTREL.DAT");
    struct stat info {};
    EXPECT_EQ(::stat(freshPath.substr(0, freshPath.rfind('/')).c_str(), &info), 0);
}

}  // namespace
