#include "GuestMachine.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

namespace agent_test {

namespace {

constexpr const char* kQemu = VISTREL_QEMU;
constexpr const char* kKernelDir = VISTREL_VM_KERNEL_DIR;
constexpr const char* kPrefix = "vistrel: ";

std::string KernelImage() {
    return std::string(kKernelDir) + "/vmlinux";
}

// The console's lines, without carriage returns.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

// Reads from fd until what came ends with the monitor's prompt, at most
// timeoutMs; false when it did not come.
bool ReadPrompt(int fd, int timeoutMs) {
    std::string seen;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        pollfd ready{fd, POLLIN, 0};
        if (::poll(&ready, 1, 50) <= 0) {
            continue;
        }
        char buffer[512];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) {
            return false;
        }
        seen.append(buffer, static_cast<std::size_t>(n));
        if (seen.size() >= 7 && seen.compare(seen.size() - 7, 7, "(qemu) ") == 0) {
            return true;
        }
    }
    return false;
}

// A connection to the stream socket at path (a QEMU character device that
// listens there); -1 when it cannot be reached.
int ConnectToSocket(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 &&
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

GuestMachine::~GuestMachine() {
    Stop();
}

std::string GuestMachine::Unavailable() {
    if (access(kQemu, X_OK) != 0) {
        return "qemu-system-x86_64 is not installed (scripts/setup.sh installs it)";
    }
    if (access(KernelImage().c_str(), R_OK) != 0) {
        return "no kernel for the virtual machine in " + std::string(kKernelDir) +
               " (scripts/setup.sh fetches it with scripts/vm-kernel.sh)";
    }
    return {};
}

bool GuestMachine::Start(const GuestConfig& config, std::string* why) {
    // The test's files, then the archive.
    const std::string extra = m_folder.Folder("extra");
    for (const auto& [path, bytes] : config.files) {
        const std::string target = extra + path;
        const std::string folder = target.substr(0, target.rfind('/'));
        if (folder.size() > extra.size()) {
            m_folder.Folder(folder.substr(m_folder.Path().size() + 1));
        }
        if (!test_support::WriteWholeFile(target, bytes)) {
            *why = "cannot write " + target;
            return false;
        }
    }
    const std::string initramfs = m_folder.File("initramfs.cpio");
    const test_support::ProgramResult packed = test_support::RunProgram(
        {VISTREL_SOURCE_DIR "/tests/agent/vm/make-initramfs.sh", initramfs,
         config.agent.empty() ? VISTREL_BINARY_DIR "/bin/cevistrel" : config.agent, kKernelDir,
         extra},
        {}, std::chrono::seconds(60), true);
    if (!packed.finished || packed.exitCode != 0) {
        *why = "the initramfs could not be made: " + packed.output;
        return false;
    }
    struct stat info {};
    if (stat(initramfs.c_str(), &info) == 0) {
        m_nInitramfsBytes = static_cast<std::uintmax_t>(info.st_size);
    }

    std::string append = "console=ttyS0 panic=-1 quiet";
    for (const std::string& word : config.kernelArguments) {
        append += " " + word;
    }
    m_bResettable = config.resettable;
    // The second serial port: the evdev events, or the test's commands (a
    // socket that takes one client after another).
    const std::string second = config.resettable
                                   ? "unix:" + m_folder.File("commands") + ",server=on,wait=off"
                                   : "file:" + m_folder.File("events");
    std::vector<std::string> argv = {
        kQemu, "-machine", "pc", "-accel", "tcg", "-m", "1024", "-nodefaults", "-display", "none",
        "-serial", "file:" + m_folder.File("console"), "-serial", second, "-netdev", "user,id=net0",
        // No network boot: its option ROM only costs time.
        "-device", "e1000,netdev=net0,romfile=",
        // The PVH entry of the uncompressed kernel.
        "-kernel", KernelImage(), "-initrd", initramfs, "-append", append};
    argv.insert(argv.end(), config.display.begin(), config.display.end());
    if (config.resettable) {
        // The monitor listens on a socket of the test's and takes one client
        // after another; a reboot restarts the guest.
        argv.insert(argv.end(),
                    {"-monitor", "unix:" + m_folder.File("monitor") + ",server=on,wait=off"});
    } else {
        argv.insert(argv.end(), {"-no-reboot", "-monitor", "none"});
    }
    test_support::ChildOptions options;
    options.outputPath = m_folder.File("qemu.log");
    if (m_qemu.StartWith(argv, options) == false) {
        *why = "qemu-system-x86_64 did not start";
        return false;
    }
    m_booted = std::chrono::steady_clock::now();
    return true;
}

bool GuestMachine::Stop() {
    if (m_nCommandFd >= 0) {
        ::close(m_nCommandFd);
        m_nCommandFd = -1;
    }
    return m_qemu.Stop(std::chrono::milliseconds(2000));
}

bool GuestMachine::WaitForPowerOff(std::chrono::milliseconds timeout) {
    return m_qemu.Wait(timeout);
}

std::string GuestMachine::Console() const {
    return test_support::ReadWholeFile(m_folder.File("console"));
}

bool GuestMachine::Reset() {
    if (!m_bResettable || !m_qemu.Alive()) {
        return false;
    }
    // The monitor's prompt before the command and after it (it has then
    // been taken).
    const int fd = ConnectToSocket(m_folder.File("monitor"));
    const bool done =
        fd >= 0 && ReadPrompt(fd, 5000) && WriteAll(fd, "system_reset\n") && ReadPrompt(fd, 5000);
    if (fd >= 0) {
        ::close(fd);
    }
    return done;
}

bool GuestMachine::Command(const std::string& line) {
    if (!m_bResettable || !m_qemu.Alive()) {
        return false;
    }
    // One connection for all commands: QEMU drops what a client that has
    // gone still had on its way to the guest.
    if (m_nCommandFd < 0) {
        m_nCommandFd = ConnectToSocket(m_folder.File("commands"));
    }
    return m_nCommandFd >= 0 && WriteAll(m_nCommandFd, line + "\n");
}

bool GuestMachine::WaitForReport(const std::string& word, std::chrono::milliseconds timeout,
                                 std::string* rest) {
    return WaitForReport(word, 1, timeout, rest);
}

bool GuestMachine::WaitForReport(const std::string& word, int count,
                                 std::chrono::milliseconds timeout, std::string* rest) {
    const std::string wanted = kPrefix + word;
    const std::string failed = std::string(kPrefix) + "failed";
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int seen = 0;
        for (const std::string& line : Lines(Console())) {
            if (line.rfind(failed, 0) == 0) {
                return false;
            }
            if (line.rfind(wanted, 0) == 0 &&
                (line.size() == wanted.size() || line[wanted.size()] == ' ') && ++seen == count) {
                *rest = line.size() > wanted.size() ? line.substr(wanted.size() + 1) : "";
                return true;
            }
        }
        if (std::chrono::steady_clock::now() >= end || !m_qemu.Alive()) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::vector<EvdevEvent> GuestMachine::Events() const {
    // od's lines: the 24 bytes of each struct input_event in hex; a byte
    // stream in any case, whatever the line breaks.
    std::vector<std::uint8_t> bytes;
    std::istringstream in(test_support::ReadWholeFile(m_folder.File("events")));
    std::string token;
    while (in >> token) {
        bytes.push_back(static_cast<std::uint8_t>(std::strtoul(token.c_str(), nullptr, 16)));
    }
    // struct input_event on x86-64: 24 bytes.
    return ParseEvdevRecords(bytes.data(), bytes.size(), 24);
}

std::chrono::milliseconds GuestMachine::SinceBoot() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 m_booted);
}

}  // namespace agent_test
