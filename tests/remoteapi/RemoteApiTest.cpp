// The remote-API provider librapi.so, loaded with dlopen from <build>/bin and
// resolved by the eleven names as the viewer does, against a real emulated
// handheld in temporary folders (and against none).
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "SetupCabInfo.h"
#include "core/EnvironmentNames.h"
#include "platform/devicelink/DeviceEnvironment.h"
#include "platform/devicelink/ProcessIdentity.h"
#include "platform/remoteapi/RemoteApi.h"
#include "tests/handheld/TestSupport.h"
#include "tests/remoteapi/ProviderLoader.h"

namespace {

// The defined global symbols of a shared library's dynamic symbol table.
std::set<std::string> ExportedNames(const std::string& path) {
    std::string image;
    std::set<std::string> names;
    // An unreadable file or one shorter than an ELF header yields an empty set, so the comparison
    // in the test fails instead of the header being read past the end of the image.
    if (!ReadFile(path, &image) || image.size() < sizeof(Elf64_Ehdr)) {
        return names;
    }
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(image.data());
    // Offsets in the header and in the section table count from the start of the file, so the
    // tables are read in place. The pointers hold only as long as image is unchanged; names gets
    // its own copies of the strings.
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(image.data() + header->e_shoff);
    for (int i = 0; i < header->e_shnum; ++i) {
        if (sections[i].sh_type != SHT_DYNSYM) {
            continue;
        }
        // A symbol table's sh_link is the index of the section with its strings, and each st_name
        // is an offset into that section.
        const char* strings = image.data() + sections[sections[i].sh_link].sh_offset;
        const auto* symbols =
            reinterpret_cast<const Elf64_Sym*>(image.data() + sections[i].sh_offset);
        // The section holds no entry count, so it comes from the sizes: an Elf64_Sym has 24 bytes,
        // so a section of 240 bytes has 10 entries.
        for (std::size_t k = 0; k < sections[i].sh_size / sizeof(Elf64_Sym); ++k) {
            const int binding = ELF64_ST_BIND(symbols[k].st_info);
            // SHN_UNDEF marks what the library imports from others, and also the empty entry 0.
            // Weak symbols count as well, because C++ emits inline functions and template
            // instances as weak and they are just as visible to a program that loads the library.
            if (symbols[k].st_shndx != SHN_UNDEF &&
                (binding == STB_GLOBAL || binding == STB_WEAK)) {
                names.insert(strings + symbols[k].st_name);
            }
        }
    }
    return names;
}

// The sets are compared as a whole, so an extra exported name fails the test as much as a missing
// one. A helper that becomes visible by accident shows up here.
TEST(RemoteApiLibrary, ExportsTheElevenFunctionsAndItsOwnLinkChoiceOnly) {
    std::set<std::string> expected(kRemoteApiFunctionNames,
                                   kRemoteApiFunctionNames + kRemoteApiFunctionCount);
    expected.insert(kDeviceLinkFunctionNames, kDeviceLinkFunctionNames + kDeviceLinkFunctionCount);
    EXPECT_EQ(ExportedNames(BinPath(kRemoteApiLibraryName)), expected);
    Provider provider;
    EXPECT_EQ(provider.Load(BinPath(kRemoteApiLibraryName)), kRemoteApiFunctionCount)
        << ::dlerror();
}

// Load counts the names it finds and returns -1 only when dlopen itself fails. A library that
// lacks one name therefore gives 10, and the slot of that name is null while the others can be
// used.
TEST(RemoteApiLibrary, ATestLibraryWithTenFunctionsLoadsButLacksOneName) {
    Provider provider;
    ASSERT_EQ(provider.Load(VISTREL_TEST_INCOMPLETE_PROVIDER), 10) << ::dlerror();
    EXPECT_EQ(provider.CeRapiGetError, nullptr);
    EXPECT_NE(provider.CeRapiInitEx, nullptr);
}

// Points the runtime folder variable at a temporary folder of its own, so that the link attempt
// does not depend on a handheld that happens to run on the same machine. The variable is set
// before the library is loaded.
class RemoteApiWithoutDevice : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::setenv(kRuntimeDirVariable, runtime.Path().c_str(), 1), 0);
        ASSERT_EQ(provider.Load(BinPath(kRemoteApiLibraryName)), kRemoteApiFunctionCount);
    }
    // Makes one link attempt that must fail and checks that the failure arrives the same way by
    // both roads, the return value and the record's nResult. It ends with CeRapiUninit, so a
    // caller goes on without a link.
    void ExpectLinkFails() {
        CeRapiInit init{};
        init.cbSize = sizeof init;
        const std::int32_t returned = provider.CeRapiInitEx(&init);
        // The attempt has completed: the event is signalled at once, so the
        // caller's wait ends without running into its time-out.
        ASSERT_TRUE(EventSignalled(init));
        EXPECT_LT(init.nResult, 0);
        EXPECT_EQ(returned, init.nResult);
        // The number is noted before CeRapiUninit so that it can be tested afterwards: fcntl with
        // F_GETFD gives -1 for a descriptor that is no longer open. Nothing that opens a
        // descriptor may come between the two calls, as it could get the same number.
        const int event = init.nEventFd;
        EXPECT_EQ(provider.CeRapiUninit(), CE_RAPI_OK);
        EXPECT_EQ(::fcntl(event, F_GETFD), -1);  // the provider closed its event
    }

    // Members are destroyed in reverse order, so the provider unloads its library before runtime
    // is destroyed.
    TempFolder runtime;
    Provider provider;
};

TEST_F(RemoteApiWithoutDevice, TheLinkAttemptFailsWithItsEventSignalled) {
    ExpectLinkFails();
    // Device calls without a link fail as the device is not ready.
    std::u16string path = Wide("\\windows\\cevistrel.exe");
    EXPECT_EQ(provider.CeCreateFile(path.c_str(), CE_GENERIC_READ, CE_FILE_SHARE_READ, nullptr,
                                    CE_OPEN_EXISTING, CE_FILE_ATTRIBUTE_NORMAL, 0),
              CE_INVALID_HANDLE_VALUE);
    // Two errors are kept apart here: CeGetLastError tells what the device call failed with,
    // CeRapiGetError the state of the link itself. For a file that is merely missing on a linked
    // device, the second one stays CE_RAPI_OK.
    EXPECT_EQ(provider.CeGetLastError(), CE_ERROR_NOT_READY);
    EXPECT_EQ(provider.CeRapiGetError(), CE_RAPI_E_NOT_LINKED);
}

// Registers a process that has already ended. The attempt must fail just as it does with no
// registration at all, with the event signalled and a negative result.
TEST_F(RemoteApiWithoutDevice, AStaleRegistrationIsNoDevice) {
    pid_t gone = ::fork();
    // The child leaves with _exit, so it runs none of the exit handlers and flushes none of the
    // output buffers it inherited from the test program.
    if (gone == 0) {
        ::_exit(0);
    }
    int status = 0;
    ASSERT_TRUE(WaitForChild(gone, 5000, &status));
    DeviceRegistration stale;
    stale.display = ":99";
    stale.root = runtime.Path();
    stale.supervisorPid = gone;
    // The start time goes with the process number, because the system may give the number of an
    // ended process to a new one. The pair then still does not match.
    stale.supervisorStart = 1;
    ASSERT_TRUE(WriteRegistration(RegistrationPath(runtime.Path()), stale));
    ExpectLinkFails();
}

// The record's cbSize is checked before anything is written to it. The -7 is no valid descriptor,
// so finding it unchanged shows that the refused call did not put an event there. A null record
// gives the same error.
TEST_F(RemoteApiWithoutDevice, ABadRecordIsRefusedUntouched) {
    CeRapiInit init{};
    init.cbSize = 16;
    init.nEventFd = -7;
    EXPECT_EQ(provider.CeRapiInitEx(&init), CE_RAPI_E_INVALID_ARG);
    EXPECT_EQ(init.nEventFd, -7);
    EXPECT_EQ(provider.CeRapiInitEx(nullptr), CE_RAPI_E_INVALID_ARG);
}

// A linked provider on a running handheld.
class RemoteApiOnHandheld : public ::testing::Test {
protected:
    // The order matters: the root and the runtime folder are asked for once the handheld has
    // started, and the variable must name that folder before the link is made. The return value of
    // CeRapiInitEx is not used, since the outcome is read from the record after its event, as the
    // viewer does.
    void SetUp() override {
        ASSERT_TRUE(device.Start()) << device.Log();
        root = device.Root();
        ASSERT_EQ(::setenv(kRuntimeDirVariable, device.RuntimeDir().c_str(), 1), 0);
        ASSERT_EQ(provider.Load(BinPath(kRemoteApiLibraryName)), kRemoteApiFunctionCount);
        CeRapiInit init{};
        init.cbSize = sizeof init;
        provider.CeRapiInitEx(&init);
        ASSERT_TRUE(EventSignalled(init));
        ASSERT_EQ(init.nResult, CE_RAPI_OK);
    }
    // The link is given up while the handheld still runs, then the handheld is stopped. Stop has
    // to succeed also when a test has already ended the device itself, as TheLinkEndsWithTheDevice
    // does.
    void TearDown() override {
        provider.CeRapiUninit();
        EXPECT_TRUE(device.Stop());
    }

    // The provider is declared after the device and so is destroyed first: the library is unloaded
    // while the runner still exists.
    HandheldRunner device;
    Provider provider;
    std::string root;
};

// Tells a missing file in an existing folder from a missing folder; each has its own error. The
// link error stays CE_RAPI_OK, because the call did reach the device.
TEST_F(RemoteApiOnHandheld, AMissingFileCannotBeOpened) {
    EXPECT_EQ(provider.Open("\\windows\\cevistrel.exe", CE_GENERIC_READ, CE_OPEN_EXISTING),
              CE_INVALID_HANDLE_VALUE);
    EXPECT_EQ(provider.CeGetLastError(), CE_ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(provider.CeRapiGetError(), CE_RAPI_OK);
    EXPECT_EQ(provider.Open("\\nofolder\\file", CE_GENERIC_READ, CE_OPEN_EXISTING),
              CE_INVALID_HANDLE_VALUE);
    EXPECT_EQ(provider.CeGetLastError(), CE_ERROR_PATH_NOT_FOUND);
}

// The file is planted through the host's path and addressed through the device's: root +
// "/Vistrel.cab" and "\Vistrel.cab" are the same file. WriteNew returns the error of the creation
// without trying to write.
TEST_F(RemoteApiOnHandheld, AWriteOntoAnExistingFileFailsAndWritesNothing) {
    ASSERT_TRUE(WriteFile(root + "/Vistrel.cab", "left by an earlier installation"));
    EXPECT_EQ(provider.WriteNew("\\Vistrel.cab", "new bytes"), CE_ERROR_FILE_EXISTS);
    std::string content;
    ASSERT_TRUE(ReadFile(root + "/Vistrel.cab", &content));
    EXPECT_EQ(content, "left by an earlier installation");
}

TEST_F(RemoteApiOnHandheld, ANewFileIsWrittenAndItsSizeReadBack) {
    // The size is above 65536 on purpose: a length cut to 16 bits would come out as 70000 - 65536
    // = 4464, and a transfer limited to one block of 64 KiB would lose the end.
    std::string data(70000, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) {
        // Since 31 is odd, 256 bytes in a row take 256 different values, zero among them: byte 1
        // is 31, byte 9 is 279 - 256 = 23. Text handling that stops at a zero or changes line ends
        // would be noticed.
        data[i] = static_cast<char>(i * 31);
    }
    ASSERT_EQ(provider.WriteNew("\\Vistrel.cab", data), 0u);

    CeHandle file = provider.Open("\\Vistrel.cab", CE_GENERIC_READ, CE_OPEN_EXISTING);
    ASSERT_NE(file, CE_INVALID_HANDLE_VALUE);
    // A value other than 0, so that the check below proves that the call has set the upper half of
    // the size.
    std::uint32_t high = 99;
    EXPECT_EQ(provider.CeGetFileSize(file, &high), data.size());
    EXPECT_EQ(high, 0u);
    // Asks for 10 bytes more than the file has. Reaching the end early is no error: the call
    // succeeds, and read tells how many bytes are valid, to which back is then cut.
    std::string back(data.size() + 10, '\0');
    std::uint32_t read = 0;
    ASSERT_NE(provider.CeReadFile(file, back.data(), static_cast<std::uint32_t>(back.size()), &read,
                                  nullptr),
              0);
    back.resize(read);
    EXPECT_EQ(back, data);
    // A handle opened for reading does not write.
    EXPECT_EQ(provider.CeWriteFile(file, "x", 1, nullptr, nullptr), 0);
    EXPECT_EQ(provider.CeGetLastError(), CE_ERROR_ACCESS_DENIED);
    // The first close succeeds and the second must fail, so a handle's value is not accepted any
    // more once it is closed.
    EXPECT_NE(provider.CeCloseHandle(file), 0);
    EXPECT_EQ(provider.CeCloseHandle(file), 0);
    EXPECT_EQ(provider.CeGetLastError(), CE_ERROR_INVALID_HANDLE);

    // Read back past the provider as well, so that a mistake made alike in its writing and its
    // reading cannot cancel itself out.
    std::string onDisk;
    ASSERT_TRUE(ReadFile(root + "/Vistrel.cab", &onDisk));
    EXPECT_EQ(onDisk, data);
}

TEST_F(RemoteApiOnHandheld, PathsThatLeaveTheRootAreRefused) {
    // The root gets two symbolic links that lead out of it, one to a folder and one to a file. The
    // targets are in a folder of their own, so that whatever passes through a link can be found
    // there afterwards.
    TempFolder outside;
    ASSERT_TRUE(WriteFile(outside.Path() + "/secret.txt", "outside"));
    ASSERT_EQ(::symlink(outside.Path().c_str(), (root + "/link").c_str()), 0);
    ASSERT_EQ(::symlink((outside.Path() + "/secret.txt").c_str(), (root + "/filelink.txt").c_str()),
              0);
    // The first four climb out with "..", at the start or after a folder, with either kind of
    // slash and without a leading one. The other three use the links, once with a name that does
    // not exist outside.
    const char* const paths[] = {"\\..\\escape.txt",   "\\windows\\..\\..\\escape.txt",
                                 "..\\escape.txt",     "/../escape.txt",
                                 "\\link\\escape.txt", "\\link\\secret.txt",
                                 "\\filelink.txt"};
    for (const char* path : paths) {
        SCOPED_TRACE(path);
        // The refusal must not depend on what is outside: \link\secret.txt exists and
        // \link\escape.txt does not, yet both give access denied, not "file exists" or "file not
        // found".
        EXPECT_EQ(provider.WriteNew(path, "x"), CE_ERROR_ACCESS_DENIED);
        EXPECT_EQ(provider.Open(path, CE_GENERIC_READ, CE_OPEN_EXISTING), CE_INVALID_HANDLE_VALUE);
        EXPECT_EQ(provider.CeGetLastError(), CE_ERROR_ACCESS_DENIED);
        // Create-always would empty an existing file in the act of opening it, so a refusal that
        // came only with the first write would be too late. The content of secret.txt is checked
        // after the loop.
        EXPECT_EQ(provider.Open(path, CE_GENERIC_WRITE, CE_CREATE_ALWAYS), CE_INVALID_HANDLE_VALUE);
    }
    std::string secret;
    ASSERT_TRUE(ReadFile(outside.Path() + "/secret.txt", &secret));
    EXPECT_EQ(secret, "outside");
    EXPECT_FALSE(FileExists(outside.Path() + "/escape.txt"));
    EXPECT_FALSE(FileExists(device.RuntimeDir() + "/escape.txt"));
    EXPECT_FALSE(FileExists(root + "/../escape.txt"));
}

TEST_F(RemoteApiOnHandheld, AProgramStartsInTheHandheldsDisplayAndRootFolder) {
    std::string probe;
    ASSERT_TRUE(ReadFile(VISTREL_TEST_PROBE, &probe));
    // Copied onto the device through the provider: a ".exe" is a program there.
    ASSERT_EQ(provider.WriteNew("\\windows\\probe.exe", probe), 0u);

    std::u16string program = Wide("\\windows\\probe.exe");
    std::u16string line = Wide("/LAUNCHBYPC");
    CeProcessInformation info{};
    ASSERT_NE(provider.CeCreateProcess(program.c_str(), line.c_str(), nullptr, nullptr, 0, 0,
                                       nullptr, nullptr, nullptr, &info),
              0)
        << provider.CeGetLastError();
    // The caller gets the process number but no process handle, so it has nothing to close.
    EXPECT_GT(info.dwProcessId, 0u);
    EXPECT_EQ(info.hProcess, 0);
    // Not this process's child: nothing to reap here, and the start left no
    // child behind either (this thread's only child is the handheld).
    EXPECT_EQ(::waitpid(static_cast<pid_t>(info.dwProcessId), nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    // The kernel lists the thread's children as numbers with a blank after each, which is why the
    // expected text ends in a blank. With a handheld of number 4711 it is "4711 "; one more child
    // would make it longer.
    std::string children;
    ASSERT_TRUE(ReadFile("/proc/self/task/" + std::to_string(::gettid()) + "/children", &children));
    EXPECT_EQ(children, std::to_string(device.SupervisorPid()) + " ");

    std::string report;
    // The start does not wait for the program, so the test waits for its report, which appears in
    // the root because that is the program's working folder.
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(root + "/probe.out", &report); }, 10000));
    EXPECT_EQ(ReportValue(report, "display"), device.Registration().display);
    EXPECT_EQ(ReportValue(report, "cwd"), root);
    EXPECT_EQ(ReportValue(report, "root"), root);
    EXPECT_EQ(ReportValue(report, "home"), root);
    EXPECT_EQ(ReportValue(report, "qpa"), "xcb");
    // argc counts the program's own name, so one word on the command line gives 2 and, further
    // down, no command line gives 1.
    EXPECT_EQ(ReportValue(report, "argc"), "2");
    EXPECT_EQ(ReportValue(report, "arg1"), "/LAUNCHBYPC");

    // A bare name is found in \windows; no command line, no argument.
    ASSERT_EQ(::unlink((root + "/probe.out").c_str()), 0);
    std::u16string bare = Wide("probe.exe");
    ASSERT_NE(provider.CeCreateProcess(bare.c_str(), nullptr, nullptr, nullptr, 0, 0, nullptr,
                                       nullptr, nullptr, nullptr),
              0);
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(root + "/probe.out", &report); }, 10000));
    EXPECT_EQ(ReportValue(report, "argc"), "1");
}

// Starting a program gives "file not found" also when the folder is missing, unlike opening a
// file, where \nofolder\file gives "path not found".
TEST_F(RemoteApiOnHandheld, AMissingProgramReportsTheMissingFile) {
    for (const char* path : {"\\windows\\cevistrel.exe", "\\nofolder\\x.exe", "missing.exe"}) {
        std::u16string program = Wide(path);
        std::u16string line = Wide("/LAUNCHBYPC");
        EXPECT_EQ(provider.CeCreateProcess(program.c_str(), line.c_str(), nullptr, nullptr, 0, 0,
                                           nullptr, nullptr, nullptr, nullptr),
                  0)
            << path;
        EXPECT_EQ(provider.CeGetLastError(), CE_ERROR_FILE_NOT_FOUND) << path;
    }
    // A file that is no program.
    ASSERT_TRUE(WriteFile(root + "/windows/text.exe", "just text\n", 0644));
    std::u16string text = Wide("\\windows\\text.exe");
    EXPECT_EQ(provider.CeCreateProcess(text.c_str(), nullptr, nullptr, nullptr, 0, 0, nullptr,
                                       nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(provider.CeGetLastError(), CE_ERROR_ACCESS_DENIED);
}

// The deployment road: the cabinet written through the provider, the device's
// installer started with its path, the agent installed at the expected size.
TEST_F(RemoteApiOnHandheld, TheInstallerStartedThroughTheProviderInstallsTheCabinet) {
    std::string cabinet;
    ASSERT_TRUE(ReadFile(VISTREL_TEST_SETUPCAB, &cabinet));
    ASSERT_EQ(provider.WriteNew("\\Vistrel.cab", cabinet), 0u);
    std::u16string installer = Wide("wceload.exe");
    // The command line carries the device's path of the cabinet, not the host's, since the
    // installer runs on the device's side.
    std::u16string line = Wide("\\Vistrel.cab");
    ASSERT_NE(provider.CeCreateProcess(installer.c_str(), line.c_str(), nullptr, nullptr, 0, 0,
                                       nullptr, nullptr, nullptr, nullptr),
              0);
    // The start returns before the installer is done, so the cabinet's disappearance serves as the
    // sign of its end. The checks below count on the installed files being in place by then; an
    // installer that removed the cabinet first would make them unreliable.
    ASSERT_TRUE(WaitUntil([&] { return !FileExists(root + "/Vistrel.cab"); }, 10000));
    CeHandle agent = provider.Open("\\windows\\cevistrel.exe", CE_GENERIC_READ, CE_OPEN_EXISTING);
    ASSERT_NE(agent, CE_INVALID_HANDLE_VALUE);
    EXPECT_EQ(provider.CeGetFileSize(agent, nullptr), kExpectedAgentSize);
    provider.CeCloseHandle(agent);
    EXPECT_TRUE(FileExists(root + "/Programs/Vistrel.desktop"));
}

// The length is given in characters, and the result does not count the closing zero: "\windows" is
// 8, "\Programs" 9. A failure returns 0, with the reason in CeGetLastError: 5 characters are too
// few for "\Programs", and 12345 names no folder it knows.
TEST_F(RemoteApiOnHandheld, SpecialFolders) {
    CeWChar buffer[64];
    EXPECT_EQ(provider.CeGetSpecialFolderPath(CE_CSIDL_WINDOWS, 64, buffer), 8);
    EXPECT_EQ(std::u16string(buffer), u"\\windows");
    EXPECT_EQ(provider.CeGetSpecialFolderPath(CE_CSIDL_PROGRAMS, 64, buffer), 9);
    EXPECT_EQ(std::u16string(buffer), u"\\Programs");
    EXPECT_EQ(provider.CeGetSpecialFolderPath(CE_CSIDL_PROGRAMS, 5, buffer), 0);
    EXPECT_EQ(provider.CeGetLastError(), CE_ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(provider.CeGetSpecialFolderPath(12345, 64, buffer), 0);
    EXPECT_EQ(provider.CeGetLastError(), CE_ERROR_INVALID_PARAMETER);
}

TEST_F(RemoteApiOnHandheld, TheLinkEndsWithTheDevice) {
    // The file is opened while the link is up, so that the test holds a handle that outlives the
    // device.
    CeHandle file = provider.Open("\\note.txt", CE_GENERIC_WRITE, CE_CREATE_NEW);
    ASSERT_NE(file, CE_INVALID_HANDLE_VALUE);
    int status = 0;
    ASSERT_TRUE(device.SignalAndWait(SIGTERM, &status));
    // The file itself may still be in the root folder, but the handle belongs to a link that has
    // ended. The write must fail as a link error and not reach the disk.
    EXPECT_EQ(provider.CeWriteFile(file, "x", 1, nullptr, nullptr), 0);
    EXPECT_EQ(provider.CeGetLastError(), CE_ERROR_NOT_READY);
    EXPECT_EQ(provider.CeRapiGetError(), CE_RAPI_E_NOT_LINKED);
    EXPECT_EQ(provider.Open("\\other.txt", CE_GENERIC_WRITE, CE_CREATE_NEW),
              CE_INVALID_HANDLE_VALUE);
    // Linking again finds no device.
    CeRapiInit init{};
    init.cbSize = sizeof init;
    provider.CeRapiInitEx(&init);
    ASSERT_TRUE(EventSignalled(init));
    // A fresh attempt says that no device was found, while calls on the ended link say that they
    // are not linked.
    EXPECT_EQ(init.nResult, CE_RAPI_E_NO_DEVICE);
}

// A hard link planted in the device root names a file outside it: no way of
// opening it for writing may reach that file, and create-new still reports
// that the file exists.
TEST_F(RemoteApiOnHandheld, AHardLinkToAFileOutsideTheRootIsNeverWrittenThrough) {
    TempFolder outside;
    const std::string secret = outside.Path() + "/secret.txt";
    ASSERT_TRUE(WriteFile(secret, "outside"));
    // A hard link needs both names on one file system; if the temporary folders were on different
    // ones, the test would stop here with the system's reason.
    ASSERT_EQ(::link(secret.c_str(), (root + "/planted.txt").c_str()), 0) << std::strerror(errno);
    struct Case {
        std::uint32_t access;
        std::uint32_t creation;
        std::uint32_t error;
    };
    // Unlike a symbolic link, this name has no target to follow: its path lies within the root.
    // Create-always and truncate would empty the file on opening, the others would give a handle
    // to write with. Create-new is the exception in its error, since the name is already taken.
    const Case cases[] = {
        {CE_GENERIC_WRITE, CE_CREATE_ALWAYS, CE_ERROR_ACCESS_DENIED},
        {CE_GENERIC_WRITE, CE_OPEN_ALWAYS, CE_ERROR_ACCESS_DENIED},
        {CE_GENERIC_WRITE, CE_OPEN_EXISTING, CE_ERROR_ACCESS_DENIED},
        {CE_GENERIC_WRITE, CE_TRUNCATE_EXISTING, CE_ERROR_ACCESS_DENIED},
        {CE_GENERIC_READ | CE_GENERIC_WRITE, CE_OPEN_EXISTING, CE_ERROR_ACCESS_DENIED},
        {CE_GENERIC_WRITE, CE_CREATE_NEW, CE_ERROR_FILE_EXISTS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "access " << std::hex << c.access << " creation " << c.creation);
        CeHandle file = provider.Open("\\planted.txt", c.access, c.creation);
        // Should an opening succeed, the test really writes, so that the check below shows whether
        // the outside file was reached. The failure is recorded without leaving the loop, and the
        // remaining cases still run.
        if (file != CE_INVALID_HANDLE_VALUE) {
            provider.CeWriteFile(file, "overwritten", 11, nullptr, nullptr);
            provider.CeCloseHandle(file);
            ADD_FAILURE() << "opened for writing";
        } else {
            EXPECT_EQ(provider.CeGetLastError(), c.error);
        }
        std::string content;
        ASSERT_TRUE(ReadFile(secret, &content));
        EXPECT_EQ(content, "outside");
    }
    // Reading it stays possible: it is the device's own file as well.
    CeHandle file = provider.Open("\\planted.txt", CE_GENERIC_READ, CE_OPEN_EXISTING);
    EXPECT_NE(file, CE_INVALID_HANDLE_VALUE);
    // The 7 bytes of "outside": the file behind the link is the one that is read.
    EXPECT_EQ(provider.CeGetFileSize(file, nullptr), 7u);
    provider.CeCloseHandle(file);
    // A file of the device with one name is written as before.
    ASSERT_TRUE(WriteFile(root + "/own.txt", "old"));
    file = provider.Open("\\own.txt", CE_GENERIC_WRITE, CE_CREATE_ALWAYS);
    ASSERT_NE(file, CE_INVALID_HANDLE_VALUE);
    EXPECT_NE(provider.CeWriteFile(file, "new", 3, nullptr, nullptr), 0);
    provider.CeCloseHandle(file);
    std::string own;
    ASSERT_TRUE(ReadFile(root + "/own.txt", &own));
    EXPECT_EQ(own, "new");
}

// The program's name is swapped to and fro with a symbolic link to a program
// outside the root while the provider starts it again and again: whatever the
// timing, the outside program never runs (each start runs the file it looked
// up, or is refused).
TEST_F(RemoteApiOnHandheld, AProgramSwappedForALinkAfterItsLookupNeverRunsOutsideTheRoot) {
    TempFolder outside;
    const std::string marker = outside.Path() + "/ran";
    const std::string evil = outside.Path() + "/evil.exe";
    // The script's one command creates the empty marker file, so the marker's existence proves
    // that the script ran.
    ASSERT_TRUE(WriteFile(evil, "#!/bin/sh\n: > '" + marker + "'\n", 0755));
    std::string probe;
    ASSERT_TRUE(ReadFile(VISTREL_TEST_PROBE, &probe));
    const std::string program = root + "/windows/p.exe";
    const std::string other = root + "/windows/other.exe";
    ASSERT_TRUE(WriteFile(program, probe, 0755));
    ASSERT_EQ(::symlink(evil.c_str(), other.c_str()), 0);

    std::atomic<bool> stop{false};
    std::atomic<int> swaps{0};
    std::thread swapper([&] {
        while (!stop.load()) {
            // The exchange swaps both names in one step, so p.exe exists at any moment, either as
            // the probe or as the link. With two plain renames there would be gaps in which a
            // start could rightly report a missing file.
            if (::renameat2(AT_FDCWD, program.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE) ==
                0) {
                swaps.fetch_add(1);
            }
        }
    });
    std::u16string name = Wide("\\windows\\p.exe");
    int started = 0;
    int refused = 0;
    for (int i = 0; i < 150; ++i) {
        if (provider.CeCreateProcess(name.c_str(), nullptr, nullptr, nullptr, 0, 0, nullptr,
                                     nullptr, nullptr, nullptr) != 0) {
            ++started;
        } else if (provider.CeGetLastError() == CE_ERROR_ACCESS_DENIED) {
            ++refused;
        }
    }
    // The thread is ended before anything is checked: leaving the test with a thread not yet
    // joined would end the whole program.
    stop.store(true);
    swapper.join();
    // These three show that the race took place: names were swapped, and the provider met both the
    // program and the link. Without them a run in which nothing was swapped would pass and prove
    // nothing.
    EXPECT_GT(swaps.load(), 0);
    EXPECT_GT(started, 0);
    EXPECT_GT(refused, 0);
    // Any third outcome breaks the sum: 90 started, 59 refused and one "file not found" make 149.
    EXPECT_EQ(started + refused, 150);
    // Give a wrongly started outside program the time to show itself.
    EXPECT_FALSE(WaitUntil([&] { return FileExists(marker); }, 1500))
        << "a program outside the device root ran";
}

// The desktop's own scaling, theme and session never reach a device program.
TEST_F(RemoteApiOnHandheld, TheDesktopsScalingAndThemeDoNotReachADeviceProgram) {
    const char* const leaking[] = {"QT_SCALE_FACTOR=2",
                                   "QT_SCREEN_SCALE_FACTORS=2;2",
                                   "QT_AUTO_SCREEN_SCALE_FACTOR=1",
                                   "QT_ENABLE_HIGHDPI_SCALING=1",
                                   "QT_QPA_PLATFORMTHEME=gtk3",
                                   "QT_STYLE_OVERRIDE=fusion",
                                   "GDK_SCALE=2",
                                   "GDK_DPI_SCALE=0.5",
                                   "GTK_THEME=Adwaita:dark",
                                   "XCURSOR_SIZE=48",
                                   "WAYLAND_DISPLAY=wayland-0",
                                   "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/0/bus",
                                   "XDG_RUNTIME_DIR=/run/user/0",
                                   "XDG_CONFIG_HOME=/desktop/config",
                                   "LD_PRELOAD=libdesktop.so",
                                   "QT_PLUGIN_PATH=/desktop/plugins"};
    std::vector<std::string> names;
    for (const char* entry : leaking) {
        std::string text = entry;
        names.push_back(text.substr(0, text.find('=')));
        // putenv puts the given string itself into the environment without copying it. These are
        // literals, which last as long as the program, and the cast only serves the function's
        // signature.
        ASSERT_EQ(::putenv(const_cast<char*>(entry)), 0);
    }
    ASSERT_EQ(::setenv("LANG", "C.UTF-8", 1), 0);
    std::string probe;
    ASSERT_TRUE(ReadFile(VISTREL_TEST_PROBE, &probe));
    ASSERT_EQ(provider.WriteNew("\\windows\\probe.exe", probe), 0u);
    std::u16string program = Wide("\\windows\\probe.exe");
    // The result is kept and checked after the variables are taken off again. An assertion here
    // would leave the test early and pass them on to the tests that follow in this process.
    const bool ok = provider.CeCreateProcess(program.c_str(), nullptr, nullptr, nullptr, 0, 0,
                                             nullptr, nullptr, nullptr, nullptr) != 0;
    for (const std::string& name : names) {
        ::unsetenv(name.c_str());
    }
    ASSERT_TRUE(ok) << provider.CeGetLastError();
    std::string report;
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(root + "/probe.out", &report); }, 10000));
    for (const std::string& name : names) {
        EXPECT_EQ(ReportValue(report, "env." + name), "<none>") << report;
    }
    // The counterpart: an environment that was simply emptied would pass the loop above, but not
    // these.
    EXPECT_EQ(ReportValue(report, "env.LANG"), "C.UTF-8");
    EXPECT_EQ(ReportValue(report, "env.PATH"), std::getenv("PATH"));
    EXPECT_EQ(ReportValue(report, "env.DISPLAY"), device.Registration().display);
    EXPECT_EQ(ReportValue(report, "env.HOME"), root);
    EXPECT_EQ(ReportValue(report, "env.QT_QPA_PLATFORM"), "xcb");
}

// Tests the function on a list of its own, without a handheld. The list ends with a null pointer
// as environ does, and NOEQUALS, an entry without a value, must be dropped.
TEST(DeviceEnvironmentTest, PassesOnlyTheAllowListAndSetsTheDevicesOwn) {
    const char* base[] = {"PATH=/usr/bin",     "LANG=de_DE.UTF-8",
                          "LC_TIME=C",         "TZ=UTC",
                          "QT_SCALE_FACTOR=2", "GTK_THEME=x",
                          "DISPLAY=:0",        "HOME=/home/desktop",
                          "XCURSOR_SIZE=48",   "QT_QPA_PLATFORM=wayland",
                          "NOEQUALS",          nullptr};
    const std::vector<std::string> env =
        DeviceEnvironment(const_cast<char* const*>(base), ":7", "/device/root");
    // The comparison includes the order: first the entries let through, as they stood, then the
    // device's own. DISPLAY and HOME appear once, with the device's values, so no program can find
    // the desktop's ones first.
    EXPECT_EQ(env, (std::vector<std::string>{
                       "PATH=/usr/bin", "LANG=de_DE.UTF-8", "LC_TIME=C", "TZ=UTC", "DISPLAY=:7",
                       "VISTREL_DEVICE_ROOT=/device/root", "HOME=/device/root",
                       "QT_QPA_PLATFORM=xcb", "GDK_BACKEND=x11"}));
    // The prefix alone is no name; something has to follow it, as in LC_ALL.
    EXPECT_FALSE(IsDeviceEnvironmentName("LC_"));
    EXPECT_TRUE(IsDeviceEnvironmentName("LC_ALL"));
}

}  // namespace

namespace {

// "Start the agent with the device" on the emulated handheld: the link puts
// a start entry in the device root's Autostart folder, and the handheld
// starts the installed agent with the entry's words when it starts, on its
// display; taken off again, the next start starts nothing.
TEST_F(RemoteApiOnHandheld, TheStartEntryStartsTheAgentWhenTheHandheldStarts) {
    const auto setStartEntry = reinterpret_cast<PFN_VistrelSetStartEntry>(
        ::dlsym(provider.library, "VistrelSetStartEntry"));
    ASSERT_NE(setStartEntry, nullptr);
    const std::string entry = root + "/Autostart/vistrel-agent";
    // Nothing to start yet; words that are no plain words are refused.
    EXPECT_EQ(setStartEntry(1, "/LAUNCHBYPC --reconnect"), VISTREL_START_ENTRY_FAILED);
    EXPECT_FALSE(FileExists(entry));
    std::string probe;
    ASSERT_TRUE(ReadFile(VISTREL_TEST_PROBE, &probe));
    // The probe takes the agent's place, so its report shows with which words and on which display
    // the handheld started it. With the file there, the refusals below can only be due to the
    // words.
    ASSERT_EQ(provider.WriteNew("\\windows\\cevistrel.exe", probe), 0u);
    for (const char* words : {"/LAUNCHBYPC;reboot", "a  b", " a", "$(x)"}) {
        EXPECT_EQ(setStartEntry(1, words), VISTREL_START_ENTRY_FAILED) << words;
    }
    EXPECT_FALSE(FileExists(entry));

    EXPECT_EQ(setStartEntry(1, "/LAUNCHBYPC --reconnect"), VISTREL_START_ENTRY_HANDHELD);
    EXPECT_TRUE(FileExists(entry));
    // The link is given up before the handheld is stopped and started again. The root folder stays
    // the same, so the entry is found at the next start, while the display is compared with the
    // new registration.
    provider.CeRapiUninit();
    ASSERT_TRUE(device.Stop());
    ASSERT_TRUE(device.Start()) << device.Log();
    std::string report;
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(root + "/probe.out", &report); }, 10000));
    // The entry's text is split at the blank: the program's name and two words make 3.
    EXPECT_EQ(ReportValue(report, "argc"), "3");
    EXPECT_EQ(ReportValue(report, "arg1"), "/LAUNCHBYPC");
    EXPECT_EQ(ReportValue(report, "arg2"), "--reconnect");
    EXPECT_EQ(ReportValue(report, "display"), device.Registration().display);
    EXPECT_EQ(ReportValue(report, "root"), root);
    bool recorded = false;
    for (const DeviceProcess& child : device.Registration().children) {
        recorded = recorded || child.name == "autostart";
    }
    EXPECT_TRUE(recorded) << "the handheld's stop ends what its start entries started";

    // The first link ended before the restart, and taking the entry off goes through the link, so
    // a new one is made.
    CeRapiInit init{};
    init.cbSize = sizeof init;
    provider.CeRapiInitEx(&init);
    ASSERT_TRUE(EventSignalled(init));
    ASSERT_EQ(init.nResult, CE_RAPI_OK);
    EXPECT_EQ(setStartEntry(0, nullptr), VISTREL_START_ENTRY_NONE);
    EXPECT_FALSE(FileExists(entry));
    EXPECT_EQ(setStartEntry(0, nullptr), VISTREL_START_ENTRY_NONE) << "none was there: no fault";
    provider.CeRapiUninit();
    ASSERT_TRUE(device.Stop());
    // The report of the earlier start is removed, since the last check takes a report as the sign
    // that the agent was started again.
    ASSERT_EQ(::unlink((root + "/probe.out").c_str()), 0);
    ASSERT_TRUE(device.Start()) << device.Log();
    for (const DeviceProcess& child : device.Registration().children) {
        EXPECT_NE(child.name, "autostart");
    }
    EXPECT_FALSE(FileExists(root + "/probe.out"));
    // TearDown's CeRapiUninit needs a link again.
    provider.CeRapiInitEx(&init);
}

}  // namespace

namespace {

// The user's Disconnect ends the handheld's agents, however they were
// started, and nothing else of the device.
TEST_F(RemoteApiOnHandheld, EndAgentEndsEveryAgentOfTheRootAndNothingElse) {
    const auto endAgent =
        reinterpret_cast<PFN_VistrelEndAgent>(::dlsym(provider.library, "VistrelEndAgent"));
    ASSERT_NE(endAgent, nullptr);
    EXPECT_EQ(endAgent(), 0) << "no agent runs";
    // A copy of sleep serves as the agent: it does nothing but run for the given 600 seconds, so
    // one that is gone early was ended by the call under test.
    std::string sleeper;
    ASSERT_TRUE(ReadFile("/bin/sleep", &sleeper));
    ASSERT_EQ(provider.WriteNew("\\windows\\cevistrel.exe", sleeper), 0u);
    ASSERT_EQ(provider.WriteNew("\\windows\\other.exe", sleeper), 0u);
    std::vector<pid_t> agents;
    for (const char* program :
         {"\\windows\\cevistrel.exe", "\\windows\\cevistrel.exe", "\\windows\\other.exe"}) {
        std::u16string wide = Wide(program);
        std::u16string line = Wide("600");
        CeProcessInformation info{};
        ASSERT_NE(provider.CeCreateProcess(wide.c_str(), line.c_str(), nullptr, nullptr, 0, 0,
                                           nullptr, nullptr, nullptr, &info),
                  0);
        // The order is used below: 0 and 1 are the two agents, 2 is the other program.
        agents.push_back(static_cast<pid_t>(info.dwProcessId));
    }
    std::vector<std::uint64_t> starts;
    for (pid_t pid : agents) {
        std::optional<std::uint64_t> start;
        // Each start time is noted before endAgent is called, because a process number alone could
        // by then belong to a new process.
        ASSERT_TRUE(WaitUntil([&] { return (start = ProcessStartTime(pid)).has_value(); }, 5000));
        starts.push_back(*start);
    }
    // The result is the number of agents ended. The checks follow without waiting, so the call may
    // return only once the agents are really gone.
    EXPECT_EQ(endAgent(), 2);
    EXPECT_FALSE(IsSameProcessRunning(agents[0], starts[0]));
    EXPECT_FALSE(IsSameProcessRunning(agents[1], starts[1]));
    // The same program under another name and in the same folder survives, so agents are not
    // picked by content or folder alone. It is killed afterwards, as it would otherwise go on for
    // its 600 seconds.
    EXPECT_TRUE(IsSameProcessRunning(agents[2], starts[2])) << "another program of the device";
    ::kill(agents[2], SIGKILL);
}

}  // namespace
