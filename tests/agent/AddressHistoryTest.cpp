// The address history file VISTREL.DAT, with real files in temporary folders.
#include <gtest/gtest.h>

#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "agent/AddressHistory.h"
#include "tests/support/TempFolder.h"

using test_support::ReadWholeFile;
using test_support::TempFolder;
using test_support::WriteWholeFile;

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
    ASSERT_TRUE(WriteWholeFile(path, GetParam().file));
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
    EXPECT_EQ(ReadWholeFile(path), "192.168.0.5\n");
    struct stat info {};
    EXPECT_NE(::stat((path + ".new").c_str(), &info), 0) << "no new file is left behind";
}

TEST(AddressHistoryTest, AddingAListedAddressLeavesTheFileUnchanged) {
    TempFolder folder;
    const std::string path = folder.File("VISTREL.DAT");
    const std::string content = "10.0.0.1\n10.0.0.2\n10.0.0.3\n";
    ASSERT_TRUE(WriteWholeFile(path, content));
    CAddressHistory history;
    history.Load(path);
    history.Add("10.0.0.1");
    ASSERT_TRUE(history.Save(path));
    EXPECT_EQ(ReadWholeFile(path), content);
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
    ASSERT_TRUE(WriteWholeFile(path, "old\n"));
    CAddressHistory history;
    history.Add("10.0.0.7");
    history.Add("");
    history.Add("192.168.1.10");
    ASSERT_TRUE(history.Save(path));
    EXPECT_EQ(ReadWholeFile(path), "10.0.0.7\n\n192.168.1.10\n");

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
    ASSERT_TRUE(WriteWholeFile(path, "10.0.0.1\n10.0.0.2\n"));
    ASSERT_EQ(::mkdir((path + ".new").c_str(), 0700), 0);
    CAddressHistory history;
    history.Load(path);
    history.Add("10.0.0.3");
    EXPECT_FALSE(history.Save(path));
    EXPECT_EQ(ReadWholeFile(path), "10.0.0.1\n10.0.0.2\n");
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

// The lines "<first>" .. "<first + count - 1>", each with a line feed.
std::string NumberedLines(std::size_t first, std::size_t count) {
    std::string content;
    for (std::size_t i = first; i < first + count; ++i) {
        content += std::to_string(i) + "\n";
    }
    return content;
}

std::vector<std::string> NumberedEntries(std::size_t first, std::size_t count) {
    std::vector<std::string> entries;
    for (std::size_t i = first; i < first + count; ++i) {
        entries.push_back(std::to_string(i));
    }
    return entries;
}

// The newest entries are the last lines: a load keeps those, in file order,
// and says whether any were left out; the next save writes what was kept.
TEST(AddressHistoryTest, LoadKeepsTheNewestEntries) {
    const struct {
        std::size_t lines;
        bool whole;
    } cases[] = {{0, true}, {1, true}, {64, true}, {65, false}, {71, false}, {1000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        TempFolder folder;
        const std::string path = folder.File("VISTREL.DAT");
        ASSERT_TRUE(WriteWholeFile(path, NumberedLines(1, c.lines)));
        CAddressHistory history;
        EXPECT_EQ(history.Load(path), c.whole);
        const std::size_t kept = std::min<std::size_t>(c.lines, kMaxHistoryEntries);
        EXPECT_EQ(Entries(history), NumberedEntries(c.lines - kept + 1, kept));
        ASSERT_TRUE(history.Save(path));
        EXPECT_EQ(ReadWholeFile(path), NumberedLines(c.lines - kept + 1, kept));
    }
}

// A new address past the bound pushes the oldest entry out.
TEST(AddressHistoryTest, AddPastTheBoundDropsTheOldest) {
    CAddressHistory history;
    for (std::size_t i = 1; i <= 70; ++i) {
        history.Add(std::to_string(i));
    }
    EXPECT_EQ(Entries(history), NumberedEntries(7, 64));
    history.Add("70");  // listed already: nothing changes
    EXPECT_EQ(Entries(history), NumberedEntries(7, 64));
}

// A file far past the bounds (4 MiB): the load looks at its end only, keeps
// the newest entries and says that older ones were left out. A line that
// begins before the part looked at is not taken.
TEST(AddressHistoryTest, LargeFileIsReadFromItsEnd) {
    TempFolder folder;
    const std::string path = folder.File("VISTREL.DAT");
    const std::size_t lines = 500000;
    ASSERT_TRUE(WriteWholeFile(
        path, std::string(kMaxScannedBytes * 3, 'x') + "\n" + NumberedLines(1000000, lines)));
    CAddressHistory history;
    EXPECT_FALSE(history.Load(path));
    EXPECT_EQ(Entries(history), NumberedEntries(1000000 + lines - 64, 64));

    // Ending in one long line: nothing of it is a whole line, so nothing is kept.
    ASSERT_TRUE(WriteWholeFile(path, "1.2.3.4\n" + std::string(kMaxScannedBytes * 2, 'x')));
    EXPECT_FALSE(history.Load(path));
    EXPECT_EQ(history.GetCount(), 0);
}

// A stream that cannot seek is looked at from its beginning, up to the byte
// bound: the newest entries among those.
TEST(AddressHistoryTest, StreamIsReadUpToTheByteBound) {
    std::string content = NumberedLines(1000000, 100000);  // 8 bytes a line
    FILE* stream = ::fmemopen(content.data(), content.size(), "r");
    ASSERT_NE(stream, nullptr);
    CAddressHistory history;
    EXPECT_FALSE(history.Load(stream));
    EXPECT_LE(std::ftell(stream), kMaxScannedBytes);
    std::fclose(stream);
    const std::size_t read = static_cast<std::size_t>(kMaxScannedBytes) / 8;
    EXPECT_EQ(Entries(history), NumberedEntries(1000000 + read - 64, 64));
}

}  // namespace
