// The provider's SSH link against a real sshd in a network namespace of its
// own (SshDeviceServer): host keys, the forward of the device's port 15532,
// the device calls and their error codes, and the failures of a link attempt.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "SetupCabInfo.h"
#include "tests/handheld/TestSupport.h"
#include "tests/remoteapi/ProviderLoader.h"
#include "tests/remoteapi/SshLinkFixture.h"

namespace {

TEST_F(SshLink, AnUnknownHostKeyIsRefusedUntilItsFingerprintIsAccepted) {
    EXPECT_EQ(Connect(), CE_RAPI_E_HOST_UNKNOWN);
    EXPECT_NE(Report().find("Host key verification failed"), std::string::npos) << Report();
    // Without a link, device calls fail as without a device.
    EXPECT_EQ(provider.Open("\\x", CE_GENERIC_READ, CE_OPEN_EXISTING), CE_INVALID_HANDLE_VALUE);
    EXPECT_EQ(provider.CeGetLastError(), CE_ERROR_NOT_READY);
    TrustDevice();
    EXPECT_EQ(Connect(), CE_RAPI_OK) << Report() << device.Log();
    // The device got its root folder and its installer.
    EXPECT_TRUE(FileExists(device.DeviceRoot() + "/windows/wceload.exe"));
    EXPECT_TRUE(FileExists(device.DeviceRoot() + "/Programs"));
}

// The installer a link puts on the device is the device build of the
// device's architecture, by its uname -m, as the provider carries it; a
// device of an architecture it carries none for gets none, and the link
// stands all the same (the viewer then finds no agent for it either).
struct InstallerCase {
    const char* machine;       // the device's uname -m
    const char* architecture;  // the device build it gets; "" for none
};

void PrintTo(const InstallerCase& c, std::ostream* os) {
    *os << c.machine;
}

class SshLinkInstaller : public SshLink, public ::testing::WithParamInterface<InstallerCase> {
protected:
    void PrepareDevice() override { device.architecture = GetParam().machine; }
};

TEST_P(SshLinkInstaller, TheDeviceGetsTheInstallerOfItsArchitecture) {
    const std::string carried =
        std::string(VISTREL_TEST_DEVICE_PROGRAMS) + "/" + GetParam().architecture + "/wceload.exe";
    if (*GetParam().architecture != '\0' && !FileExists(carried)) {
        GTEST_SKIP() << "this build makes no device installer for " << GetParam().architecture;
    }
    TrustDevice();
    ASSERT_EQ(Connect(), CE_RAPI_OK) << Report() << device.Log();
    const std::string put = device.DeviceRoot() + "/windows/wceload.exe";
    EXPECT_TRUE(FileExists(device.DeviceRoot() + "/Programs"));
    if (*GetParam().architecture == '\0') {
        EXPECT_FALSE(FileExists(put));
        return;
    }
    std::string installer;
    std::string deviceBuild;
    ASSERT_TRUE(ReadFile(put, &installer));
    ASSERT_TRUE(ReadFile(carried, &deviceBuild));
    EXPECT_TRUE(installer == deviceBuild)
        << "the device's installer is not the " << GetParam().architecture << " device build";
    struct stat info {};
    ASSERT_EQ(::stat(put.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
}

INSTANTIATE_TEST_SUITE_P(
    Machines, SshLinkInstaller,
    ::testing::Values(InstallerCase{"x86_64", "amd64"}, InstallerCase{"aarch64", "arm64"},
                      InstallerCase{"armv7l", "armhf"}, InstallerCase{"armv8l", "armhf"},
                      InstallerCase{"armv6l", ""}, InstallerCase{"riscv64", ""}),
    [](const ::testing::TestParamInfo<InstallerCase>& info) {
        return std::string(info.param.machine);
    });

TEST_F(SshLink, AChangedHostKeyRefusesTheLink) {
    // The trusted line names the device with a key that is not its own.
    TrustDevice();
    std::string known;
    ASSERT_TRUE(ReadFile(device.KnownHosts(), &known));
    std::string other;
    ASSERT_TRUE(ReadFile(device.OtherKey() + ".pub", &other));
    const std::string name = known.substr(0, known.find(' '));
    ASSERT_TRUE(WriteFile(device.KnownHosts(), name + " " + other, 0600));
    EXPECT_EQ(Connect(), CE_RAPI_E_HOST_KEY_CHANGED) << Report();
}

TEST_F(SshLink, AKeyTheDeviceDoesNotKnowIsRefused) {
    TrustDevice();
    device.identityFile = device.OtherKey();
    EXPECT_EQ(Connect(), CE_RAPI_E_AUTH_REFUSED) << Report();
    EXPECT_NE(Report().find("Permission denied"), std::string::npos) << Report();
}

TEST_F(SshLink, AHostWithoutSshdIsUnreachable) {
    VistrelDeviceLink link = device.Link();
    link.pszHost = "127.0.0.1";
    link.nPort = 1;
    link.pszSshConfig = "/dev/null";
    ASSERT_EQ(provider.SetDeviceLink()(&link), CE_RAPI_OK);
    CeRapiInit init{};
    init.cbSize = sizeof init;
    provider.CeRapiInitEx(&init);
    ASSERT_TRUE(EventSignalled(init));
    EXPECT_EQ(init.nResult, CE_RAPI_E_UNREACHABLE) << Report();
    EXPECT_NE(Report().find("Connection refused"), std::string::npos) << Report();
}

TEST_F(SshLink, ATakenPortOnTheDeviceFailsTheLink) {
    TrustDevice();
    const pid_t listener = device.HoldPort(15532);
    ASSERT_GT(listener, 0);
    EXPECT_EQ(Connect(), CE_RAPI_E_PORT_TAKEN) << Report();
    int status = 0;
    ::kill(listener, SIGKILL);
    WaitForChild(listener, 5000, &status);
}

TEST_F(SshLink, DeviceFilesKeepTheDevicesErrorCodes) {
    TrustDevice();
    ASSERT_EQ(Connect(), CE_RAPI_OK) << Report();
    const std::string root = device.DeviceRoot();
    std::string data(70000, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<char>(i * 7);
    }
    ASSERT_EQ(provider.WriteNew("\\Vistrel.cab", data), 0u);
    std::string onDevice;
    ASSERT_TRUE(ReadFile(root + "/Vistrel.cab", &onDevice));
    EXPECT_TRUE(onDevice == data);
    // Create-new on an existing file: 80, nothing written.
    EXPECT_EQ(provider.WriteNew("\\Vistrel.cab", "other"), CE_ERROR_FILE_EXISTS);
    ASSERT_TRUE(ReadFile(root + "/Vistrel.cab", &onDevice));
    EXPECT_TRUE(onDevice == data);
    // Size and read back.
    CeHandle file = provider.Open("\\Vistrel.cab", CE_GENERIC_READ, CE_OPEN_EXISTING);
    ASSERT_NE(file, CE_INVALID_HANDLE_VALUE);
    std::uint32_t high = 9;
    EXPECT_EQ(provider.CeGetFileSize(file, &high), data.size());
    EXPECT_EQ(high, 0u);
    std::string back(data.size(), '\0');
    std::uint32_t read = 0;
    ASSERT_NE(provider.CeReadFile(file, back.data(), 1000, &read, nullptr), 0);
    EXPECT_EQ(read, 1000u);
    ASSERT_NE(provider.CeReadFile(file, back.data() + 1000, static_cast<std::uint32_t>(data.size()),
                                  &read, nullptr),
              0);
    EXPECT_EQ(read, data.size() - 1000);
    EXPECT_TRUE(back == data);
    EXPECT_NE(provider.CeCloseHandle(file), 0);

    // Missing file 2, missing folder 3, a link on the way 5, a second name 5.
    TempFolder outside;
    ASSERT_TRUE(WriteFile(outside.Path() + "/secret", "outside"));
    ASSERT_EQ(::symlink(outside.Path().c_str(), (root + "/out").c_str()), 0);
    ASSERT_EQ(::link((outside.Path() + "/secret").c_str(), (root + "/planted").c_str()), 0);
    struct Case {
        const char* path;
        std::uint32_t access;
        std::uint32_t creation;
        std::uint32_t error;
    };
    const Case cases[] = {
        {"\\windows\\cevistrel.exe", CE_GENERIC_READ, CE_OPEN_EXISTING, CE_ERROR_FILE_NOT_FOUND},
        {"\\nofolder\\file", CE_GENERIC_READ, CE_OPEN_EXISTING, CE_ERROR_PATH_NOT_FOUND},
        {"\\out\\secret", CE_GENERIC_READ, CE_OPEN_EXISTING, CE_ERROR_ACCESS_DENIED},
        {"\\out\\new", CE_GENERIC_WRITE, CE_CREATE_NEW, CE_ERROR_ACCESS_DENIED},
        {"\\..\\escape", CE_GENERIC_WRITE, CE_CREATE_NEW, CE_ERROR_ACCESS_DENIED},
        {"\\planted", CE_GENERIC_WRITE, CE_CREATE_ALWAYS, CE_ERROR_ACCESS_DENIED},
        {"\\planted", CE_GENERIC_WRITE, CE_CREATE_NEW, CE_ERROR_FILE_EXISTS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(provider.Open(c.path, c.access, c.creation), CE_INVALID_HANDLE_VALUE);
        EXPECT_EQ(provider.CeGetLastError(), c.error);
    }
    std::string secret;
    ASSERT_TRUE(ReadFile(outside.Path() + "/secret", &secret));
    EXPECT_EQ(secret, "outside");
    EXPECT_FALSE(FileExists(outside.Path() + "/new"));
}

TEST_F(SshLink, AProgramStartsDetachedWithTheDevicesDisplayAndACleanEnvironment) {
    TrustDevice();
    ASSERT_EQ(::setenv("QT_SCALE_FACTOR", "2", 1), 0);
    ASSERT_EQ(Connect(), CE_RAPI_OK) << Report();
    std::string probe;
    ASSERT_TRUE(ReadFile(VISTREL_TEST_PROBE, &probe));
    ASSERT_EQ(provider.WriteNew("\\windows\\probe.exe", probe), 0u);
    EXPECT_EQ(Start("\\windows\\probe.exe", "/LAUNCHBYPC"), 0u);
    ::unsetenv("QT_SCALE_FACTOR");
    const std::string root = device.DeviceRoot();
    std::string report;
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(root + "/probe.out", &report); }, 10000));
    EXPECT_EQ(ReportValue(report, "display"), ":77");
    EXPECT_EQ(ReportValue(report, "cwd"), root);
    EXPECT_EQ(ReportValue(report, "root"), root);
    EXPECT_EQ(ReportValue(report, "home"), root);
    EXPECT_EQ(ReportValue(report, "qpa"), "xcb");
    EXPECT_EQ(ReportValue(report, "argc"), "2");
    EXPECT_EQ(ReportValue(report, "arg1"), "/LAUNCHBYPC");
    EXPECT_EQ(ReportValue(report, "env.QT_SCALE_FACTOR"), "<none>");
    EXPECT_EQ(ReportValue(report, "env.SSH_CONNECTION"), "<none>");

    // A bare name is looked for in \windows; a missing program is 2; a file
    // that is not executable 5.
    ASSERT_EQ(::unlink((root + "/probe.out").c_str()), 0);
    EXPECT_EQ(Start("probe.exe", ""), 0u);
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(root + "/probe.out", &report); }, 10000));
    EXPECT_EQ(ReportValue(report, "argc"), "1");
    EXPECT_EQ(Start("\\windows\\cevistrel.exe", "/LAUNCHBYPC"), CE_ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(Start("missing.exe", ""), CE_ERROR_FILE_NOT_FOUND);
    ASSERT_TRUE(WriteFile(root + "/windows/text.exe", "just text\n", 0644));
    EXPECT_EQ(Start("\\windows\\text.exe", ""), CE_ERROR_ACCESS_DENIED);
}

// The deployment's road over SSH: the cabinet written through the link, the
// device's installer (the device build of this computer's architecture, put
// there by the link) started with
// its path, the agent installed at the expected size.
TEST_F(SshLink, TheDevicesInstallerInstallsTheCabinet) {
    TrustDevice();
    ASSERT_EQ(Connect(), CE_RAPI_OK) << Report();
    std::string cabinet;
    ASSERT_TRUE(ReadFile(VISTREL_TEST_SETUPCAB, &cabinet));
    ASSERT_EQ(provider.WriteNew("\\Vistrel.cab", cabinet), 0u);
    EXPECT_EQ(Start("wceload.exe", "\\Vistrel.cab"), 0u);
    const std::string root = device.DeviceRoot();
    ASSERT_TRUE(WaitUntil([&] { return !FileExists(root + "/Vistrel.cab"); }, 10000));
    CeHandle agent = provider.Open("\\windows\\cevistrel.exe", CE_GENERIC_READ, CE_OPEN_EXISTING);
    ASSERT_NE(agent, CE_INVALID_HANDLE_VALUE);
    EXPECT_EQ(provider.CeGetFileSize(agent, nullptr), kExpectedAgentSize);
    provider.CeCloseHandle(agent);
    EXPECT_TRUE(FileExists(root + "/Programs/Vistrel.desktop"));
}

TEST_F(SshLink, ALinkThatDropsFailsTheNextCallAsWithoutALink) {
    TrustDevice();
    ASSERT_EQ(Connect(), CE_RAPI_OK) << Report();
    device.Stop();
    EXPECT_EQ(provider.Open("\\x", CE_GENERIC_WRITE, CE_CREATE_NEW), CE_INVALID_HANDLE_VALUE);
    EXPECT_EQ(provider.CeGetLastError(), CE_ERROR_NOT_READY);
    EXPECT_EQ(provider.CeRapiGetError(), CE_RAPI_E_NOT_LINKED);
    EXPECT_EQ(provider.Open("\\y", CE_GENERIC_WRITE, CE_CREATE_NEW), CE_INVALID_HANDLE_VALUE);
    EXPECT_EQ(provider.CeGetLastError(), CE_ERROR_NOT_READY);
}

TEST_F(SshLink, ABadChoiceIsRefused) {
    VistrelDeviceLink link = device.Link();
    link.pszHost = "-oProxyCommand=evil";
    EXPECT_EQ(provider.SetDeviceLink()(&link), CE_RAPI_E_INVALID_ARG);
    link = device.Link();
    link.pszKnownHostsFile = "";
    EXPECT_EQ(provider.SetDeviceLink()(&link), CE_RAPI_E_INVALID_ARG);
    link = device.Link();
    link.pszDisplay = ":0\nLD_PRELOAD=x";
    EXPECT_EQ(provider.SetDeviceLink()(&link), CE_RAPI_E_INVALID_ARG);
    link = device.Link();
    link.cbSize = 8;
    EXPECT_EQ(provider.SetDeviceLink()(&link), CE_RAPI_E_INVALID_ARG);
}

// Without a display in the link's settings, a started program gets the one of
// the device user's running session (a program of the device user that runs
// with DISPLAY set), and the probe reports it.
class SshLinkSessionDisplay : public SshLink {
protected:
    void PrepareDevice() override {
        device.display.clear();
        device.sessionDisplay = ":55";
    }
};

TEST_F(SshLinkSessionDisplay, ProgramsGetTheDisplayOfTheDevicesSession) {
    TrustDevice();
    ASSERT_EQ(Connect(), CE_RAPI_OK) << Report();
    char probe[256] = {};
    ASSERT_GT(provider.ProbeDevice()(probe, sizeof probe), 0u) << Report();
    EXPECT_EQ(ReportValue(probe, "display"), ":55") << probe;
    std::string program;
    ASSERT_TRUE(ReadFile(VISTREL_TEST_PROBE, &program));
    ASSERT_EQ(provider.WriteNew("\\windows\\probe.exe", program), 0u);
    EXPECT_EQ(Start("\\windows\\probe.exe", ""), 0u);
    std::string report;
    ASSERT_TRUE(
        WaitUntil([&] { return ReadFile(device.DeviceRoot() + "/probe.out", &report); }, 10000));
    EXPECT_EQ(ReportValue(report, "display"), ":55");
    EXPECT_EQ(ReportValue(report, "env.XAUTHORITY"), device.Folder() + "/Xauthority");
}

#ifdef VISTREL_TEST_AGENT
// The device's loader judges the program: what it lacks is named, and the
// scratch copy never stays.
class SshLinkMissingLibrary : public SshLink {
protected:
    // The window agent needs Qt; this device has none of its core.
    void PrepareDevice() override { device.missingLibraries = {"libQt6Core.so.6"}; }
};

TEST_F(SshLinkMissingLibrary, TheLibraryCheckNamesWhatTheDeviceLacks) {
    TrustDevice();
    ASSERT_EQ(Connect(), CE_RAPI_OK) << Report();
    std::string agent;
    ASSERT_TRUE(ReadFile(VISTREL_TEST_AGENT, &agent));
    char missing[256] = {};
    EXPECT_EQ(provider.CheckLibraries()(agent.data(), static_cast<std::uint32_t>(agent.size()),
                                        missing, sizeof missing),
              VISTREL_LIBRARIES_MISSING)
        << Report();
    EXPECT_EQ(std::string(missing), "libQt6Core.so.6\n");
    // A program that needs nothing the device lacks (the shell).
    std::string shell;
    ASSERT_TRUE(ReadFile("/bin/sh", &shell));
    EXPECT_EQ(provider.CheckLibraries()(shell.data(), static_cast<std::uint32_t>(shell.size()),
                                        missing, sizeof missing),
              VISTREL_LIBRARIES_PRESENT)
        << Report();
    EXPECT_EQ(std::string(missing), "");
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(device.DeviceRoot())) {
        left.push_back(entry.path().filename().string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"Programs", "windows"}));
}
#endif

}  // namespace
