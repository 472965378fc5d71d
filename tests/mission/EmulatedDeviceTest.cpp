// The emulated ARM devices themselves (EmulatedDevice), for arm64 and armhf:
// what the mission over SSH relies on, checked on the running guest. It
// boots and takes the test's key for both users; its framebuffer is the
// 240x320 one of 32 bits that the device's own ioctls (a static program
// built with Debian's cross compiler for the device) report, and what the
// device's user writes to it is read back; a uinput device made by the
// device's user gives its events at its evdev node, exactly, to a reader
// over SSH; and OpenSSH's remote forward of the device's 127.0.0.1:15532,
// made as the viewer's link makes it, reaches a listener on this computer.
//
// And the device programs of this build for the architecture (the agent,
// and the device installer where the build makes one): their only shared
// libraries are the C library and its loader, by their ELF headers and by
// the device's own dynamic loader (the device has no ldd), and they run on
// the device.
#include <arpa/inet.h>
#include <linux/input-event-codes.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/mission/EmulatedDevice.h"
#include "tests/support/LoopbackPort.h"

namespace mission {
namespace {

constexpr int kStepMs = 30000;
constexpr char kUser[] = "vistrel";

// A listener on this computer's 127.0.0.1 that takes one connection and
// keeps what it sends.
class OneConnectionListener {
public:
    ~OneConnectionListener() {
        if (m_connection >= 0) {
            ::close(m_connection);
        }
        if (m_listener >= 0) {
            ::close(m_listener);
        }
    }
    // A free port; 0 when none could be had.
    int Open() {
        m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_listener < 0 ||
            ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(m_listener, 1) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            return 0;
        }
        return ntohs(address.sin_port);
    }
    // Accepts and reads one line, at most timeoutMs.
    std::string ReceiveLine(int timeoutMs) {
        std::string received;
        WaitUntil(
            [&] {
                if (m_connection < 0) {
                    m_connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
                    return false;
                }
                pollfd ready{m_connection, POLLIN, 0};
                if (::poll(&ready, 1, 0) <= 0) {
                    return false;
                }
                char buffer[256];
                const ssize_t n = ::read(m_connection, buffer, sizeof buffer);
                if (n > 0) {
                    received.append(buffer, static_cast<std::size_t>(n));
                }
                return n <= 0 || received.find('\n') != std::string::npos;
            },
            timeoutMs, 20);
        return received;
    }
    void Close() {
        if (m_connection >= 0) {
            ::close(m_connection);
            m_connection = -1;
        }
    }

private:
    int m_listener = -1;
    int m_connection = -1;
};

class EmulatedDeviceTest : public ::testing::TestWithParam<DeviceArchitecture> {
protected:
    void SetUp() override {
        if (const std::string why = m_device.Unavailable(); !why.empty()) {
            GTEST_SKIP() << why;
        }
    }
    // Each test boots the device once it knows it can run.
    void Boot() {
        std::string why;
        ASSERT_TRUE(m_device.Start(&why)) << why;
        std::printf(
            "%s: the device's SSH server listened %lld ms after QEMU started "
            "(initramfs %ju bytes)\n",
            GetParam().name, static_cast<long long>(m_device.BootTime().count()),
            m_device.InitramfsBytes());
        RecordProperty("boot_ms", static_cast<int>(m_device.BootTime().count()));
    }
    void TearDown() override {
        if (HasFailure()) {
            std::printf("--- device console\n%s\n", m_device.Console().c_str());
        }
        m_device.Stop();
    }

    std::string Probe() const { return GetParam().probe; }

    EmulatedDevice m_device{GetParam()};
    test_support::TempFolder m_temp{"vistrel-device-test"};
};

TEST_P(EmulatedDeviceTest, TakesTheKeyAndHasAFramebufferUinputEvdevAndTheRemoteForward) {
    ASSERT_NO_FATAL_FAILURE(Boot());
    const ToolResult who = m_device.Run(kUser, "uname -m; id -Gn");
    ASSERT_TRUE(who.finished && who.exitCode == 0) << who.output << who.errors;
    std::istringstream lines(who.output);
    std::string machine, groups;
    std::getline(lines, machine);
    std::getline(lines, groups);
    EXPECT_EQ(machine, GetParam().machine);
    EXPECT_NE(groups.find("video"), std::string::npos) << groups;
    EXPECT_NE(groups.find("input"), std::string::npos) << groups;
    const FramebufferLayout fb = m_device.Framebuffer();
    EXPECT_EQ(fb.width, 240);
    EXPECT_EQ(fb.height, 320);
    EXPECT_EQ(fb.bits, 32);

    // The device user's framebuffer: what it writes is there to read.
    std::mt19937 random(20261219);
    std::string pattern(static_cast<std::size_t>(fb.lineLength) * fb.height, '\0');
    for (char& c : pattern) {
        c = static_cast<char>(random());
    }
    const std::string patternFile = m_temp.File("pattern");
    ASSERT_TRUE(test_support::WriteWholeFile(patternFile, pattern));
    const ToolResult drawn = m_device.RunWithInput(kUser, "cat > /dev/fb0", patternFile);
    ASSERT_TRUE(drawn.finished && drawn.exitCode == 0) << drawn.output << drawn.errors;
    EXPECT_TRUE(m_device.ReadFramebuffer().substr(0, pattern.size()) == pattern)
        << "the framebuffer does not hold what the device's user wrote";
    // Its picture: blue, green, red and an unused byte a pixel.
    const RgbImage picture = m_device.FramebufferPicture();
    ASSERT_EQ(picture.Width(), 240);
    ASSERT_EQ(picture.Height(), 320);
    long differing = 0;
    for (int y = 0; y < 320; ++y) {
        for (int x = 0; x < 240; ++x) {
            const auto* p = reinterpret_cast<const std::uint8_t*>(pattern.data()) +
                            static_cast<std::size_t>(y) * fb.lineLength + x * 4;
            const Rgb c = picture.At(x, y);
            differing += c.r != p[2] || c.g != p[1] || c.b != p[0];
        }
    }
    EXPECT_EQ(differing, 0);

    // OpenSSH's remote forward as the viewer's link asks for it.
    OneConnectionListener listener;
    const int port = listener.Open();
    ASSERT_GT(port, 0);
    const std::string control = m_temp.File("control");
    ChildProcess master;
    const std::vector<std::string> forward =
        m_device.Ssh(kUser, "",
                     {"-o", "ControlMaster=yes", "-o", "ControlPath=" + control, "-o",
                      "ExitOnForwardFailure=yes", "-N", "-T", "-R",
                      "127.0.0.1:15532:127.0.0.1:" + std::to_string(port)});
    ASSERT_TRUE(master.Start(forward.front(), {forward.begin() + 1, forward.end()}, {},
                             m_temp.File("master.log")));
    ASSERT_TRUE(WaitUntil(
        [&] {
            return m_device.Run("root", "grep -q ':3CAC 0*:0000 0A' /proc/net/tcp", 10000)
                       .exitCode == 0;
        },
        kStepMs, 100))
        << "the device's 127.0.0.1:15532 is not forwarded: "
        << test_support::ReadWholeFile(m_temp.File("master.log"));
    // busybox nc ends once the listener has closed.
    const std::string greeting = std::string("from the ") + GetParam().name + " device";
    ChildProcess sender;
    const std::vector<std::string> send =
        m_device.Ssh(kUser, "echo '" + greeting + "' | nc 127.0.0.1 15532");
    ASSERT_TRUE(
        sender.Start(send.front(), {send.begin() + 1, send.end()}, {}, m_temp.File("sender.log")));
    EXPECT_EQ(listener.ReceiveLine(kStepMs), greeting + "\n");
    listener.Close();
    EXPECT_TRUE(sender.Wait(std::chrono::milliseconds(kStepMs)));
    EXPECT_EQ(sender.ExitCode(), 0) << test_support::ReadWholeFile(m_temp.File("sender.log"));
    master.Stop();

    // A static program of the device's architecture: the framebuffer's
    // ioctls, and a uinput device whose events a reader of its node gets.
    if (::access(Probe().c_str(), R_OK) != 0) {
        GTEST_SKIP() << "no probe program for " << GetParam().name
                     << " (Debian's cross compiler, installed by scripts/setup.sh, builds it)";
    }
    const ToolResult layout = m_device.Run(kUser, "vistrel-device-probe fb");
    EXPECT_EQ(layout.output, "fb 240,320 32 " + std::to_string(fb.lineLength) + "\n")
        << layout.errors;
    ChildProcess probe;
    const std::vector<std::string> input =
        m_device.Ssh(kUser, "mkdir -p /tmp/probe && exec vistrel-device-probe input /tmp/probe");
    ASSERT_TRUE(
        probe.Start(input.front(), {input.begin() + 1, input.end()}, {}, m_temp.File("probe.log")));
    std::string node;
    ASSERT_TRUE(WaitUntil(
        [&] {
            const std::string log = test_support::ReadWholeFile(m_temp.File("probe.log"));
            if (log.rfind("input ", 0) != 0 || log.find('\n') == std::string::npos) {
                return false;
            }
            node = log.substr(6, log.find('\n') - 6);
            return true;
        },
        kStepMs))
        << test_support::ReadWholeFile(m_temp.File("probe.log"));
    EXPECT_EQ(m_device.EventNode("Vistrel probe input"), node);
    ChildProcess reader;
    const std::string dump = m_temp.File("events");
    ASSERT_TRUE(m_device.StartEvdevReader(node, &reader, dump));
    ASSERT_EQ(m_device.Run(kUser, "touch /tmp/probe/go").exitCode, 0);
    const std::vector<EvdevEvent> expected = ClickThenKeyAEvents(100, 200);
    WaitUntil([&] { return m_device.Events(dump).size() >= expected.size(); }, kStepMs);
    EXPECT_EQ(m_device.Events(dump), expected);
    EXPECT_EQ(m_device.Run(kUser, "touch /tmp/probe/end").exitCode, 0);
    EXPECT_TRUE(probe.Wait(std::chrono::milliseconds(kStepMs)));
    EXPECT_EQ(probe.ExitCode(), 0) << test_support::ReadWholeFile(m_temp.File("probe.log"));
    reader.Stop();
}

// The NEEDED entries of an ELF file, as readelf -d lists them.
std::vector<std::string> Needed(const std::string& path) {
    const ToolResult dynamic = RunTool({"readelf", "-d", path}, {}, 20000);
    std::vector<std::string> needed;
    std::istringstream in(dynamic.output);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t open = line.find("(NEEDED)");
        const std::size_t from = line.find('[');
        const std::size_t to = line.rfind(']');
        if (open != std::string::npos && from != std::string::npos && to > from) {
            needed.push_back(line.substr(from + 1, to - from - 1));
        }
    }
    return needed;
}

// The program interpreter an ELF file asks for (readelf -l), or "".
std::string Interpreter(const std::string& path) {
    const ToolResult headers = RunTool({"readelf", "-l", path}, {}, 20000);
    const std::string key = "Requesting program interpreter: ";
    const std::size_t at = headers.output.find(key);
    if (at == std::string::npos) {
        return {};
    }
    const std::size_t from = at + key.size();
    return headers.output.substr(from, headers.output.find(']', from) - from);
}

// The programs this build has for the device: the agent (the test needs it)
// and, where the build makes one, the device installer the link puts there.
std::vector<std::string> DevicePrograms(const DeviceArchitecture& architecture) {
    const std::string agent = DeviceAgentPath(architecture);
    std::vector<std::string> programs = {agent};
    const std::string installer = agent.substr(0, agent.rfind('/')) + "/wceload.exe";
    if (::access(installer.c_str(), R_OK) == 0) {
        programs.push_back(installer);
    }
    return programs;
}

TEST_P(EmulatedDeviceTest, DeviceProgramsNeedOnlyTheCLibraryAndRunThere) {
    const std::string agent = DeviceAgentPath(GetParam());
    if (::access(agent.c_str(), R_OK) != 0) {
        GTEST_SKIP() << "this build has no device agent for " << GetParam().name << " (" << agent
                     << ")";
    }
    ASSERT_NO_FATAL_FAILURE(Boot());
    for (const std::string& program : DevicePrograms(GetParam())) {
        SCOPED_TRACE(program);
        const std::string name = program.substr(program.rfind('/') + 1);
        // Static except for the C library: libc (and libm) of the device's
        // libc6, and its dynamic loader (the unwinder of the C++ runtime
        // asks the loader for the frame tables).
        const std::string loader = Interpreter(program);
        ASSERT_EQ(loader.rfind("/lib", 0), 0u) << program << " has no loader of /lib: " << loader;
        const std::string loaderName = loader.substr(loader.rfind('/') + 1);
        const std::set<std::string> cLibrary = {"libc.so.6", "libm.so.6", loaderName};
        const std::vector<std::string> needed = Needed(program);
        EXPECT_FALSE(needed.empty()) << "readelf -d lists no library of " << program;
        for (const std::string& library : needed) {
            EXPECT_TRUE(cLibrary.count(library) == 1) << program << " needs " << library;
        }

        // On the device: its own loader resolves every library, and it runs.
        const std::string copy = "/tmp/" + name;
        ASSERT_EQ(m_device.RunWithInput(kUser, "cat > " + copy + " && chmod 755 " + copy, program)
                      .exitCode,
                  0);
        // No ldd there (busybox): the loader's own --list, as the link's
        // library check does it.
        EXPECT_NE(m_device.Run(kUser, "command -v ldd").exitCode, 0) << "the device has an ldd";
        const ToolResult listed = m_device.Run(kUser, loader + " --list " + copy);
        EXPECT_EQ(listed.exitCode, 0) << listed.output << listed.errors;
        EXPECT_EQ(listed.output.find("not found"), std::string::npos) << listed.output;
        for (const std::string& library : needed) {
            // The loader lists itself by its path.
            const std::string resolved =
                library == loaderName ? loader + " (" : library + " => /lib/";
            EXPECT_NE(listed.output.find(resolved), std::string::npos)
                << library << " is not resolved on the device: " << listed.output;
        }
        const ToolResult version = m_device.Run(kUser, copy + " --version");
        EXPECT_EQ(version.exitCode, 0) << version.output << version.errors;
        EXPECT_EQ(version.output.rfind(name + " (Vistrel) ", 0), 0u) << version.output;
    }
}

INSTANTIATE_TEST_SUITE_P(Architectures, EmulatedDeviceTest,
                         ::testing::ValuesIn(DeviceArchitectures()),
                         [](const ::testing::TestParamInfo<DeviceArchitecture>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace mission
