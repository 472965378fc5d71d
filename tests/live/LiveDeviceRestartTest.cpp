// A device that goes and comes back, end to end against the real main frame
// (offscreen, with a settings store of its own): the device is the agent
// tests' small virtual machine (tests/agent/GuestMachine.h; QEMU without KVM,
// Debian's kernel, a 240x320 framebuffer) as a device on which Connect To
// Device put the start entry: the device link's own script puts the
// "::once:" line into busybox init's /etc/inittab, and busybox init starts
// the device build of the agent with the entry's words ("/LAUNCHBYPC
// --reconnect") at every boot. A relay from the guest's localhost:15532 to
// the frame's port stands for the link's forward.
//
// Each case: the device shown at zoom 2 turned by 90 degrees, then one end
// goes away (the machine reset through QEMU's monitor, the agent killed with
// SIGKILL and started again, the viewer ended and started again); meanwhile
// the frame waits for the device (the last picture kept under "Waiting for
// <device>...", no input sent), and the device comes back by itself: the
// same name, a new stream, zoom 2 and 90 degrees again, with no user action.
// The times are printed and recorded (reset_to_picture_ms,
// agent_to_picture_ms).
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#include "GuestMachine.h"
#include "LiveTestSupport.h"
#include "platform/remoteapi/ssh/DeviceShellScript.h"
#include "stream/intake/FrameIntake.h"
#include "stream/link/LiveLink.h"
#include "tests/support/TempFolder.h"
#include "viewer/MainViewWnd.h"
#include "viewer/ResourceIds.h"
#include "viewer/SettingsStore.h"
#include "viewer/deploy/DeviceDeployment.h"

namespace livetest {
namespace {

using agent_test::GuestConfig;
using agent_test::GuestMachine;
using Clock = std::chrono::steady_clock;

// Bounds of the guest's steps under emulation.
constexpr auto kBoot = 120000ms;
constexpr auto kStep = 30000ms;
// What the device's user waits at most for the picture once its agent runs.
constexpr auto kBackWithin = 10000ms;
// The agent's longest pause between two attempts, and some room.
constexpr auto kAgentBackOff = 5000ms;

std::int64_t Ms(Clock::duration d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

class LiveDeviceRestartTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = GuestMachine::Unavailable(); !why.empty()) {
            GTEST_SKIP() << why;
        }
        if (!test_support::PathExists(kDeviceAgent)) {
            GTEST_SKIP() << "this build has no device agent for amd64 (" << kDeviceAgent << ")";
        }
        ASSERT_TRUE(m_settingsFolder.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_settingsFolder.path());
        m_options = TestOptions();
        ASSERT_NO_FATAL_FAILURE(StartViewer());

        GuestConfig config;
        config.display = {"-device", "VGA,xres=240,yres=320"};
        config.kernelArguments = {"vistrel.fb=bochs", "vistrel.start=entry",
                                  "vistrel.viewer=" + std::to_string(m_options.nListenPort)};
        config.files = {{"/etc/vistrel/device.sh", std::string(DeviceShellScript())},
                        {"/etc/vistrel/words", std::string(kAgentStartEntryWords) + "\n"}};
        config.agent = kDeviceAgent;
        config.resettable = true;
        std::string why;
        if (!m_guest.Start(config, &why)) {
            GTEST_SKIP() << "the virtual machine did not start: " << why;
        }
    }

    void TearDown() override {
        m_guest.Stop();
        m_frame.reset();
        m_settings.reset();
    }

    // The viewer as it starts: its settings loaded, the frame made.
    void StartViewer() {
        m_settings = std::make_unique<SettingsStore>();
        m_settings->Load();
        m_frame = std::make_unique<CTestFrame>(m_options, m_settings.get());
        ASSERT_TRUE(m_frame->IsListening());
    }

    // The viewer as it ends: the frame goes, the settings are written.
    void EndViewer() {
        m_frame.reset();
        ASSERT_TRUE(m_settings->Save());
        m_settings.reset();
    }

    // Waits until the frame shows a stream of a connection other than
    // former, decoded past count messages; the time it took.
    ::testing::AssertionResult WaitForPicture(std::uint32_t former, std::uint32_t count,
                                              std::chrono::milliseconds timeout) {
        const bool shown = ProcessUntil(
            [&] {
                const std::uint32_t current = m_frame->GetCurrentConnection();
                return m_frame->IsConnected() && current != 0 && current != former &&
                       m_frame->Intake().GetMessageCount() > count && m_frame->IsImageValid();
            },
            timeout);
        if (!shown) {
            return ::testing::AssertionFailure()
                   << "no picture of a new connection; the guest's console:\n"
                   << m_guest.Console();
        }
        ProcessFor(100ms);  // what the intake posted
        return ::testing::AssertionSuccess();
    }

    // The device's first picture, then zoom 2 and a quarter turn.
    void ShowAndTurn() {
        std::string uptime;
        ASSERT_TRUE(m_guest.WaitForReport("entries", kBoot, &uptime)) << m_guest.Console();
        ASSERT_TRUE(WaitForPicture(0, 0, kStep));
        ASSERT_EQ(m_frame->GetReceivedSize(), QSize(240, 320));
        ASSERT_TRUE(m_frame->ExecuteCommand(ID_ZOOM_IN));
        ASSERT_TRUE(m_frame->ExecuteCommand(ID_ROTATE_CW));
        ASSERT_TRUE(ProcessUntil([&] { return m_frame->GetDisplayImage().GetWidth() == 320; }));
        m_device = DeviceName();
        ASSERT_EQ(m_device, QStringLiteral("127.0.0.1 (240x320)"));
        ExpectTheView("before");
    }

    // The device's name, as the frame's waiting text shows it.
    QString DeviceName() { return QString::fromStdString(m_frame->Link().GetDevice()); }

    void ExpectTheView(const char* when) {
        EXPECT_EQ(m_frame->GetZoom(), 2) << when;
        EXPECT_EQ(m_frame->MainView()->GetZoom(), 2) << when;
        EXPECT_EQ(m_frame->GetUserRotation(), 90) << when;
        EXPECT_EQ(m_frame->GetDisplayImage().GetWidth(), 320) << when;
        EXPECT_EQ(m_frame->GetDisplayImage().GetHeight(), 240) << when;
        EXPECT_EQ(DeviceName(), m_device) << when;
    }

    // The frame waits for the device: the last picture kept under the text,
    // nothing current, so input goes nowhere.
    ::testing::AssertionResult WaitsForTheDevice() {
        const QString waiting = QStringLiteral("Waiting for %1...").arg(m_device);
        if (!ProcessUntil([&] { return m_frame->MainView()->WaitingText() == waiting; }, kStep)) {
            return ::testing::AssertionFailure()
                   << "the frame does not wait for the device (its text: \""
                   << m_frame->MainView()->WaitingText().toStdString() << "\")";
        }
        if (!m_frame->IsImageValid() || !m_frame->MainView()->HasPicture() ||
            m_frame->GetCurrentConnection() != 0) {
            return ::testing::AssertionFailure() << "the wait keeps no picture or takes input";
        }
        return ::testing::AssertionSuccess();
    }

    static constexpr const char* kDeviceAgent = VISTREL_BINARY_DIR "/devices/amd64/cevistrel";

    QTemporaryDir m_settingsFolder;
    MainFrameOptions m_options;
    std::unique_ptr<SettingsStore> m_settings;
    std::unique_ptr<CTestFrame> m_frame;
    GuestMachine m_guest;
    QString m_device;
};

// The device reboots while it streams: reset through QEMU's monitor, the
// guest boots again and busybox init starts the agent through the start
// entry; the picture comes back with the same zoom and rotation.
TEST_F(LiveDeviceRestartTest, ARebootedDeviceComesBackAsItWasShown) {
    ASSERT_NO_FATAL_FAILURE(ShowAndTurn());
    const std::uint32_t former = m_frame->GetCurrentConnection();
    const std::uint32_t count = m_frame->Intake().GetMessageCount();

    const Clock::time_point reset = Clock::now();
    ASSERT_TRUE(m_guest.Reset());
    // The guest boots again and busybox init runs the entries (the agent's
    // is the next one): noted on this side as it appears.
    Clock::time_point entries{};
    std::string uptime;
    // Whether the frame saw the old connection end (it then waited), or the
    // device's new agent replaced a connection still open.
    bool waited = false;
    const bool shown = ProcessUntil(
        [&] {
            waited = waited || !m_frame->MainView()->WaitingText().isEmpty();
            if (entries == Clock::time_point{} &&
                m_guest.WaitForReport("entries", 2, 0ms, &uptime)) {
                entries = Clock::now();
            }
            const std::uint32_t current = m_frame->GetCurrentConnection();
            return entries != Clock::time_point{} && m_frame->IsConnected() && current != 0 &&
                   current != former && m_frame->Intake().GetMessageCount() > count;
        },
        kBoot);
    const Clock::time_point back = Clock::now();
    ASSERT_TRUE(shown) << "the device did not come back; the guest's console:\n"
                       << m_guest.Console();
    ProcessFor(100ms);
    ExpectTheView("after the reboot");
    EXPECT_TRUE(m_frame->MainView()->WaitingText().isEmpty());
    EXPECT_LE(back - entries, kBackWithin);

    RecordProperty("reset_to_picture_ms", static_cast<int>(Ms(back - reset)));
    RecordProperty("agent_to_picture_ms", static_cast<int>(Ms(back - entries)));
    std::printf(
        "reboot: the picture came back %lld ms after the reset, %lld ms after busybox init "
        "started the entries (guest uptime then %s s); the frame %s\n",
        static_cast<long long>(Ms(back - reset)), static_cast<long long>(Ms(back - entries)),
        uptime.c_str(),
        waited ? "waited for the device (the old connection ended)"
               : "kept the old connection until the new one replaced it");
}

// The agent killed with SIGKILL: the frame waits; the agent started again
// (the entry's command) comes back as the same device.
TEST_F(LiveDeviceRestartTest, AKilledAgentStartedAgainComesBack) {
    ASSERT_NO_FATAL_FAILURE(ShowAndTurn());
    const std::uint32_t former = m_frame->GetCurrentConnection();
    ASSERT_TRUE(m_guest.Command("kill-agent"));
    std::string killed;
    ASSERT_TRUE(m_guest.WaitForReport("killed", kStep, &killed)) << m_guest.Console();
    EXPECT_FALSE(killed.empty()) << "no agent ran";
    ASSERT_TRUE(WaitsForTheDevice());

    const std::uint32_t count = m_frame->Intake().GetMessageCount();
    const Clock::time_point start = Clock::now();
    ASSERT_TRUE(m_guest.Command("start-agent"));
    ASSERT_TRUE(WaitForPicture(former, count, kStep));
    const Clock::time_point back = Clock::now();
    ExpectTheView("after the agent's new start");
    EXPECT_LE(back - start, kBackWithin);
    RecordProperty("agent_to_picture_ms", static_cast<int>(Ms(back - start)));
    std::printf("SIGKILL: the picture came back %lld ms after the agent was started again\n",
                static_cast<long long>(Ms(back - start)));
}

// The viewer ends and starts again: the agent keeps trying (its longest
// pause is 5 s) and the device comes back under its name, with the view the
// viewer stored for it at exit.
TEST_F(LiveDeviceRestartTest, AfterTheViewerStartsAgainTheDeviceComesBackAsItWas) {
    ASSERT_NO_FATAL_FAILURE(ShowAndTurn());
    ASSERT_NO_FATAL_FAILURE(EndViewer());
    // Longer than the agent's longest pause: it tries in vain meanwhile.
    ProcessFor(6000ms);
    const Clock::time_point start = Clock::now();
    ASSERT_NO_FATAL_FAILURE(StartViewer());
    EXPECT_EQ(m_frame->GetZoom(), 1);
    EXPECT_EQ(m_frame->GetUserRotation(), 0);
    ASSERT_TRUE(WaitForPicture(0, 0, kAgentBackOff + kStep));
    const Clock::time_point back = Clock::now();
    ExpectTheView("after the viewer's new start");
    EXPECT_LE(back - start, kAgentBackOff + 2000ms);
    RecordProperty("viewer_start_to_picture_ms", static_cast<int>(Ms(back - start)));
    std::printf("viewer restart: the picture came back %lld ms after the viewer started again\n",
                static_cast<long long>(Ms(back - start)));
}

}  // namespace
}  // namespace livetest
