// "Connect To Device" and LoadRemoteApi: the exact remote calls against the
// scripted provider, and the whole deployment against a real emulated
// handheld through the real provider.
#include <stdlib.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/EnvironmentNames.h"
#include "tests/deploy/DeployTestSupport.h"
#include "tests/deploy/FakeProviderControl.h"
#include "tests/deploy/HandheldDeploymentTest.h"
#include "viewer/deploy/DeviceDeployment.h"
#include "viewer/deploy/RapiLink.h"
#include "viewer/deploy/SetupCab.h"

namespace {

// Covers the deployment at two levels. The parameterised cases hand LoadRemoteApi and
// OnConnectToDevice a provider library whose answers are scripted, then compare the message ids
// and the log of remote calls text for text, so an extra, missing or reordered call fails the
// case. The handheld tests press once against an emulated device and look for the results in its
// root folder, its processes and the recorded messages. The last test has no device and bounds how
// long a failed attempt may take.
const std::string kFake = FAKE_PROVIDER_PATH;

// ---------------------------------------------------------------------------
// LoadRemoteApi

struct LoadCase {
    const char* name;
    std::string library;
    bool expected;
    // The ids in the order in which they must be shown; empty means that no message may appear.
    std::vector<int> messages;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name on a failure;
// otherwise it would dump the bytes of the struct.
void PrintTo(const LoadCase& c, std::ostream* os) {
    *os << c.name;
}

class LoadRemoteApiTest : public ::testing::TestWithParam<LoadCase> {};

// The link starts out unloaded, because loading is what LoadRemoteApi does with it. After a
// failure the link must also report itself as not loaded, so a library that was found but turned
// down does not count.
TEST_P(LoadRemoteApiTest, ReportsAMissingProviderWith63003) {
    CRapiLink link(GetParam().library);
    MessageRecorder recorder;
    EXPECT_EQ(LoadRemoteApi(link, recorder.Sink()), GetParam().expected);
    EXPECT_EQ(link.IsLoaded(), GetParam().expected);
    EXPECT_EQ(recorder.ids, GetParam().messages);
}

// NoLibrary has no file to open, while TenOfEleven names a library built without
// CeGetSpecialFolderPath. Both must end in the same message: a provider that lacks a single
// function is refused as a whole.
INSTANTIATE_TEST_SUITE_P(
    Cases, LoadRemoteApiTest,
    ::testing::Values(LoadCase{"Provider", BuildBinPath("librapi.so"), true, {}},
                      LoadCase{"NoLibrary",
                               std::string(VISTREL_BINARY_DIR) + "/no-such-folder/librapi.so",
                               false,
                               {kMsgNoRemoteApiLink}},
                      LoadCase{"TenOfEleven",
                               std::string(INCOMPLETE_PROVIDER_DIR) +
                                   "/CeGetSpecialFolderPath/librapi.so",
                               false,
                               {kMsgNoRemoteApiLink}}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// OnConnectToDevice against the scripted provider: every remote call.

enum class Agent { kNone, kCurrent, kOtherSize };

struct CommandCase {
    const char* name;
    bool bAvailable;
    // Turned into a presence flag and a size by the test, since the expected size is known only at
    // run time.
    Agent agent;
    // The test overwrites bAgentPresent, nAgentSize and nInstalledAgentSize, so values set for
    // these three in a case have no effect.
    FakeDevice device;
    std::vector<int> messages;
    std::string log;  // "%CAB%": the embedded cabinet's size
};

// 12 is the cbSize the caller passes; -1 and 0 are the event descriptor and the result as handed
// in, logged before the provider fills them.
const std::string kInit = "CeRapiInitEx 12 -1 0\n";
const std::string kUninit = "CeRapiUninit\n";
// The numbers are access, share mode, disposition and flags in hexadecimal. Disposition 3 is
// CE_OPEN_EXISTING, so looking for the agent cannot create it.
const std::string kOpenAgent = "CeCreateFile \\windows\\cevistrel.exe 80000000 1 3 80\n";
// Handle 3 is the one the scripted provider gives out for the agent; it has to be closed before
// anything else is called.
const std::string kSizeAgent = "CeGetFileSize 3\nCeCloseHandle 3\n";
const std::string kStartAgent = "CeCreateProcess \\windows\\cevistrel.exe /LAUNCHBYPC\n";
// Disposition 1 is CE_CREATE_NEW, which fails when the file is already there. The
// CabinetLeftBehind case rests on this.
const std::string kCreateCab = "CeCreateFile \\Vistrel.cab 40000000 2 1 80\n";
const std::string kWriteCab = "CeWriteFile 4 %CAB%\n";
const std::string kCloseCab = "CeCloseHandle 4\n";
const std::string kStartInstaller = "CeCreateProcess wceload.exe \\Vistrel.cab\n";
// Part of the expected log because its position matters: after a failed write the error is read
// before the cabinet is closed, as a later call could replace it.
const std::string kLastError = "CeGetLastError\n";

// With no arguments this is a device on which each step succeeds. The arguments are positional, so
// a case that sets a later one spells out the zeros before it.
FakeDevice Scripted(std::int32_t nInitResult = 0, std::int32_t bCabinetPresent = 0,
                    std::uint32_t nWriteError = 0, std::uint32_t nAgentStartError = 0,
                    std::uint32_t nInstallerStartError = 0) {
    FakeDevice device;
    device.nInitResult = nInitResult;
    device.bCabinetPresent = bCabinetPresent;
    device.nWriteError = nWriteError;
    device.nAgentStartError = nAgentStartError;
    device.nInstallerStartError = nInstallerStartError;
    return device;
}

void PrintTo(const CommandCase& c, std::ostream* os) {
    *os << c.name;
}

class ConnectToDeviceTest : public ::testing::TestWithParam<CommandCase> {};

// Checks the call log first, then the messages, the bytes written and the state of the link, all
// for a single call of OnConnectToDevice.
TEST_P(ConnectToDeviceTest, MakesExactlyTheseCalls) {
    const CommandCase& c = GetParam();
    const std::string cabinet = EmbeddedCabinet();
    ASSERT_FALSE(cabinet.empty());
    ASSERT_TRUE(ExpectedAgentSize().has_value());

    // The control and the link get the same library path, so both work on one state: what is
    // scripted through the control answers the calls made through the link.
    FakeProviderControl control(kFake);
    ASSERT_TRUE(control.Valid());
    CRapiLink link(kFake);
    ASSERT_TRUE(link.Load());
    FakeDevice device = c.device;
    device.bAgentPresent = c.agent != Agent::kNone;
    // One byte more than expected is enough to count as another agent.
    device.nAgentSize = *ExpectedAgentSize() + (c.agent == Agent::kOtherSize ? 1 : 0);
    // The size the agent has once the scripted installer has run. It equals the expected size, so
    // the check that follows the installation passes.
    device.nInstalledAgentSize = *ExpectedAgentSize();
    control.Reset(device);

    MessageRecorder recorder;
    OnConnectToDevice(c.bAvailable, link, recorder.Sink());

    std::string log = c.log;
    // Only the first placeholder is replaced, which is enough because each expected log holds at
    // most one cabinet write.
    if (const std::size_t at = log.find("%CAB%"); at != std::string::npos) {
        log.replace(at, 5, std::to_string(cabinet.size()));
    }
    EXPECT_EQ(control.Log(), log);
    EXPECT_EQ(recorder.ids, c.messages);
    // The log shows only the number of bytes, so the content is compared here. A scripted write
    // error stores nothing, hence the second condition.
    if (log.find("CeWriteFile") != std::string::npos && device.nWriteError == 0) {
        EXPECT_TRUE(control.Written() == cabinet);
    }
    // The link stays open for DisconnectDevice.
    EXPECT_EQ(link.IsConnected(), c.bAvailable && device.nInitResult == 0);
}

// The two start failures show which error leads to an installation. When the start reports
// CE_ERROR_FILE_NOT_FOUND although the size was right, the agent is installed and started again;
// CE_ERROR_ACCESS_DENIED ends the attempt after CeGetLastError, without a message. NoDevice
// expects CeRapiUninit even though the initialisation failed. In the three failing installations
// the agent is not looked for again.
INSTANTIATE_TEST_SUITE_P(
    Cases, ConnectToDeviceTest,
    ::testing::Values(
        CommandCase{"NoRemoteApi", false, Agent::kNone, Scripted(), {kMsgNoRemoteApi}, ""},
        CommandCase{"NoDevice",
                    true,
                    Agent::kNone,
                    Scripted(CE_RAPI_E_NO_DEVICE),
                    {kMsgDeviceLinkFailed},
                    kInit + kUninit},
        CommandCase{"NoAgent",
                    true,
                    Agent::kNone,
                    Scripted(),
                    {kMsgAgentInstalled},
                    kInit + kOpenAgent + kCreateCab + kWriteCab + kCloseCab + kStartInstaller +
                        kOpenAgent + kSizeAgent + kStartAgent},
        CommandCase{"CurrentAgent",
                    true,
                    Agent::kCurrent,
                    Scripted(),
                    {},
                    kInit + kOpenAgent + kSizeAgent + kStartAgent},
        CommandCase{"CurrentAgentMissingAtStart",
                    true,
                    Agent::kCurrent,
                    Scripted(0, 0, 0, CE_ERROR_FILE_NOT_FOUND),
                    {kMsgAgentInstalled},
                    kInit + kOpenAgent + kSizeAgent + kStartAgent + kLastError + kCreateCab +
                        kWriteCab + kCloseCab + kStartInstaller + kOpenAgent + kSizeAgent +
                        kStartAgent},
        CommandCase{"CurrentAgentNotStartable",
                    true,
                    Agent::kCurrent,
                    Scripted(0, 0, 0, CE_ERROR_ACCESS_DENIED),
                    {},
                    kInit + kOpenAgent + kSizeAgent + kStartAgent + kLastError},
        CommandCase{"AgentOfAnotherSize",
                    true,
                    Agent::kOtherSize,
                    Scripted(),
                    {kMsgAgentInstalled},
                    kInit + kOpenAgent + kSizeAgent + kCreateCab + kWriteCab + kCloseCab +
                        kStartInstaller + kOpenAgent + kSizeAgent + kStartAgent},
        CommandCase{"CabinetLeftBehind",
                    true,
                    Agent::kNone,
                    Scripted(0, 1),
                    {kMsgAgentInstallFailed},
                    kInit + kOpenAgent + kCreateCab + kLastError},
        CommandCase{"CabinetWriteFails",
                    true,
                    Agent::kNone,
                    Scripted(0, 0, CE_ERROR_DISK_FULL),
                    {kMsgAgentInstallFailed},
                    kInit + kOpenAgent + kCreateCab + kWriteCab + kLastError + kCloseCab},
        CommandCase{"InstallerNotStartable",
                    true,
                    Agent::kNone,
                    Scripted(0, 0, 0, 0, CE_ERROR_FILE_NOT_FOUND),
                    {kMsgAgentInstallFailed},
                    kInit + kOpenAgent + kCreateCab + kWriteCab + kCloseCab + kStartInstaller +
                        kLastError}),
    [](const ::testing::TestParamInfo<CommandCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Against a real emulated handheld (HandheldDeploymentTest).

TEST_F(HandheldDeploymentTest, NoAgentInstalled) {
    // Makes sure that the agent found further down was put there by this press.
    ASSERT_FALSE(PathExists(m_handheld.HostPath("windows/cevistrel.exe")));
    Press();
    EXPECT_EQ(m_messages.ids, std::vector<int>{kMsgAgentInstalled});
    EXPECT_TRUE(m_link.IsConnected());
    EXPECT_TRUE(WaitForInstalledAgent()) << m_handheld.Log();
    EXPECT_TRUE(PathExists(m_handheld.HostPath("Programs/Vistrel.desktop")));
    // Once installed, the agent was started: one press is enough.
    EXPECT_TRUE(WaitUntil([&] { return !ProcessesInside(m_handheld.Root()).empty(); }, 5000));
}

// The short script could be started, but its length is not the expected one, and that alone must
// lead to a replacement.
TEST_F(HandheldDeploymentTest, AgentOfAnotherSizeIsReplaced) {
    ASSERT_TRUE(
        WriteWholeFile(m_handheld.HostPath("windows/cevistrel.exe"), "#!/bin/sh\nexit 0\n", 0755));
    Press();
    EXPECT_EQ(m_messages.ids, std::vector<int>{kMsgAgentInstalled});
    EXPECT_TRUE(WaitForInstalledAgent()) << m_handheld.Log();
}

// The script writes its arguments to a temporary file and renames it, so the polling below never
// reads a half-written launched.txt. Its last character opens a shell comment, which takes in the
// padding added afterwards.
TEST_F(HandheldDeploymentTest, CurrentAgentIsStartedWithTheLaunchSwitch) {
    // A stand-in of exactly the expected size that notes its command line.
    std::string standIn =
        "#!/bin/sh\n"
        "printf '%s\\n' \"$@\" > \"$VISTREL_DEVICE_ROOT/launched.tmp\"\n"
        "mv \"$VISTREL_DEVICE_ROOT/launched.tmp\" \"$VISTREL_DEVICE_ROOT/launched.txt\"\n"
        "exit 0\n#";
    // The padding may only lengthen the script; were it longer than the expected size, resize
    // would cut off its end.
    ASSERT_LT(standIn.size(), *ExpectedAgentSize());
    standIn.resize(*ExpectedAgentSize(), 'x');
    ASSERT_TRUE(WriteWholeFile(m_handheld.HostPath("windows/cevistrel.exe"), standIn, 0755));

    Press();
    EXPECT_TRUE(m_messages.ids.empty());
    EXPECT_FALSE(PathExists(m_handheld.HostPath("Vistrel.cab")));
    // The script prints one argument per line, so this text also proves that the switch was the
    // only argument.
    EXPECT_TRUE(WaitUntil([&] { return DeviceFile("launched.txt") == "/LAUNCHBYPC\n"; }, 10000))
        << DeviceFile("launched.txt");
    // The unchanged content shows that the agent was started as it was and not installed anew.
    EXPECT_TRUE(DeviceFile("windows/cevistrel.exe") == standIn);
}

TEST_F(HandheldDeploymentTest, CabinetLeftBehindStopsTheInstallation) {
    // A complete cabinet, which the installer would install and remove.
    const std::string leftBehind = EmbeddedCabinet();
    ASSERT_TRUE(WriteWholeFile(m_handheld.HostPath("Vistrel.cab"), leftBehind));
    Press();
    // The installation never began, so it is reported as failed.
    EXPECT_EQ(m_messages.ids, std::vector<int>{kMsgAgentInstallFailed});
    // Not started: the cabinet stays and nothing is installed.
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    // Read after the pause, so that an installer started by mistake would have had time to remove
    // the cabinet.
    EXPECT_TRUE(DeviceFile("Vistrel.cab") == leftBehind);
    EXPECT_FALSE(PathExists(m_handheld.HostPath("windows/cevistrel.exe")));
}

// No device at all: the attempt fails within its bound.
TEST(NoHandheldTest, ConnectFailsWith64002) {
    // A fresh, empty runtime folder, so the provider finds no running handheld there.
    TempFolder runtime;
    ::setenv(kRuntimeDirVariable, runtime.Path().c_str(), 1);
    // Takes the link's default library instead of the scripted one, so the real waiting time is
    // measured.
    CRapiLink link;
    MessageRecorder messages;
    ASSERT_TRUE(LoadRemoteApi(link, messages.Sink()));
    const auto start = std::chrono::steady_clock::now();
    OnConnectToDevice(true, link, messages.Sink());
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::steady_clock::now() - start)
                             .count();
    EXPECT_EQ(messages.ids, std::vector<int>{kMsgDeviceLinkFailed});
    EXPECT_FALSE(link.IsConnected());
    // The two extra seconds leave room for the work around the wait itself on a busy machine.
    EXPECT_LE(elapsed, CRapiLink::kConnectTimeoutMs + 2000);
}

}  // namespace
