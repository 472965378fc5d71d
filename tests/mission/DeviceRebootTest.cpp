// An emulated ARM device (EmulatedDevice: arm64 and armhf under QEMU without
// KVM) that reboots while it streams, against the real main frame
// (offscreen, on the viewer's port 15532, a settings store of its own) and
// the real provider: the device has a disk that keeps the device user's home
// and busybox init's table, so what Connect To Device installed there stays.
// Device Link points at the device's SSH server with "Start the agent with
// the device" ticked; Connect To Device installs the agent of the device's
// architecture, starts it and puts the "::once:" start entry into
// /etc/inittab. The device is shown at zoom 2 turned by 90 degrees, then
// reset through QEMU's monitor. Without any user action busybox init starts
// the agent through the entry, the link keeper brings back the SSH link and
// its forward, and the frame shows the device again: the same name, a new
// stream, zoom 2 and 90 degrees, no message. The times from the reset and
// from busybox init's start of the entries to the picture are printed and
// recorded (reset_to_picture_ms, agent_to_picture_ms).
//
// A reset is a power cut to the guest: the test has the device write its
// files to the disk (sync) first, as a device does in the seconds after an
// install.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#include "core/EnvironmentNames.h"
#include "core/ViewerPort.h"
#include "stream/intake/FrameIntake.h"
#include "stream/link/LiveLink.h"
#include "tests/live/LiveTestSupport.h"
#include "tests/mission/EmulatedDevice.h"
#include "tests/support/TempFolder.h"
#include "viewer/MainViewWnd.h"
#include "viewer/ResourceIds.h"
#include "viewer/SettingsStore.h"
#include "viewer/Strings.h"
#include "viewer/deploy/DeviceLinkSettings.h"

namespace mission {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using livetest::CTestFrame;
using livetest::Messages;
using livetest::ProcessFor;
using livetest::ProcessUntil;

constexpr char kUser[] = "vistrel";
// Bounds of the device's steps under emulation.
constexpr auto kInstall = 120000ms;
constexpr auto kStep = 60000ms;
constexpr auto kReboot = 180000ms;
// What the device's user waits at most for the picture once its agent runs.
constexpr auto kBackWithin = 10000ms;

std::int64_t Ms(Clock::duration d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

std::string Tail(const std::string& text) {
    return text.substr(text.size() > 4000 ? text.size() - 4000 : 0);
}

class DeviceRebootTest : public ::testing::TestWithParam<DeviceArchitecture> {
protected:
    void SetUp() override {
        if (const std::string why = m_device.Unavailable(); !why.empty()) {
            GTEST_SKIP() << why;
        }
        if (const std::string why = m_device.DiskUnavailable(); !why.empty()) {
            GTEST_SKIP() << why;
        }
        if (::access(DeviceAgentPath(GetParam()).c_str(), R_OK) != 0) {
            GTEST_SKIP() << "this build has no device agent for " << GetParam().name << " ("
                         << DeviceAgentPath(GetParam()) << ")";
        }
        ASSERT_TRUE(m_settingsFolder.isValid());
        ASSERT_FALSE(m_runtime.Path().empty());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsFolder.path());
        // The provider keeps its control socket here.
        ::setenv(kRuntimeDirVariable, m_runtime.Path().c_str(), 1);
        m_device.KeepFilesOnDisk();
        std::string why;
        ASSERT_TRUE(m_device.Start(&why)) << why;
        std::printf("%s: the device's SSH server listened %lld ms after QEMU started\n",
                    GetParam().name, static_cast<long long>(m_device.BootTime().count()));
        ASSERT_NO_FATAL_FAILURE(ChooseTheDevice());

        livetest::ClearMessages();
        m_settings = std::make_unique<SettingsStore>();
        m_settings->Load();
        MainFrameOptions options = livetest::TestOptions();
        // The link forwards the device's port 15532 to this computer's.
        options.nListenPort = kViewerPort;
        options.strRemoteApiLibrary = PROVIDER_PATH;
        m_frame = std::make_unique<CTestFrame>(options, m_settings.get());
        ASSERT_TRUE(m_frame->IsListening());
        ASSERT_TRUE(m_frame->IsRemoteApiLoaded());
    }

    void TearDown() override {
        m_frame.reset();  // ends the link's ssh
        m_settings.reset();
        if (HasFailure()) {
            std::printf("--- device console\n%s\n", Tail(m_device.Console()).c_str());
        }
        m_device.Stop();
        ::unsetenv(kRuntimeDirVariable);
    }

    // Device Link as the dialog stores it, with "Start the agent with the
    // device", and the device's host key trusted already.
    void ChooseTheDevice() {
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromUtf8(kSettingsOrganisation), QStringLiteral("Vistrel"));
        DeviceLinkSettings link;
        link.kind = 1;
        link.host = "127.0.0.1";
        link.port = m_device.SshPort();
        link.user = kUser;
        link.identityFile = m_device.UserKey();
        link.bStartAgentWithDevice = true;
        SaveDeviceLinkSettings(settings, link);
        settings.sync();
        ASSERT_EQ(settings.status(), QSettings::NoError);
        ASSERT_TRUE(test_support::WriteWholeFile(
            KnownHostsPath(settings), test_support::ReadWholeFile(m_device.KnownHosts()), 0600));
    }

    // The frame shows a stream of a connection other than former, decoded
    // past count messages.
    bool ShowsANewStream(std::uint32_t former, std::uint32_t count) const {
        const std::uint32_t current = m_frame->GetCurrentConnection();
        return m_frame->IsConnected() && current != 0 && current != former &&
               m_frame->Intake().GetMessageCount() > count && m_frame->IsImageValid();
    }

    // The frame's state, what runs on the device and listens there, for a
    // failure's message.
    std::string DeviceState() const {
        std::string frame = "; the frame: connected " + std::to_string(m_frame->IsConnected()) +
                            ", connection " + std::to_string(m_frame->GetCurrentConnection()) +
                            ", messages " + std::to_string(m_frame->Intake().GetMessageCount()) +
                            ", picture " + std::to_string(m_frame->IsImageValid()) + ", text \"" +
                            m_frame->MainView()->WaitingText().toStdString() + "\"";
        for (const livetest::ShownMessage& message : Messages()) {
            frame += ", message \"" + message.text.toStdString() + "\"";
        }
        const ToolResult state = m_device.Run(
            "root",
            "for p in /proc/[0-9]*; do x=$(readlink $p/exe) && echo \"${p#/proc/} $x $(tr '\\0' "
            "' ' < $p/cmdline)\"; done; cat /proc/net/tcp",
            20000);
        return frame + "; on the device:\n" + state.output + state.errors;
    }

    QString DeviceName() const { return QString::fromStdString(m_frame->Link().GetDevice()); }

    void ExpectTheView(const char* when) {
        EXPECT_EQ(m_frame->GetZoom(), 2) << when;
        EXPECT_EQ(m_frame->MainView()->GetZoom(), 2) << when;
        EXPECT_EQ(m_frame->GetUserRotation(), 90) << when;
        EXPECT_EQ(m_frame->GetDisplayImage().GetWidth(), 320) << when;
        EXPECT_EQ(m_frame->GetDisplayImage().GetHeight(), 240) << when;
        EXPECT_EQ(DeviceName(), m_deviceName) << when;
    }

    EmulatedDevice m_device{GetParam()};
    QTemporaryDir m_settingsFolder;
    test_support::TempFolder m_runtime{"vistrel-reboot-run"};
    std::unique_ptr<SettingsStore> m_settings;
    std::unique_ptr<CTestFrame> m_frame;
    QString m_deviceName;
};

TEST_P(DeviceRebootTest, ARebootedDeviceComesBackAsItWasShown) {
    // Connect To Device: the agent installed and started, the start entry
    // put on the device.
    const Clock::time_point pressed = Clock::now();
    ASSERT_TRUE(m_frame->ExecuteCommand(ID_CONNECT_TO_DEVICE));
    ASSERT_TRUE(ProcessUntil([&] { return !m_frame->IsDeploying(); }, kInstall))
        << "Connect To Device did not end";
    ProcessFor(100ms);
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_EQ(Messages()[0].text, LoadString(IDS_AGENT_INSTALLED))
        << Messages()[0].text.toStdString();
    ASSERT_TRUE(ProcessUntil([&] { return ShowsANewStream(0, 0); }, kStep))
        << "no picture of the device" << DeviceState();
    const Clock::time_point firstPicture = Clock::now();
    ASSERT_EQ(m_frame->GetReceivedSize(), QSize(240, 320));
    const ToolResult entry = m_device.Run("root", "grep -c VISTREL_START_ENTRY=1 /etc/inittab");
    ASSERT_EQ(entry.output, "1\n") << "no start entry in /etc/inittab: " << entry.errors
                                   << m_device.Run("root", "cat /etc/inittab").output;

    // Zoom 2 and a quarter turn.
    ASSERT_TRUE(m_frame->ExecuteCommand(ID_ZOOM_IN));
    ASSERT_TRUE(m_frame->ExecuteCommand(ID_ROTATE_CW));
    ASSERT_TRUE(ProcessUntil([&] { return m_frame->GetDisplayImage().GetWidth() == 320; }));
    m_deviceName = DeviceName();
    ASSERT_FALSE(m_deviceName.isEmpty());
    ExpectTheView("before");

    // The files on the disk, then the reset.
    const ToolResult synced = m_device.Run("root", "sync");
    ASSERT_TRUE(synced.finished && synced.exitCode == 0) << synced.errors;
    const int entriesBefore = m_device.Reports("entries");
    const std::uint32_t former = m_frame->GetCurrentConnection();
    const std::uint32_t count = m_frame->Intake().GetMessageCount();
    livetest::ClearMessages();
    const Clock::time_point reset = Clock::now();
    ASSERT_TRUE(m_device.Reset());

    // Busybox init starts the entries (the agent's is the one after the
    // report): noted on this side as the report appears.
    Clock::time_point entries{};
    std::string uptime;
    bool waited = false;
    const bool shown = ProcessUntil(
        [&] {
            waited = waited || !m_frame->MainView()->WaitingText().isEmpty();
            if (entries == Clock::time_point{} &&
                m_device.Reports("entries", &uptime) > entriesBefore) {
                entries = Clock::now();
            }
            return entries != Clock::time_point{} && ShowsANewStream(former, count);
        },
        kReboot);
    const Clock::time_point back = Clock::now();
    ASSERT_TRUE(shown) << "the device did not come back"
                       << (entries == Clock::time_point{} ? " (busybox init ran no entries)" : "")
                       << DeviceState();
    ProcessFor(100ms);
    ExpectTheView("after the reboot");
    EXPECT_TRUE(m_frame->MainView()->WaitingText().isEmpty());
    EXPECT_TRUE(Messages().empty()) << Messages().front().text.toStdString();
    EXPECT_LE(back - entries, kBackWithin);
    // The agent that came back is the one the entry started (as root: busybox
    // init runs its table as root).
    const ToolResult agents =
        m_device.Run("root",
                     "for p in /proc/[0-9]*; do case \"$(readlink $p/exe)\" in */cevistrel.exe) "
                     "echo ${p#/proc/} ;; esac; done; true");
    EXPECT_FALSE(agents.output.empty()) << "no agent runs on the device";

    RecordProperty("reset_to_picture_ms", static_cast<int>(Ms(back - reset)));
    RecordProperty("agent_to_picture_ms", static_cast<int>(Ms(back - entries)));
    std::printf(
        "%s reboot: Connect To Device to the first picture %lld ms; after the reset the "
        "picture came back in %lld ms, %lld ms after busybox init started the entries (guest "
        "uptime then %s s); the frame %s\n",
        GetParam().name, static_cast<long long>(Ms(firstPicture - pressed)),
        static_cast<long long>(Ms(back - reset)), static_cast<long long>(Ms(back - entries)),
        uptime.c_str(),
        waited ? "waited for the device (the old connection ended)"
               : "kept the old connection until the new one replaced it");
}

INSTANTIATE_TEST_SUITE_P(Architectures, DeviceRebootTest,
                         ::testing::ValuesIn(DeviceArchitectures()),
                         [](const ::testing::TestParamInfo<DeviceArchitecture>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace mission
