// The address history file VISTREL.DAT, with real files in temporary folders.
#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "TestFiles.h"
#include "agent/AddressHistory.h"

using agent_test::ReadFile;
using agent_test::TempFolder;
using agent_test::WriteFile;

namespace {

std::vector<std::string> Entries(const CAddressHistory& history) {
    std::vector<std::string> entries;
    for (int i = 0; i < history.GetCount(); ++i) {
        entries.emplace_back(history.GetEntry(i));
    }
    return entries;
}

struct LoadCase {
    const char* name;
    std::string file;
    std::vector<std::string> entries;
};

class AddressHistoryLoadTest : public ::testing::TestWithParam<LoadCase> {};

TEST_P(AddressHistoryLoadTest, ReadsTheLinesAsEntries) {
    TempFolder folder;
    const std::string path = folder.File("VISTREL.DAT");
    ASSERT_TRUE(WriteFile(path, GetParam().file));
    CAddressHistory history;
    history.Load(path);
    EXPECT_EQ(Entries(history), GetParam().entries);
}

const std::string k300(300, '7');

INSTANTIATE_TEST_SUITE_P(
    Files, AddressHistoryLoadTest,
    ::testing::Values(
        LoadCase{
            "ThreeLines", "10.0.0.1\n10.0.0.2\n10.0.0.3\n", {"10.0.0.1", "10.0.0.2", "10.0.0.3"}},
        LoadCase{"EmptyLineKept", "10.0.0.1\n\n10.0.0.3\n", {"10.0.0.1", "", "10.0.0.3"}},
        LoadCase{"CarriageReturnStripped", "10.0.0.1\r\n10.0.0.2\r\n", {"10.0.0.1", "10.0.0.2"}},
        LoadCase{"LastLineWithoutLineFeed", "10.0.0.1\n10.0.0.2", {"10.0.0.1", "10.0.0.2"}},
        LoadCase{"LongLineSplitAt255",
                 k300 + "\n1.2.3.4\n",
                 {std::string(255, '7'), std::string(45, '7'), "1.2.3.4"}},
        // 255 characters fill the buffer; its line feed is read as a line of
        // its own.
        LoadCase{
            "LineOfExactly255", std::string(255, 'a') + "\nb\n", {std::string(255, 'a'), "", "b"}},
        LoadCase{"EntryEndsAtNul", std::string("ab\0cd\nef\n", 9), {"ab", "ef"}},
        LoadCase{"InnerCarriageReturnKept", "a\rb\n", {"a\rb"}}, LoadCase{"EmptyFile", "", {}}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return info.param.name; });

TEST(AddressHistoryTest, FirstUseStartsEmptyAndSavesTheAddress) {
    TempFolder folder;
    const std::string path = folder.File("VISTREL.DAT");
    CAddressHistory history;
    history.Load(path);
    EXPECT_EQ(history.GetCount(), 0);
    EXPECT_EQ(history.GetEntry(0), nullptr);

    history.Add("192.168.0.5");
    ASSERT_TRUE(history.Save(path));
    EXPECT_EQ(ReadFile(path), "192.168.0.5\n");
    struct stat info {};
    EXPECT_NE(::stat((path + ".new").c_str(), &info), 0) << "no new file is left behind";
}

TEST(AddressHistoryTest, AddingAListedAddressLeavesTheFileUnchanged) {
    TempFolder folder;
    const std::string path = folder.File("VISTREL.DAT");
    const std::string content = "10.0.0.1\n10.0.0.2\n10.0.0.3\n";
    ASSERT_TRUE(WriteFile(path, content));
    CAddressHistory history;
    history.Load(path);
    history.Add("10.0.0.1");
    ASSERT_TRUE(history.Save(path));
    EXPECT_EQ(ReadFile(path), content);
}

TEST(AddressHistoryTest, AddIsExactAndAppends) {
    CAddressHistory history;
    history.Add("viewer");
    history.Add("Viewer");
    history.Add("viewer");
    history.Add("");
    EXPECT_EQ(Entries(history), (std::vector<std::string>{"viewer", "Viewer", ""}));
    EXPECT_EQ(history.GetEntry(-1), nullptr);
    EXPECT_EQ(history.GetEntry(3), nullptr);
}

TEST(AddressHistoryTest, SaveWritesEveryEntryAndLoadReadsItBack) {
    TempFolder folder;
    const std::string path = folder.File("VISTREL.DAT");
    ASSERT_TRUE(WriteFile(path, "old\n"));
    CAddressHistory history;
    history.Add("10.0.0.7");
    history.Add("");
    history.Add("192.168.1.10");
    ASSERT_TRUE(history.Save(path));
    EXPECT_EQ(ReadFile(path), "10.0.0.7\n\n192.168.1.10\n");

    CAddressHistory reloaded;
    reloaded.Add("replaced by the load");
    reloaded.Load(path);
    EXPECT_EQ(Entries(reloaded), Entries(history));
}

// The new file cannot be made (its name is taken by a folder): Save fails and
// the old history stays as it was.
TEST(AddressHistoryTest, FailedSaveKeepsTheOldFile) {
    TempFolder folder;
    const std::string path = folder.File("VISTREL.DAT");
    ASSERT_TRUE(WriteFile(path, "10.0.0.1\n10.0.0.2\n"));
    ASSERT_EQ(::mkdir((path + ".new").c_str(), 0700), 0);
    CAddressHistory history;
    history.Load(path);
    history.Add("10.0.0.3");
    EXPECT_FALSE(history.Save(path));
    EXPECT_EQ(ReadFile(path), "10.0.0.1\n10.0.0.2\n");
}

TEST(AddressHistoryTest, SaveIntoAMissingFolderFails) {
    TempFolder folder;
    CAddressHistory history;
    history.Add("10.0.0.1");
    EXPECT_FALSE(history.Save(folder.File("missing/VISTREL.DAT")));
}

// Nothing but the entries' line feeds separates them: a device that writes a
// history from the entries of another reads it back identically.
TEST(AddressHistoryTest, LoadFromStreamMatchesLoadFromFile) {
    const std::string content = "a\r\n\nb";
    FILE* stream = ::fmemopen(const_cast<char*>(content.data()), content.size(), "r");
    ASSERT_NE(stream, nullptr);
    CAddressHistory history;
    history.Load(stream);
    std::fclose(stream);
    EXPECT_EQ(Entries(history), (std::vector<std::string>{"a", "", "b"}));

    history.Load(static_cast<FILE*>(nullptr));
    EXPECT_EQ(history.GetCount(), 0);
}

TEST(AddressHistoryTest, MissingFileEmptiesTheHistory) {
    TempFolder folder;
    CAddressHistory history;
    history.Add("10.0.0.1");
    history.Load(folder.File("VISTREL.DAT"));
    EXPECT_EQ(history.GetCount(), 0);
}

// Lines of one character and a line feed each.
std::string OneCharacterLines(std::size_t count) {
    std::string content;
    content.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        content += "7\n";
    }
    return content;
}

// A 4 MiB file: the load takes the bounded number of entries, reads no more
// of the file than the bound and says that the rest was ignored.
TEST(AddressHistoryTest, LargeFileIsReadOnlyUpToTheBounds) {
    TempFolder folder;
    const std::string path = folder.File("VISTREL.DAT");
    ASSERT_TRUE(WriteFile(path, OneCharacterLines(2u * 1024u * 1024u)));
    CAddressHistory history;
    std::FILE* file = std::fopen(path.c_str(), "r");
    ASSERT_NE(file, nullptr);
    EXPECT_FALSE(history.Load(file));
    EXPECT_LE(std::ftell(file), kMaxLoadedBytes);
    std::fclose(file);
    EXPECT_EQ(history.GetCount(), kMaxLoadedEntries);
    EXPECT_STREQ(history.GetEntry(kMaxLoadedEntries - 1), "7");

    EXPECT_FALSE(history.Load(path));
    EXPECT_EQ(history.GetCount(), kMaxLoadedEntries);
}

TEST(AddressHistoryTest, FileWithinTheBoundsIsReadWhole) {
    const struct {
        std::size_t lines;
        bool whole;
    } cases[] = {{0, true},
                 {static_cast<std::size_t>(kMaxLoadedEntries), true},
                 {static_cast<std::size_t>(kMaxLoadedEntries) + 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        TempFolder folder;
        const std::string path = folder.File("VISTREL.DAT");
        ASSERT_TRUE(WriteFile(path, OneCharacterLines(c.lines)));
        CAddressHistory history;
        EXPECT_EQ(history.Load(path), c.whole);
        EXPECT_EQ(history.GetCount(),
                  static_cast<int>(std::min<std::size_t>(c.lines, kMaxLoadedEntries)));
    }
}

}  // namespace
