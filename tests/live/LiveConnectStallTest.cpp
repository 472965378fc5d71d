// "Connect To Device" in the real main frame (offscreen) with the real
// provider against a device that stalls: an SSH server on 127.0.0.1 that
// accepts the connection and never says a word. The frame's thread goes on
// handling events the whole time, and Disconnect or Exit end the attempt at
// once, with the link's ssh ended and nothing said. And with a scripted SSH
// device whose host key is new: the question is asked on the frame's thread
// between the steps, as plain text, and its answer decides the next step.
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QApplication>
#include <QMessageBox>
#include <QSettings>
#include <QTimer>

#include "LiveTestSupport.h"
#include "core/EnvironmentNames.h"
#include "core/UniqueFd.h"
#include "tests/deploy/FakeProviderControl.h"
#include "tests/support/TempFolder.h"
#include "viewer/ResourceIds.h"
#include "viewer/SettingsStore.h"
#include "viewer/Strings.h"

namespace livetest {
namespace {

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// This process's children named ssh (the link's helpers).
std::vector<pid_t> SshChildren() {
    // A process that ends between the directory listing and the read is skipped. The result is a
    // snapshot, so callers poll it through ProcessUntil.
    std::vector<pid_t> found;
    DIR* proc = ::opendir("/proc");
    if (proc == nullptr) {
        return found;
    }
    while (const dirent* entry = ::readdir(proc)) {
        // Entries of /proc that are not processes, such as "self", convert to 0 and are passed
        // over.
        const int pid = std::atoi(entry->d_name);
        if (pid <= 0) {
            continue;
        }
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%d/stat", pid);
        std::FILE* file = std::fopen(path, "re");
        if (file == nullptr) {
            continue;
        }
        // Only the first four fields of the stat line are used, so a cut at 511 bytes does no
        // harm. The last byte is left out of the read.
        char buffer[512] = {};
        const std::size_t length = std::fread(buffer, 1, sizeof buffer - 1, file);
        std::fclose(file);
        const std::string stat(buffer, length);
        // The name stands in parentheses and may itself contain spaces or ")", so its end is the
        // last ")" and not the first. For "123 (ssh) S 45 ..." open is 4 and close is 8: the name
        // is "ssh", the state at close + 2 is 'S', and the parent at close + 4 is 45.
        const std::size_t close = stat.rfind(')');
        const std::size_t open = stat.find('(');
        if (open == std::string::npos || close == std::string::npos || close + 4 >= stat.size()) {
            continue;
        }
        const std::string name = stat.substr(open + 1, close - open - 1);
        const char state = stat[close + 2];
        const int parent = std::atoi(stat.c_str() + close + 4);
        // A zombie has already ended and only waits to be reaped, so it does not count as running.
        // The name is compared as a prefix, so "ssh-" helpers count too.
        if (parent == ::getpid() && state != 'Z' && name.rfind("ssh", 0) == 0) {
            found.push_back(pid);
        }
    }
    ::closedir(proc);
    return found;
}

// A TCP server on 127.0.0.1 that accepts and then says nothing, ever.
class SilentServer {
public:
    // The port is left at 0 in the address, so the kernel picks a free one and getsockname reads
    // it back. If a step fails, no thread starts and Port() stays 0, which the fixture's SetUp
    // checks.
    SilentServer() {
        m_listener.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (!m_listener.Valid() ||
            ::bind(m_listener.Get(), reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(m_listener.Get(), 8) != 0 ||
            ::getsockname(m_listener.Get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
            return;
        }
        m_nPort = ntohs(address.sin_port);
        m_thread = std::thread([this] {
            // The 50 ms poll limit lets the loop notice m_bStop even when nobody connects; a
            // blocking accept would hold up the destructor's join.
            while (!m_bStop.load()) {
                pollfd p{m_listener.Get(), POLLIN, 0};
                if (::poll(&p, 1, 50) == 1) {
                    const int fd = ::accept4(m_listener.Get(), nullptr, nullptr, SOCK_CLOEXEC);
                    if (fd >= 0) {
                        // The descriptor has to be kept: closing it would end the connection, and
                        // the client would see a hang-up instead of a stall.
                        m_accepted.emplace_back(fd);
                    }
                }
            }
        });
    }
    ~SilentServer() {
        m_bStop.store(true);
        // The thread uses the listener, the list and the flag, so it must be joined before those
        // members are destroyed. It is not joinable if the constructor returned early.
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    int Port() const { return m_nPort; }

private:
    UniqueFd m_listener;
    std::vector<UniqueFd> m_accepted;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
    int m_nPort = 0;
};

// The viewer's settings name an SSH device at host:port while it lives.
class DeviceLinkChoice {
public:
    DeviceLinkChoice(const char* host, int port) {
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromUtf8(kSettingsOrganisation), QStringLiteral("Vistrel"));
        settings.setValue(QStringLiteral("DeviceLink/Kind"), 1);
        settings.setValue(QStringLiteral("DeviceLink/Host"), QString::fromUtf8(host));
        settings.setValue(QStringLiteral("DeviceLink/Port"), port);
        // Writes the values out now, before the frame is made in SetUp.
        settings.sync();
    }
    ~DeviceLinkChoice() {
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope,
                           QString::fromUtf8(kSettingsOrganisation), QStringLiteral("Vistrel"));
        settings.remove(QStringLiteral("DeviceLink"));
    }
};

// The members set up the silent server and the settings that point at it, SetUp makes the frame on
// top of them, and PressAndSeeTheFrameRespond brings each test to a running, stalled attempt.
class LiveConnectStallTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_GT(server.Port(), 0);
        ::setenv(kRuntimeDirVariable, runtime.Path().c_str(), 1);
        ClearMessages();
        MainFrameOptions options = TestOptions();
        options.strRemoteApiLibrary = PROVIDER_PATH;
        frame = std::make_unique<CTestFrame>(options);
        ASSERT_TRUE(frame->IsRemoteApiLoaded());
    }
    void TearDown() override {
        // The frame goes first, while the runtime folder and its variable are still there.
        frame.reset();
        ::unsetenv(kRuntimeDirVariable);
    }

    // Connect To Device comes back at once and the attempt stalls on; the
    // frame's thread keeps handling events meanwhile.
    void PressAndSeeTheFrameRespond() {
        // A failed ASSERT here returns only from this helper, so the tests call it inside
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        const auto start = Clock::now();
        ASSERT_TRUE(frame->ExecuteCommand(ID_CONNECT_TO_DEVICE));
        EXPECT_LT(MsSince(start), 500) << "the command held the frame's thread";
        ASSERT_TRUE(frame->IsDeploying());
        // The timer fires only if this thread gets back to its event loop. 25 ticks of 20 ms take
        // about 500 ms, and the 3000 ms limit leaves room for a slow machine.
        int ticks = 0;
        QTimer timer;
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
        timer.start();
        const auto watched = Clock::now();
        ASSERT_TRUE(ProcessUntil([&] { return ticks >= 25; }, std::chrono::milliseconds(3000)))
            << ticks << " ticks in " << MsSince(watched) << " ms";
        ASSERT_TRUE(frame->IsDeploying()) << "the stalled device was not stalled";
        // The ssh must be seen running here; otherwise the later checks that no ssh is left would
        // pass without proving anything.
        ASSERT_TRUE(ProcessUntil([] { return !SshChildren().empty(); }))
            << "the link's ssh did not run";
        EXPECT_TRUE(frame->FindCommand(ID_DISCONNECT_DEVICE)->isEnabled());
        EXPECT_FALSE(frame->FindCommand(ID_CONNECT_TO_DEVICE)->isEnabled());
    }

    SilentServer server;
    // Reads server.Port(), so it must stay declared after server: members are initialised in the
    // order of their declaration.
    DeviceLinkChoice choice{"127.0.0.1", server.Port()};
    test_support::TempFolder runtime;
    std::unique_ptr<CTestFrame> frame;
};

TEST_F(LiveConnectStallTest, DisconnectEndsTheStalledAttemptAtOnce) {
    ASSERT_NO_FATAL_FAILURE(PressAndSeeTheFrameRespond());
    const auto start = Clock::now();
    ASSERT_TRUE(frame->ExecuteCommand(ID_DISCONNECT_DEVICE));
    ASSERT_TRUE(
        ProcessUntil([&] { return !frame->IsDeploying(); }, std::chrono::milliseconds(3000)))
        << "the attempt ran on after Disconnect";
    // The wait above may last 3000 ms, so an end that comes too late is reported here with its own
    // limit.
    EXPECT_LT(MsSince(start), 2000);
    EXPECT_TRUE(ProcessUntil([] { return SshChildren().empty(); }, std::chrono::milliseconds(2000)))
        << "the link's ssh was left running";
    // Gives a message that was posted late the time to arrive before the list is checked for being
    // empty.
    ProcessFor(std::chrono::milliseconds(50));
    // The streamed part is evaluated only when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(Messages().empty()) << Messages().front().text.toStdString();
    EXPECT_TRUE(frame->FindCommand(ID_CONNECT_TO_DEVICE)->isEnabled());
    EXPECT_FALSE(frame->FindCommand(ID_DISCONNECT_DEVICE)->isEnabled());
}

TEST_F(LiveConnectStallTest, ExitEndsTheStalledAttemptAtOnce) {
    ASSERT_NO_FATAL_FAILURE(PressAndSeeTheFrameRespond());
    const auto start = Clock::now();
    // Destroying the frame stands for Exit, and the destructor itself is timed. The reset in
    // TearDown then finds nothing to do.
    frame.reset();
    EXPECT_LT(MsSince(start), 2000) << "Exit waited for the stalled device";
    EXPECT_TRUE(ProcessUntil([] { return SshChildren().empty(); }, std::chrono::milliseconds(2000)))
        << "the link's ssh was left running";
    ProcessFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(Messages().empty());
}

// The scripted SSH device with a host key not yet trusted.
class LiveHostKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(control.Valid());
        FakeDevice device;
        device.nInitResult = -6;  // CE_RAPI_E_HOST_UNKNOWN
        // The fingerprint carries markup on purpose: shown as rich text, its tags would be
        // interpreted instead of displayed.
        const char fingerprint[] = "ED25519 SHA256:<b>abc</b><a href=\"x\">y</a>";
        std::memcpy(device.szFingerprint, fingerprint, sizeof fingerprint);
        // The script is set before the frame loads the provider and before any command can reach
        // it.
        control.Reset(device);
        ClearMessages();
        MainFrameOptions options = TestOptions();
        options.strRemoteApiLibrary = FAKE_DEVICE_LINK_PROVIDER_PATH;
        frame = std::make_unique<CTestFrame>(options);
        ASSERT_TRUE(frame->IsRemoteApiLoaded());
    }

    // The .invalid domain is reserved and names no real host.
    DeviceLinkChoice choice{"device.invalid", 0};
    FakeProviderControl control{FAKE_DEVICE_LINK_PROVIDER_PATH};
    std::unique_ptr<CTestFrame> frame;
};

TEST_F(LiveHostKeyTest, TheQuestionIsAskedOnTheFramesThreadAsPlainText) {
    struct Seen {
        bool asked = false;
        bool plain = false;
        bool onUiThread = false;
        bool workerIdle = false;
        QString text;
    } seen;
    CTestFrame* watched = frame.get();
    // The test cannot answer a modal box in line, so a timer does it: the timer keeps firing while
    // the box handles events. It starts before the command, so it works whether the box opens
    // during ExecuteCommand or afterwards.
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // Only the first visible box is examined and answered. Other modal widgets give null in
        // the cast.
        if (box == nullptr || !box->isVisible() || seen.asked) {
            return;
        }
        seen.asked = true;
        seen.plain = box->textFormat() == Qt::PlainText;
        seen.onUiThread = box->thread() == QApplication::instance()->thread();
        seen.text = box->text();
        // The worker ended before the question: nothing waits for the answer.
        seen.workerIdle =
            control.Log().find("VistrelScanHostKey") != std::string::npos && watched->IsDeploying();
        // Ends the box as if No had been pressed; left open, it would keep the attempt from
        // finishing.
        box->done(QMessageBox::No);
    });
    poll.start();
    ASSERT_TRUE(frame->ExecuteCommand(ID_CONNECT_TO_DEVICE));
    // Both conditions are needed: an attempt that ended without asking must not pass.
    ASSERT_TRUE(ProcessUntil([&] { return seen.asked && !frame->IsDeploying(); }));
    poll.stop();
    EXPECT_TRUE(seen.plain);
    EXPECT_TRUE(seen.onUiThread);
    EXPECT_TRUE(seen.workerIdle);
    // text() returns the string as it was set, whatever the format, so this check shows that the
    // fingerprint arrived unaltered and the plain flag shows that it is not rendered.
    EXPECT_TRUE(seen.text.contains("<b>abc</b><a href=\"x\">y</a>")) << seen.text.toStdString();
    // Declined: nothing trusted, the user told that nothing was done.
    EXPECT_EQ(control.Log().find("VistrelTrustHostKey"), std::string::npos) << control.Log();
    // Must be an ASSERT, because the next check indexes the first message.
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_TRUE(Messages()[0].text.contains("was not accepted"))
        << Messages()[0].text.toStdString();
}

}  // namespace
}  // namespace livetest
