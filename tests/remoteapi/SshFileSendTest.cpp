// Files sent to a device over SSH (viewer/deploy/DeviceFileSend.h) against a
// real sshd standing for the device (SshDeviceServer), through the control
// connection the provider's link holds open: the bytes arrive unchanged under
// names that no shell may read as code, a name that exists is numbered, a name
// that leaves the folder is refused, and a full disk or a cancel leave nothing
// in the folder.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "platform/devicelink/SshLinkCommand.h"
#include "tests/handheld/TestSupport.h"
#include "tests/remoteapi/SshLinkFixture.h"
#include "viewer/deploy/DeviceFileSend.h"

namespace {

// The device's cat waits without reading while this file exists, so that a
// transfer is still in flight when the test cancels it.
constexpr char kHoldMarker[] = "hold-cat";

// Fills size bytes from a generator with a fixed seed, so a failing run can be repeated with the
// same data. The bytes take values from 0 to 255, so NULs and line ends are among them and a text
// conversion on the way would show.
std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random() & 0xff);
    }
    return bytes;
}

// Gives the names sorted, as a directory iterator has no order of its own, and includes dot files,
// so a leftover part file shows. A folder that cannot be opened gives an empty list, the same as
// an empty folder.
std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Adds the two folders the tests watch from this computer: home, which the device sees as its
// user's home, and local, with the files to send and some target folders. As members of the
// derived class they are destroyed before the base's device, so TearDown has to stop the device
// first.
class SshFileSend : public SshLink {
protected:
    // SetUp calls this just before device.Start, the last moment at which home and fakePrograms
    // still take effect.
    void PrepareDevice() override {
        device.home = home.Path();
        device.fakePrograms = {{"cat", "#!/bin/sh\nwhile [ -e '" + runtime.Path() + "/" +
                                           kHoldMarker +
                                           "' ]; do sleep 0.05; done\nexec /bin/cat \"$@\"\n"}};
    }

    // Trusts the device and opens the link: the sender then goes through its
    // control connection.
    void Link() {
        // The key has to be trusted before Connect, which opens the link to a host whose key is
        // then known.
        TrustDevice();
        ASSERT_EQ(Connect(), CE_RAPI_OK) << Report() << device.Log();
        struct stat info {};
        // lstat looks at the path itself and follows no symbolic link. The check stops a test
        // whose sends would not go through the held connection.
        ASSERT_EQ(::lstat(SshControlPath().c_str(), &info), 0) << "no control connection";
    }

    // Builds the sender's target from the same link settings that Connect uses, so both address
    // the same host with the same key and ssh_config. The strings of the link point into device,
    // which lives as long as the fixture.
    FileSendTarget Target(const std::string& folder = kDefaultSendFolder) {
        const VistrelDeviceLink link = device.Link();
        FileSendTarget target;
        target.ssh.host = link.pszHost;
        target.ssh.user = link.pszUser;
        target.ssh.identityFile = link.pszIdentityFile;
        target.ssh.knownHostsFile = link.pszKnownHostsFile;
        target.ssh.sshConfig = link.pszSshConfig;
        target.controlPath = SshControlPath();
        target.folder = folder;
        return target;
    }

    // A file of this computer to send.
    std::string Local(const std::string& name, const std::string& bytes) {
        const std::string path = local.Path() + "/" + name;
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot
        // stand in a function that returns one.
        EXPECT_TRUE(WriteFile(path, bytes));
        return path;
    }

    // Sends the items and waits (bounded) until all are done.
    std::vector<FileSendResult> SendAll(CDeviceFileSend& sender,
                                        const std::vector<FileSendItem>& items) {
        EXPECT_TRUE(sender.Send(items));
        std::vector<FileSendResult> results;
        EXPECT_TRUE(WaitUntil(
            [&] {
                for (FileSendResult& result : sender.TakeResults()) {
                    results.push_back(std::move(result));
                }
                // Both conditions are needed: a result that arrives after TakeResults but before
                // IsRunning is missing from this round, and the count then asks for another one.
                return !sender.IsRunning() && results.size() >= items.size();
            },
            120000));
        // After a timeout this holds just what came in so far, so callers check the size before
        // they index.
        return results;
    }

    // The default folder as this computer sees it: home is bound over the device user's home, so
    // what the device writes to its Downloads appears here.
    std::string Downloads() const { return home.Path() + "/Downloads"; }

    TempFolder home;
    TempFolder local;
};

TEST_F(SshFileSend, A50MegabyteFileArrivesByteIdenticalInTheDefaultFolder) {
    Link();
    // 50u << 20 is 52,428,800 bytes, enough for the polls below to catch the transfer while it
    // runs.
    const std::string bytes = RandomBytes(50u << 20, 29);
    CDeviceFileSend sender(Target());
    FileSendProgress seen;
    ASSERT_TRUE(sender.Send({{Local("big.bin", bytes), "big.bin"}}));
    std::vector<FileSendResult> results;
    ASSERT_TRUE(WaitUntil(
        [&] {
            // Keeps the last snapshot taken while running, so that name and total can be checked
            // after the end, whatever Progress() gives then.
            const FileSendProgress progress = sender.Progress();
            if (progress.running) {
                seen = progress;
            }
            for (FileSendResult& result : sender.TakeResults()) {
                results.push_back(std::move(result));
            }
            return !sender.IsRunning() && !results.empty();
        },
        120000));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].outcome, FileSendOutcome::kSent) << results[0].detail;
    EXPECT_EQ(results[0].deviceName, "big.bin");
    EXPECT_EQ(seen.name, "big.bin");
    EXPECT_EQ(seen.total, bytes.size());
    std::string arrived;
    ASSERT_TRUE(ReadFile(Downloads() + "/big.bin", &arrived));
    // Compared inside EXPECT_TRUE, since EXPECT_EQ would print both 50 MB strings on a failure.
    EXPECT_TRUE(arrived == bytes) << "the file on the device differs (" << arrived.size() << " of "
                                  << bytes.size() << " bytes)";
    EXPECT_EQ(FolderEntries(Downloads()), std::vector<std::string>{"big.bin"});
}

// Names a shell would read as code or split, each as the name itself on the
// device; the folder too has such a name. None of them runs anything.
TEST_F(SshFileSend, NamesReachTheDeviceAsTheyAreAndRunNothing) {
    Link();
    const std::vector<std::string> names = {
        "with space.txt",
        "it's \"quoted\".txt",
        "$(touch pwned-dollar)",
        "`touch pwned-backtick`",
        "semi; touch pwned-semi",
        "new\nline.txt",
        "-dash first",
        "*",
        "\xc3\xbc"
        "ber \xe2\x82\xac.txt",
        "trailing backslash\\",
        "$HOME",
    };
    // The folder is not created here, so the send has to make it, with its quotes, spaces and $( )
    // taken literally.
    const std::string folder = local.Path() + "/in $(touch pwned-folder) 'box'";
    CDeviceFileSend sender(Target(folder));
    std::vector<FileSendItem> items;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // The local files have plain names (file0 to file10), so just the device name is unusual.
        // Each content repeats its name, which would reveal two files swapped.
        items.push_back({Local("file" + std::to_string(i), "content " + names[i]), names[i]});
    }
    const std::vector<FileSendResult> results = SendAll(sender, items);
    ASSERT_EQ(results.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(results[i].outcome, FileSendOutcome::kSent) << names[i] << results[i].detail;
        EXPECT_EQ(results[i].deviceName, names[i]);
        std::string arrived;
        EXPECT_TRUE(ReadFile(folder + "/" + names[i], &arrived)) << names[i];
        EXPECT_EQ(arrived, "content " + names[i]);
    }
    std::vector<std::string> expected = names;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FolderEntries(folder), expected);
    for (const std::string& where : {home.Path(), local.Path(), folder}) {
        for (const std::string& name : FolderEntries(where)) {
            // rfind with position 0 matches at the start only: a file "pwned-dollar" made by a
            // touch that ran fails, while the sent name "$(touch pwned-dollar)" passes.
            EXPECT_EQ(name.rfind("pwned", 0), std::string::npos) << where << "/" << name;
        }
    }
}

TEST_F(SshFileSend, ANameThatExistsGetsTheNextNumberAndNothingIsOverwritten) {
    Link();
    ASSERT_TRUE(std::filesystem::create_directories(Downloads()));
    ASSERT_TRUE(WriteFile(Downloads() + "/report.pdf", "old"));
    ASSERT_TRUE(WriteFile(Downloads() + "/report (2).pdf", "old two"));
    ASSERT_TRUE(WriteFile(Downloads() + "/.profile", "old profile"));
    CDeviceFileSend sender(Target());
    const std::vector<FileSendResult> results =
        SendAll(sender, {{Local("a", "first"), "report.pdf"},
                         {Local("b", "second"), "report.pdf"},
                         {Local("c", "profile"), ".profile"},
                         {Local("d", "tar"), "archive.tar.gz"},
                         {Local("e", "tar again"), "archive.tar.gz"}});
    ASSERT_EQ(results.size(), 5u);
    // The first report.pdf takes (1). The second finds (1) just taken and (2) there from before,
    // so it gets (3). The number goes before the last dot, hence "archive.tar (1).gz", but the
    // leading dot of .profile starts no extension.
    const char* expectedNames[] = {"report (1).pdf", "report (3).pdf", ".profile (1)",
                                   "archive.tar.gz", "archive.tar (1).gz"};
    const char* expectedBytes[] = {"first", "second", "profile", "tar", "tar again"};
    for (std::size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i].outcome, FileSendOutcome::kSent) << results[i].detail;
        EXPECT_EQ(results[i].deviceName, expectedNames[i]);
        std::string arrived;
        EXPECT_TRUE(ReadFile(Downloads() + "/" + expectedNames[i], &arrived));
        EXPECT_EQ(arrived, expectedBytes[i]);
    }
    std::string old;
    ASSERT_TRUE(ReadFile(Downloads() + "/report.pdf", &old));
    EXPECT_EQ(old, "old");
    ASSERT_TRUE(ReadFile(Downloads() + "/report (2).pdf", &old));
    EXPECT_EQ(old, "old two");
    ASSERT_TRUE(ReadFile(Downloads() + "/.profile", &old));
    EXPECT_EQ(old, "old profile");
    // Three files from before and five sent make eight, so no part file is left over.
    EXPECT_EQ(FolderEntries(Downloads()).size(), 8u);
}

TEST_F(SshFileSend, ANameThatLeavesTheFolderIsRefused) {
    Link();
    const std::string folder = local.Path() + "/inbox";
    ASSERT_TRUE(std::filesystem::create_directories(folder));
    const std::vector<std::string> names = {"../x", "/tmp/x", "a/b", "..", ".", "", "sub/"};
    CDeviceFileSend sender(Target(folder));
    std::vector<FileSendItem> items;
    for (const std::string& name : names) {
        // Each round rewrites the same source file x, so local holds just inbox and x however many
        // names are tried.
        items.push_back({Local("x", "escape"), name});
    }
    const std::vector<FileSendResult> results = SendAll(sender, items);
    ASSERT_EQ(results.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(results[i].outcome, FileSendOutcome::kRefusedName) << "'" << names[i] << "'";
    }
    EXPECT_TRUE(FolderEntries(folder).empty());
    EXPECT_EQ(FolderEntries(local.Path()), (std::vector<std::string>{"inbox", "x"}));
}

// A folder on a small file system of the device's own (a tmpfs mounted in the
// device's view of the files only).
TEST_F(SshFileSend, AFullDiskGivesTheDevicesMessageAndLeavesNothing) {
    Link();
    const std::string folder = local.Path() + "/small";
    ASSERT_TRUE(std::filesystem::create_directories(folder));
    // The mount is made inside the device's view, so FolderEntries would see the empty folder
    // beneath it from here. The listing further down therefore runs through Inside() too.
    std::vector<std::string> mount = device.Inside();
    mount.insert(mount.end(),
                 {"/bin/mount", "-t", "tmpfs", "-o", "size=1m", "vistrel-full", folder});
    const ProgramResult mounted = RunProgram(mount, EnvironmentWith({}));
    if (mounted.exitCode != 0) {
        GTEST_SKIP() << "no tmpfs can be mounted in the device: " << mounted.output;
    }
    CDeviceFileSend sender(Target(folder));
    // 4 MiB into a file system of 1 MiB: the write starts and then runs out of room, so there is a
    // partial file to clear away.
    const std::vector<FileSendResult> results =
        SendAll(sender, {{Local("big", RandomBytes(4u << 20, 7)), "big.bin"}});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].outcome, FileSendOutcome::kDeviceFailed);
    EXPECT_NE(results[0].detail.find("No space left on device"), std::string::npos)
        << results[0].detail;
    std::vector<std::string> list = device.Inside();
    // -A also lists dot files but leaves out "." and "..", so a hidden part file would show and an
    // empty folder prints nothing.
    list.insert(list.end(), {"/bin/ls", "-A", folder});
    const ProgramResult listed = RunProgram(list, EnvironmentWith({}));
    EXPECT_EQ(listed.exitCode, 0);
    EXPECT_EQ(listed.output, "") << "left on the device";
    // Room again: the folder takes a file that fits.
    const std::vector<FileSendResult> again =
        SendAll(sender, {{Local("fits.txt", "fits"), "small.txt"}});
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].outcome, FileSendOutcome::kSent) << again[0].detail;
}

TEST_F(SshFileSend, ACancelledTransferLeavesNothing) {
    Link();
    const std::string hold = runtime.Path() + "/" + kHoldMarker;
    // The marker has to exist before Send, or cat could take the whole file before the cancel.
    ASSERT_TRUE(WriteFile(hold, ""));
    CDeviceFileSend sender(Target());
    ASSERT_TRUE(sender.Send({{Local("big.bin", RandomBytes(50u << 20, 3)), "big.bin"},
                             {Local("next.bin", "next"), "next.bin"}}));
    // The transfer is under way: the device holds the part file.
    ASSERT_TRUE(WaitUntil(
        [&] {
            // done counts above zero although cat reads nothing yet, as the first bytes fit into
            // the buffers on the way. The single folder entry shows that the device's script has
            // started too.
            const FileSendProgress progress = sender.Progress();
            return progress.done > 0 && FolderEntries(Downloads()).size() == 1;
        },
        30000));
    EXPECT_EQ(FolderEntries(Downloads())[0].rfind(".vistrel-part-", 0), 0u);
    sender.Cancel();
    ASSERT_TRUE(WaitUntil([&] { return !sender.IsRunning(); }, 30000));
    const std::vector<FileSendResult> results = sender.TakeResults();
    ASSERT_EQ(results.size(), 2u);
    for (const FileSendResult& result : results) {
        // Covers both the file in flight and next.bin, which was still waiting its turn.
        EXPECT_EQ(result.outcome, FileSendOutcome::kCancelled) << result.item.deviceName;
    }
    // Checked while the marker still exists, so the part file has to go without cat being let go.
    EXPECT_TRUE(FolderEntries(Downloads()).empty());
    // The device's script, let go, finds the transfer cut off and leaves the
    // folder as it is.
    ::unlink(hold.c_str());
    // The same sender works again after a cancel. This send needs the marker gone, as its cat
    // would wait as well.
    const std::vector<FileSendResult> later =
        SendAll(sender, {{Local("after.bin", "after"), "after.bin"}});
    ASSERT_EQ(later.size(), 1u);
    EXPECT_EQ(later[0].outcome, FileSendOutcome::kSent) << later[0].detail;
    EXPECT_EQ(FolderEntries(Downloads()), std::vector<std::string>{"after.bin"});
}

TEST_F(SshFileSend, AFileThatCannotBeReadHereIsReportedAndNothingIsSent) {
    Link();
    CDeviceFileSend sender(Target());
    const std::vector<FileSendResult> results =
        SendAll(sender, {{local.Path() + "/missing", "missing"}, {local.Path(), "folder"}});
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].outcome, FileSendOutcome::kUnreadable);
    EXPECT_EQ(results[1].outcome, FileSendOutcome::kUnreadable);
    EXPECT_TRUE(FolderEntries(Downloads()).empty());
}

}  // namespace
