// Files sent to a device on this computer (the emulated handheld): the same
// script, run here on a folder of the device's root, with the same rules as
// over SSH: the bytes arrive, a name that exists is numbered, a name that
// leaves the folder is refused, the folder is made when missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/handheld/TestSupport.h"
#include "viewer/deploy/DeviceFileSend.h"

namespace {

std::vector<FileSendResult> SendAll(CDeviceFileSend& sender,
                                    const std::vector<FileSendItem>& items) {
    EXPECT_TRUE(sender.Send(items));
    std::vector<FileSendResult> results;
    EXPECT_TRUE(WaitUntil(
        [&] {
            for (FileSendResult& result : sender.TakeResults()) {
                results.push_back(std::move(result));
            }
            return !sender.IsRunning() && results.size() >= items.size();
        },
        30000));
    return results;
}

TEST(DeviceFileSendLocal, TheHandheldsFolderGetsTheFilesByTheSameRules) {
    TempFolder root;
    TempFolder here;
    const std::string folder = root.Path() + "/Downloads";
    std::string big(3u << 20, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<char>(i * 131 % 251);
    }
    ASSERT_TRUE(WriteFile(here.Path() + "/big.bin", big));
    ASSERT_TRUE(WriteFile(here.Path() + "/note.txt", "note"));
    FileSendTarget target;
    target.local = true;
    target.folder = folder;
    CDeviceFileSend sender(target);
    const std::vector<FileSendResult> results =
        SendAll(sender, {{here.Path() + "/big.bin", "big.bin"},
                         {here.Path() + "/note.txt", "it's $(note).txt"},
                         {here.Path() + "/note.txt", "it's $(note).txt"},
                         {here.Path() + "/note.txt", "../note.txt"}});
    ASSERT_EQ(results.size(), 4u);
    EXPECT_EQ(results[0].outcome, FileSendOutcome::kSent) << results[0].detail;
    EXPECT_EQ(results[1].outcome, FileSendOutcome::kSent) << results[1].detail;
    EXPECT_EQ(results[2].outcome, FileSendOutcome::kSent) << results[2].detail;
    EXPECT_EQ(results[2].deviceName, "it's $(note) (1).txt");
    EXPECT_EQ(results[3].outcome, FileSendOutcome::kRefusedName);
    std::string arrived;
    ASSERT_TRUE(ReadFile(folder + "/big.bin", &arrived));
    EXPECT_TRUE(arrived == big);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names,
              (std::vector<std::string>{"big.bin", "it's $(note) (1).txt", "it's $(note).txt"}));
    EXPECT_FALSE(FileExists(root.Path() + "/note.txt"));
}

}  // namespace
