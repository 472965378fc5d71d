// The device's installer wceload.exe and the build's cabinet tool, run as the
// real programs on a device root in a temporary folder.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "SetupCabInfo.h"
#include "platform/handheld/cabinet/CabinetWriter.h"
#include "platform/handheld/cabinet/TarHeader.h"
#include "platform/handheld/cabinet/VistrelCabinet.h"
#include "tests/handheld/TestSupport.h"

namespace {

// The span points into the string's own storage, so the string has to outlive its use. A
// temporary, as in MakeVistrelCabinet(Bytes("agent")), lives until the end of the full expression,
// which covers the call.
std::span<const std::uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Copies by range, so zero bytes inside a cabinet are kept and whole cabinets can be written and
// compared as strings.
std::string Text(const std::vector<std::uint8_t>& bytes) {
    return {bytes.begin(), bytes.end()};
}

// Byte i is seed + i * 13, cut to eight bits: 'a' (97) gives 97, 110, 123 and so on. Two seeds
// differ at each position, so an older and a newer agent can't be mistaken for each other, and
// zero bytes and line ends occur in longer programs.
std::string AgentBytes(char seed, std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<char>(seed + i * 13);
    }
    return bytes;
}

// lstat reports a symbolic link itself and not its target. The mask drops the file type and keeps
// the permission bits; a missing path gives 0, which matches none of the modes the tests expect.
mode_t ModeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Lists folders as well as files, each relative to the folder with a leading slash, such as
// "/windows/cevistrel.exe". Links to folders are listed but not entered. A folder that can't be
// opened gives an empty list, the same as an empty folder.
std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec)) {
        names.push_back(entry.path().string().substr(folder.size()));
    }
    // Directory order is unspecified, and the tests compare these lists with fixed ones.
    std::sort(names.begin(), names.end());
    return names;
}

// Ends with a line break so that [File] and [Shortcut] sections can be appended directly.
const char* const kDescriptorHead = "[Setup]\nApplication=Vistrel\nProvider=Norvale\n";

// A device root with an outside folder beside it, and wceload.exe to run there.
class Installer : public ::testing::Test {
protected:
    // The outside folder is a sibling of the root, so a path that climbs out by one ".." lands in
    // the temporary folder, where the tests can look for it. Only windows exists beforehand;
    // Programs has to be created by an installation. A failed ASSERT here keeps the test body from
    // running.
    void SetUp() override {
        root = folder.Path() + "/root";
        outside = folder.Path() + "/outside";
        ASSERT_EQ(::mkdir(root.c_str(), 0755), 0);
        ASSERT_EQ(::mkdir((root + "/windows").c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(outside.c_str(), 0755), 0);
    }

    // Returns void because the ASSERT macros need that; a failure ends this helper, not the test
    // that called it.
    void PutCabinet(const std::vector<std::uint8_t>& bytes) {
        ASSERT_TRUE(WriteFile(root + "/Vistrel.cab", Text(bytes)));
    }

    // Runs wceload.exe in the root (its working folder is the device root).
    ProgramResult Run(const std::vector<std::string>& args = {"\\Vistrel.cab"},
                      const std::vector<std::string>& env = {"VISTREL_DEVICE_ROOT="}) {
        // Run() passes the default cabinet path, while Run({}) passes no argument at all. The
        // default environment entry replaces whatever VISTREL_DEVICE_ROOT the test process
        // inherited.
        std::vector<std::string> argv = {BinPath("wceload.exe")};
        argv.insert(argv.end(), args.begin(), args.end());
        return RunProgram(argv, EnvironmentWith(env), root);
    }

    // Nothing was installed, nothing written outside, the cabinet is kept.
    void ExpectNothingInstalled() {
        EXPECT_FALSE(FileExists(root + "/windows/cevistrel.exe"));
        EXPECT_FALSE(FileExists(root + "/Programs/Vistrel.desktop"));
        EXPECT_TRUE(FilesIn(outside).empty());
        // The climbing destinations resolve to these two: root/../evil is evil in the temporary
        // folder, beside the root. Writes through a link to the outside folder show up in the
        // check above instead.
        EXPECT_FALSE(FileExists(folder.Path() + "/evil"));
        EXPECT_FALSE(FileExists(folder.Path() + "/evil.desktop"));
        // A successful installation deletes the cabinet, so its presence is part of the proof that
        // the run stopped short.
        EXPECT_TRUE(FileExists(root + "/Vistrel.cab"));
    }

    // Each test gets a new fixture object and with it a new temporary folder, so no test sees
    // another's device.
    TempFolder folder;
    std::string root;
    std::string outside;
};

TEST_F(Installer, InstallsTheAgentAndItsShortcutThenDeletesTheCabinet) {
    // 46592 is 91 * 512, so the agent's data fills its tar blocks exactly and needs no padding.
    const std::string agent = AgentBytes('a', 46592);
    PutCabinet(MakeVistrelCabinet(Bytes(agent)));
    ProgramResult run = Run();
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_NE(run.output.find("Vistrel (Norvale) installed"), std::string::npos);

    std::string installed;
    ASSERT_TRUE(ReadFile(root + "/windows/cevistrel.exe", &installed));
    EXPECT_EQ(installed, agent);
    EXPECT_EQ(ModeOf(root + "/windows/cevistrel.exe"), 0755u);

    std::string shortcut;
    ASSERT_TRUE(ReadFile(root + "/Programs/Vistrel.desktop", &shortcut));
    // The whole text is compared, so the order of keys and the last line break count too. The
    // device path \windows\cevistrel.exe has become a host path under the root, quoted in Exec,
    // and Path makes the device root the program's working folder.
    EXPECT_EQ(shortcut,
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Vistrel\n"
              "Comment=Vistrel by Norvale\n"
              "Exec=\"" +
                  root +
                  "/windows/cevistrel.exe\"\n"
                  "Path=" +
                  root +
                  "\n"
                  "Terminal=false\n"
                  "Categories=Utility;\n");
    EXPECT_EQ(ModeOf(root + "/Programs/Vistrel.desktop"), 0644u);
    EXPECT_FALSE(FileExists(root + "/Vistrel.cab"));
    // No temporary file is left behind.
    EXPECT_EQ(FilesIn(root), (std::vector<std::string>{"/Programs", "/Programs/Vistrel.desktop",
                                                       "/windows", "/windows/cevistrel.exe"}));
}

TEST_F(Installer, ReplacesAnOlderAgentInOneStep) {
    const std::string older = AgentBytes('o', 1000);
    ASSERT_TRUE(WriteFile(root + "/windows/cevistrel.exe", older, 0755));
    // The inode number is kept to tell a replaced file from one rewritten in place.
    struct stat before {};
    ASSERT_EQ(::stat((root + "/windows/cevistrel.exe").c_str(), &before), 0);
    // A reader of the old program (as a running agent is) keeps seeing it whole.
    FILE* held = std::fopen((root + "/windows/cevistrel.exe").c_str(), "rb");
    ASSERT_NE(held, nullptr);

    const std::string newer = AgentBytes('n', 5000);
    PutCabinet(MakeVistrelCabinet(Bytes(newer)));
    ProgramResult run = Run();
    ASSERT_EQ(run.exitCode, 0) << run.output;

    std::string installed;
    ASSERT_TRUE(ReadFile(root + "/windows/cevistrel.exe", &installed));
    EXPECT_EQ(installed, newer);
    EXPECT_EQ(ModeOf(root + "/windows/cevistrel.exe"), 0755u);
    struct stat after {};
    ASSERT_EQ(::stat((root + "/windows/cevistrel.exe").c_str(), &after), 0);
    // A new inode means another file took over the name. The open handle keeps the old inode in
    // use, so its number can't have been given to the new file by chance.
    EXPECT_NE(after.st_ino, before.st_ino);
    // The buffer is 10 bytes longer than the old agent, so a file that had grown would show: 1010
    // bytes are asked for and 1000 must come back, with the old content.
    std::string old(older.size() + 10, '\0');
    old.resize(std::fread(old.data(), 1, old.size(), held));
    std::fclose(held);
    EXPECT_EQ(old, older);
}

TEST_F(Installer, HonoursTheDeviceRootVariableAndIgnoresDeviceOptions) {
    PutCabinet(MakeVistrelCabinet(Bytes("agent")));
    // No shell is involved, so the double quotes reach the installer as part of the argument and
    // it has to strip them itself.
    std::vector<std::string> argv = {BinPath("wceload.exe"), "/noui", "\"\\Vistrel.cab\""};
    // The working folder is the outside folder here, so the cabinet is found only if the variable
    // decides the root. An outside folder that stays empty shows that the working folder was not
    // used.
    ProgramResult run = RunProgram(argv, EnvironmentWith({"VISTREL_DEVICE_ROOT=" + root}), outside);
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(FileExists(root + "/windows/cevistrel.exe"));
    EXPECT_TRUE(FilesIn(outside).empty());
}

// Cabinets that try to write outside the device root.
struct UnsafeCase {
    // Shown through SCOPED_TRACE when a check fails, to tell which case of the loop it was.
    const char* what;
    std::vector<std::uint8_t> cabinet;
};

// Makes a lone tar header block with no data after it. In tar, type '1' is a hard link and type
// '2' a symbolic link; only name and type are set, the other fields keep their defaults.
std::vector<std::uint8_t> LinkEntry(const std::string& name, char type) {
    TarHeader header;
    header.name = name;
    header.typeflag = type;
    std::vector<std::uint8_t> block(512);
    EncodeTarHeader(header, block.data());
    return block;
}

// Builds a cabinet with the descriptor as its first entry, then the files in the given order.
// Nothing checks that the descriptor and the files agree, which lets the tests make cabinets that
// contradict themselves.
std::vector<std::uint8_t> CabinetOf(const std::string& descriptor,
                                    const std::vector<std::pair<std::string, std::string>>& files,
                                    const std::vector<std::uint8_t>& extraBlocks = {}) {
    CabinetWriter writer;
    writer.AddFile("_setup.ini", 0644, Bytes(descriptor));
    for (const auto& [name, data] : files) {
        writer.AddFile(name, 0755, Bytes(data));
    }
    std::vector<std::uint8_t> bytes = writer.Finish();
    // A tar archive ends with two 512-byte zero blocks, 1024 bytes, and a reader stops there.
    // Extra entries must go before them, and their size must be a multiple of 512 to keep the
    // later blocks aligned.
    bytes.insert(bytes.end() - 1024, extraBlocks.begin(), extraBlocks.end());
    return bytes;
}

// Each case pairs one bad path or entry with otherwise ordinary content. Both separators are
// covered: windows/../../evil goes down one folder and up two, so it ends beside the root just as
// \..\evil does. The \out\evil case relies on a link named out that the calling test makes in the
// root.
std::vector<UnsafeCase> UnsafeCases() {
    const std::string head = kDescriptorHead;
    const std::string agentFile =
        "[File]\nSource=cevistrel.exe\nDestination=\\windows\\cevistrel.exe\n";
    return {
        {"entry ../evil",
         CabinetOf(head + "[File]\nSource=../evil\nDestination=\\windows\\cevistrel.exe\n",
                   {{"../evil", "x"}})},
        {"entry with an absolute name",
         CabinetOf(head + agentFile, {{"cevistrel.exe", "x"}, {"/tmp/evil", "x"}})},
        {"destination \\..\\evil",
         CabinetOf(head + "[File]\nSource=cevistrel.exe\nDestination=\\..\\evil\n",
                   {{"cevistrel.exe", "x"}})},
        {"destination ../evil",
         CabinetOf(head + "[File]\nSource=cevistrel.exe\nDestination=windows/../../evil\n",
                   {{"cevistrel.exe", "x"}})},
        {"destination through a link out of the root",
         CabinetOf(head + "[File]\nSource=cevistrel.exe\nDestination=\\out\\evil\n",
                   {{"cevistrel.exe", "x"}})},
        {"shortcut \\..\\evil.desktop", CabinetOf(head + agentFile +
                                                      "[Shortcut]\nName=V\nLocation=\\..\\evil."
                                                      "desktop\nTarget=\\windows\\cevistrel.exe\n",
                                                  {{"cevistrel.exe", "x"}})},
        {"symbolic link entry",
         CabinetOf(head + agentFile, {{"cevistrel.exe", "x"}}, LinkEntry("windows/link", '2'))},
        {"hard link entry",
         CabinetOf(head + agentFile, {{"cevistrel.exe", "x"}}, LinkEntry("hard", '1'))},
    };
}

TEST_F(Installer, RefusesEntriesThatWouldLeaveTheRoot) {
    // A link inside the root that points out of it.
    ASSERT_EQ(::symlink(outside.c_str(), (root + "/out").c_str()), 0);
    // The cases share one root, so each starts from what the one before left. That works because a
    // refused cabinet must leave nothing behind but itself, and PutCabinet then overwrites it.
    for (const UnsafeCase& c : UnsafeCases()) {
        SCOPED_TRACE(c.what);
        PutCabinet(c.cabinet);
        ProgramResult run = Run();
        // Status 1 stands for a cabinet that was not installed; wrong usage gives 2.
        EXPECT_EQ(run.exitCode, 1) << run.output;
        ExpectNothingInstalled();
    }
}

TEST_F(Installer, RefusesMalformedCabinetsAndInstallsNothing) {
    // The two cut cases are made from this valid cabinet, so the missing tail is all that is wrong
    // with them.
    std::vector<std::uint8_t> good = MakeVistrelCabinet(Bytes(AgentBytes('g', 2000)));
    // The first cut, at 1500 = 2 * 512 + 476, falls inside a block. The second drops just the 1024
    // bytes of end blocks and leaves the entries whole, so a missing end mark alone must be enough
    // to refuse. The broken descriptor has neither a Provider nor a [File] section.
    const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> cases = {
        {"empty", {}},
        {"garbage", std::vector<std::uint8_t>(3000, 0x5A)},
        {"cut in the agent", std::vector<std::uint8_t>(good.begin(), good.begin() + 1500)},
        {"cut before the end blocks", std::vector<std::uint8_t>(good.begin(), good.end() - 1024)},
        {"no descriptor",
         [] {
             // Uses the writer directly because CabinetOf puts in a descriptor each time.
             CabinetWriter w;
             w.AddFile("cevistrel.exe", 0755, Bytes("x"));
             return w.Finish();
         }()},
        {"broken descriptor",
         CabinetOf("[Setup]\nApplication=Vistrel\n", {{"cevistrel.exe", "x"}})},
        {"file the cabinet lacks", CabinetOf(std::string(kDescriptorHead) +
                                                 "[File]\nSource=other\nDestination=\\windows\\x\n",
                                             {{"cevistrel.exe", "x"}})},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        PutCabinet(bytes);
        ProgramResult run = Run();
        EXPECT_EQ(run.exitCode, 1) << run.output;
        // The program's name at the start of its message shows that the installer itself reported
        // the problem and did not simply die.
        EXPECT_NE(run.output.find("wceload.exe:"), std::string::npos);
        ExpectNothingInstalled();
    }
}

// No cabinet is put on the device in this test. One argument is correct usage, so a missing file
// and a path that climbs out of the root both give 1; no argument or two give 2.
TEST_F(Installer, MissingCabinetAndUsageErrors) {
    EXPECT_EQ(Run().exitCode, 1);
    EXPECT_EQ(Run({}).exitCode, 2);
    EXPECT_EQ(Run({"\\a.cab", "\\b.cab"}).exitCode, 2);
    EXPECT_EQ(Run({"\\..\\Vistrel.cab"}).exitCode, 1);
}

// A cabinet of two programs and a shortcut; the second program is large.
std::vector<std::uint8_t> TwoProgramCabinet(const std::string& small, const std::string& large) {
    // The small program comes first both in the descriptor and among the entries, so a failure on
    // the large one happens when there is already something to undo.
    return CabinetOf(std::string(kDescriptorHead) +
                         "[File]\nSource=tool.exe\nDestination=\\windows\\tool.exe\n"
                         "[File]\nSource=cevistrel.exe\nDestination=\\windows\\cevistrel.exe\n"
                         "[Shortcut]\nName=Vistrel\nLocation=\\Programs\\Vistrel.desktop\n"
                         "Target=\\windows\\cevistrel.exe\n",
                     {{"tool.exe", small}, {"cevistrel.exe", large}});
}

// The device fills up in the middle of the installation (a file-size limit
// makes the large program's write fail after the small one was written): the
// device keeps exactly what it had, the older agent included.
TEST_F(Installer, AFullDeviceMidInstallInstallsNothing) {
    const std::string older = AgentBytes('o', 1000);
    ASSERT_TRUE(WriteFile(root + "/windows/cevistrel.exe", older, 0755));
    // The limit of 200 blocks is 102,400 or 204,800 bytes, depending on the unit. 10000 bytes fit
    // and 400000 don't under either. The cabinet is larger than the limit too, but the test
    // process writes it, and the limit holds only for the shell and the installer it becomes.
    PutCabinet(TwoProgramCabinet(AgentBytes('s', 10000), AgentBytes('l', 400000)));
    // Taken after the cabinet was put in place, so the later comparison also requires the cabinet
    // to be kept.
    const std::vector<std::string> before = FilesIn(root);

    // 200 blocks of the shell's ulimit unit (512 or 1024 bytes): the small
    // program fits, the large one does not.
    ProgramResult run = RunProgram({"/bin/sh", "-c", "ulimit -f 200 && exec \"$0\" \"$@\"",
                                    BinPath("wceload.exe"), "\\Vistrel.cab"},
                                   EnvironmentWith({"VISTREL_DEVICE_ROOT="}), root);
    // Passing the file-size limit raises SIGXFSZ, which by default ends the process. An exit
    // status of 1 therefore also shows that the installer got past the signal and handled the
    // failed write.
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("cevistrel.exe"), std::string::npos) << run.output;
    // Equal lists mean that tool.exe, the Programs folder and temporary files are all absent. The
    // lists hold names only, so the agent's content and mode are checked separately below.
    EXPECT_EQ(FilesIn(root), before);
    std::string agent;
    ASSERT_TRUE(ReadFile(root + "/windows/cevistrel.exe", &agent));
    EXPECT_EQ(agent, older);
    EXPECT_EQ(ModeOf(root + "/windows/cevistrel.exe"), 0755u);

    // Without the limit the same cabinet installs whole.
    run = Run();
    // Uses the cabinet left by the failed run, which shows that a failure can simply be retried.
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(FilesIn(root),
              (std::vector<std::string>{"/Programs", "/Programs/Vistrel.desktop", "/windows",
                                        "/windows/cevistrel.exe", "/windows/tool.exe"}));
}

// Destinations that collide, or that are the cabinet or the installer itself.
TEST_F(Installer, RefusesDuplicateAndSelfReferencingDestinations) {
    // The device's installer, and a second name of it.
    ASSERT_TRUE(WriteFile(root + "/windows/wceload.exe", "the installer", 0755));
    // A hard link: both names lead to the same inode.
    ASSERT_EQ(
        ::link((root + "/windows/wceload.exe").c_str(), (root + "/windows/alias.exe").c_str()), 0);
    const std::string head = kDescriptorHead;
    const std::string agentFile =
        "[File]\nSource=cevistrel.exe\nDestination=\\windows\\cevistrel.exe\n";
    const auto file = [](const std::string& source, const std::string& destination) {
        return "[File]\nSource=" + source + "\nDestination=" + destination + "\n";
    };
    // Destinations have to be compared after they are normalised: /windows//cevistrel.exe is the
    // same file as \windows\cevistrel.exe, and \.\Vistrel.cab is the cabinet. The installer case
    // names the device's wceload.exe although the program running here is the one in the build
    // folder, so that name is refused in its own right.
    const std::vector<std::pair<const char*, std::vector<std::uint8_t>>> cases = {
        {"one destination twice",
         CabinetOf(head + agentFile + file("other.exe", "/windows//cevistrel.exe"),
                   {{"cevistrel.exe", "x"}, {"other.exe", "y"}})},
        {"one entry installed twice",
         CabinetOf(head + agentFile + file("cevistrel.exe", "\\windows\\copy.exe"),
                   {{"cevistrel.exe", "x"}})},
        {"a shortcut over a file",
         CabinetOf(head + file("cevistrel.exe", "\\Programs\\Vistrel.desktop") +
                       "[Shortcut]\nName=V\nLocation=\\Programs\\Vistrel.desktop\n"
                       "Target=\\windows\\cevistrel.exe\n",
                   {{"cevistrel.exe", "x"}})},
        {"the cabinet itself", CabinetOf(head + agentFile + file("other.exe", "\\.\\Vistrel.cab"),
                                         {{"cevistrel.exe", "x"}, {"other.exe", "y"}})},
        {"the installer", CabinetOf(head + agentFile + file("other.exe", "\\windows\\wceload.exe"),
                                    {{"cevistrel.exe", "x"}, {"other.exe", "y"}})},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        PutCabinet(bytes);
        ProgramResult run = Run();
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find("refused"), std::string::npos) << run.output;
        ExpectNothingInstalled();
        std::string installer;
        // ExpectNothingInstalled doesn't look at this file, so its content is compared here.
        ASSERT_TRUE(ReadFile(root + "/windows/wceload.exe", &installer));
        EXPECT_EQ(installer, "the installer");
    }

    // The running installer's own file under another name: the device's
    // installer runs from the device, and alias.exe is the same file.
    std::string program;
    ASSERT_TRUE(ReadFile(BinPath("wceload.exe"), &program));
    // link() fails when the new name exists, so the old alias has to go before it can be made
    // again for the real program.
    ASSERT_EQ(::unlink((root + "/windows/alias.exe").c_str()), 0);
    ASSERT_TRUE(WriteFile(root + "/windows/wceload.exe", program, 0755));
    ASSERT_EQ(
        ::link((root + "/windows/wceload.exe").c_str(), (root + "/windows/alias.exe").c_str()), 0);
    // The paths \windows\alias.exe and \windows\wceload.exe differ, so comparing names can't find
    // this; the files' identity has to be compared. The ordinary agent is listed first, so the
    // check that it is absent shows the refusal came before the first file was installed.
    PutCabinet(CabinetOf(head + agentFile + file("other.exe", "\\windows\\alias.exe"),
                         {{"cevistrel.exe", "x"}, {"other.exe", "y"}}));
    // Starts the device's copy, not the build's as Run does, because alias.exe is a second name of
    // that copy only.
    ProgramResult run = RunProgram({root + "/windows/wceload.exe", "\\Vistrel.cab"},
                                   EnvironmentWith({"VISTREL_DEVICE_ROOT="}), root);
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("the installer itself"), std::string::npos) << run.output;
    EXPECT_FALSE(FileExists(root + "/windows/cevistrel.exe"));
    std::string alias;
    ASSERT_TRUE(ReadFile(root + "/windows/alias.exe", &alias));
    // EXPECT_EQ would print both binaries on a mismatch.
    EXPECT_TRUE(alias == program);
}

// A device root on a small file system of its own (a 1 MiB tmpfs in a private
// mount namespace): an installation larger than its free space is refused
// before anything is written; one that fits installs.
TEST_F(Installer, RefusesAnInstallationLargerThanTheFreeSpace) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> cabinet;
        bool installs;
    };
    // The cabinet lies on the same 1,048,576-byte file system as the installed files. In the first
    // case it takes over 620,000 bytes, which leaves less than 428,576 free: either program alone
    // would fit, but not both, so the sizes must be added up. The second case needs about 110,000
    // bytes twice.
    const std::vector<Case> cases = {
        {"too large", TwoProgramCabinet(AgentBytes('s', 300000), AgentBytes('l', 320000)), false},
        {"fits", TwoProgramCabinet(AgentBytes('s', 10000), AgentBytes('l', 100000)), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Kept beside the mount point, since mounting hides what the folder held; the script
        // copies it in afterwards.
        const std::string cabinet = folder.Path() + "/Vistrel.cab";
        ASSERT_TRUE(WriteFile(cabinet, Text(c.cabinet)));
        const std::string device = folder.Path() + "/small";
        ASSERT_EQ(::mkdir(device.c_str(), 0755), 0);
        // Exit 90: the file system could not be made; otherwise the
        // installer's status, then the device's files.
        const char* script =
            "mount -t tmpfs -o size=1m vistrel-small \"$1\" 2>/dev/null || exit 90\n"
            "mkdir \"$1/windows\" && cp \"$2\" \"$1/Vistrel.cab\" && cd \"$1\" || exit 91\n"
            "\"$3\" '\\Vistrel.cab'; echo \"status=$?\"\n"
            "find . | sort\n";
        // After the script, "sh" becomes $0, then the device is $1, the cabinet $2 and the
        // installer $3. The script goes on after the installer to list the files, so the
        // installer's status has to be read from the output and not from exitCode.
        ProgramResult run =
            RunProgram({"/usr/bin/unshare", "--mount", "--propagation", "private", "/bin/sh", "-c",
                        script, "sh", device, cabinet, BinPath("wceload.exe")},
                       EnvironmentWith({"VISTREL_DEVICE_ROOT="}));
        // The mount exists only in the child's namespace and goes away with it, so this process
        // sees the bare folder. rmdir removes only an empty folder, which also shows that nothing
        // was written beneath the mount. It runs before the skip and lets the next case make the
        // folder again.
        ASSERT_EQ(::rmdir(device.c_str()), 0);
        // Without a status= line the installer was never reached, so there is nothing to judge.
        // GTEST_SKIP leaves the whole test, not just this case.
        if (run.exitCode == 90 || run.exitCode == -1 ||
            run.output.find("status=") == std::string::npos) {
            GTEST_SKIP() << "no small file system can be made here (needs unshare and mount "
                            "rights): "
                         << run.output;
        }
        if (c.installs) {
            EXPECT_NE(run.output.find("status=0"), std::string::npos) << run.output;
            EXPECT_NE(run.output.find("./windows/tool.exe\n"), std::string::npos) << run.output;
        } else {
            EXPECT_NE(run.output.find("status=1"), std::string::npos) << run.output;
            EXPECT_NE(run.output.find("free: refused"), std::string::npos) << run.output;
            // Compares everything from the status line to the end, so one more file on the device,
            // a temporary one included, fails the test.
            EXPECT_EQ(run.output.substr(run.output.find("status=1")),
                      "status=1\n.\n./Vistrel.cab\n./windows\n");
        }
    }
}

TEST(CabinetTool, WritesTheCabinetAndTheSizeHeader) {
    TempFolder folder;
    const std::string agent = AgentBytes('t', 12345);
    ASSERT_TRUE(WriteFile(folder.Path() + "/cevistrel", agent, 0755));
    ProgramResult run = RunProgram({BinPath("vistrel-mkcab"), folder.Path() + "/cevistrel",
                                    folder.Path() + "/Vistrel.cab", folder.Path() + "/Info.h"},
                                   EnvironmentWith({}));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    std::string cabinet;
    ASSERT_TRUE(ReadFile(folder.Path() + "/Vistrel.cab", &cabinet));
    // The tool's output must equal a cabinet built separately in this process byte for byte, so
    // nothing that varies from run to run, such as the current time, may get into it.
    EXPECT_EQ(cabinet, Text(MakeVistrelCabinet(Bytes(agent))));
    std::string header;
    ASSERT_TRUE(ReadFile(folder.Path() + "/Info.h", &header));
    EXPECT_NE(header.find("inline constexpr std::uint32_t kExpectedAgentSize = 12345u;\n"),
              std::string::npos)
        << header;
    // Two arguments are too few only here: an agent without a cabinet path is a usage error, 2.
    // The next call shows that the header path may be left out, since it gets as far as the
    // missing agent and gives 1.
    EXPECT_EQ(
        RunProgram({BinPath("vistrel-mkcab"), folder.Path() + "/cevistrel"}, EnvironmentWith({}))
            .exitCode,
        2);
    EXPECT_EQ(
        RunProgram({BinPath("vistrel-mkcab"), folder.Path() + "/missing", folder.Path() + "/x.cab"},
                   EnvironmentWith({}))
            .exitCode,
        1);
}

// The cabinet the build made with vistrel_add_setup_cab from the probe program.
TEST(CabinetTool, TheBuildsCabinetCarriesTheAgentOfTheExpectedSize) {
    std::string agent;
    ASSERT_TRUE(ReadFile(VISTREL_TEST_SETUPCAB_AGENT, &agent));
    // The constant was compiled into this test, so it must match the agent file that the same
    // build packed.
    EXPECT_EQ(kExpectedAgentSize, agent.size());
    std::string cabinet;
    ASSERT_TRUE(ReadFile(VISTREL_TEST_SETUPCAB, &cabinet));
    EXPECT_EQ(cabinet, Text(MakeVistrelCabinet(Bytes(agent))));
}

}  // namespace
