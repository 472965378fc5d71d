/*
 * Builds and runs an emulated ARM device under QEMU, and reaches it over SSH and, when it has a
 * disk, QEMU's monitor. Start makes the keys, the optional disk image and the initramfs, then Boot
 * starts QEMU and waits for the guest's reports on the serial console. That console is a file in
 * the device's temporary folder, and both booting and counting restarts work by searching it for
 * lines with one prefix. The SSH commands depend on the port and the known hosts that Boot sets,
 * so Run and what builds on it need a successful Start. Framebuffer and input events are read
 * through such SSH commands and decoded on this side with the sizes of the guest, not of the host.
 */
#include "tests/mission/EmulatedDevice.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <thread>

#include "tests/support/LoopbackPort.h"

namespace mission {

namespace {

// Begins each report of the guest on the console. kDiskInittab spells it out again, so the two
// have to change together.
constexpr char kPrefix[] = "vistrel: ";
// Bounds one boot, not the whole Start, which may boot up to three times.
constexpr std::chrono::milliseconds kBootLimit{120000};

// Holds the kernel, the module list and the userland that Unavailable checks for and the initramfs
// is made from.
std::string DeviceFolder(const DeviceArchitecture& architecture) {
    return std::string(VISTREL_SOURCE_DIR "/build/vm-kernel-") + architecture.name;
}

// The console's lines, without carriage returns.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // A serial console ends its lines with "\r\n". With the "\r" left on, "vistrel: ready"
        // would be followed by a character other than a space and the word would not match.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

// The rest of the console line "vistrel: <word> ..." in *rest; false while
// there is none.
bool Report(const std::string& console, const std::string& word, std::string* rest) {
    const std::string wanted = kPrefix + word;
    for (const std::string& line : Lines(console)) {
        // The word must end where the line ends or at a space: "ready" is found in "vistrel:
        // ready" and "vistrel: ready 5" but not in "vistrel: readying". The first such line wins,
        // unlike in Reports, which hands out the last one's rest.
        if (line.rfind(wanted, 0) == 0 &&
            (line.size() == wanted.size() || line[wanted.size()] == ' ')) {
            *rest = line.size() > wanted.size() ? line.substr(wanted.size() + 1) : "";
            return true;
        }
    }
    return false;
}

// busybox init's table on a new disk: the test's report first, then what
// the device's user adds.
constexpr char kDiskInittab[] =
    "::ctrlaltdel:/sbin/poweroff -f\n"
    "::once:echo \"vistrel: entries $(cut -d ' ' -f 1 /proc/uptime)\" > /dev/console\n";

// A client of QEMU's monitor socket; -1 when it does not answer.
int ConnectToMonitor(const std::string& path) {
    // Close-on-exec keeps the socket out of the tools and the ssh processes a test starts
    // meanwhile.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path needs room for its terminating null as well, so one exactly as long as sun_path is
    // refused rather than cut off.
    if (fd < 0 || path.size() >= sizeof address.sun_path) {
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads until what came ends with the monitor's prompt, at most timeoutMs.
bool ReadPrompt(int fd, int timeoutMs) {
    // The prompt may arrive split over two reads, so the end is compared on all that came so far
    // and not on the last piece.
    std::string seen;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        // Waits in slices of 100 ms, so a silent monitor is noticed at most about one slice after
        // the deadline.
        if (::poll(&p, 1, 100) != 1) {
            continue;
        }
        char buffer[512];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // Zero bytes mean that QEMU closed the connection: no prompt can follow.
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

// Makes a key pair at path and path.pub, and returns an empty string on success. The key has no
// passphrase, because ssh runs in batch mode here and could not ask for one.
std::string Keygen(const std::string& path) {
    const ToolResult run = RunTool(
        {"ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", path, "-C", "vistrel-device-test"},
        {}, 20000);
    return run.finished && run.exitCode == 0 ? std::string() : run.output + run.errors;
}

// Makes one word of a POSIX shell out of any text. Inside single quotes only the quote itself is
// special, so it is written as: close, escaped quote, open again. For example it's becomes
// 'it'\''s'.
std::string ShellQuoted(const std::string& word) {
    std::string quoted = "'";
    for (char c : word) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

}  // namespace

// GoogleTest finds this function through the argument's namespace, so it has to stay in mission
// and outside the unnamed namespace. It makes a parameter appear as "arm64" instead of a dump of
// its bytes.
void PrintTo(const DeviceArchitecture& architecture, std::ostream* os) {
    *os << architecture.name;
}

// The list is built on the first call and lives until the program ends, so references to its
// elements stay valid. The numbers 24 and 16 are the sizes of one input event record in a 64-bit
// and a 32-bit guest, whose time fields differ in width.
const std::vector<DeviceArchitecture>& DeviceArchitectures() {
    static const std::vector<DeviceArchitecture> architectures = {
        {"arm64",
         "aarch64",
         VISTREL_QEMU_AARCH64,
         {"-machine", "virt", "-cpu", "cortex-a57"},
         24,
         VISTREL_DEVICE_PROBE_ARM64},
        // The armmp kernel has no large physical addresses: the machine's
        // devices stay below 4 GiB.
        {"armhf",
         "armv7l",
         VISTREL_QEMU_ARM,
         {"-machine", "virt,highmem=off", "-cpu", "cortex-a15"},
         16,
         VISTREL_DEVICE_PROBE_ARMHF},
    };
    return architectures;
}

// Only composes the path. Whether this build made an agent for the architecture is for the caller
// to check, as the reboot test does before it starts a device.
std::string DeviceAgentPath(const DeviceArchitecture& architecture) {
    return std::string(VISTREL_BINARY_DIR "/devices/") + architecture.name + "/cevistrel";
}

EmulatedDevice::EmulatedDevice(const DeviceArchitecture& architecture)
    : m_architecture(architecture) {}

EmulatedDevice::~EmulatedDevice() {
    Stop();
}

// Returns the reason why the device cannot run here, for a test to skip with, or an empty string
// when it can. One file each stands for the kernel, the modules and the userland.
std::string EmulatedDevice::Unavailable() const {
    if (::access(m_architecture.qemu, X_OK) != 0) {
        return std::string(m_architecture.qemu) +
               " is not installed (scripts/setup.sh installs qemu-system-arm)";
    }
    const std::string folder = DeviceFolder(m_architecture);
    for (const char* part : {"/kernel", "/modules/order", "/root/usr/sbin/dropbear"}) {
        if (::access((folder + part).c_str(), R_OK) != 0) {
            return "no kernel and userland of the emulated " + std::string(m_architecture.name) +
                   " device in " + folder + " (scripts/setup.sh fetches them with " +
                   "scripts/vm-device.sh " + m_architecture.name + ")";
        }
    }
    return {};
}

// The further needs of a device with a disk, in the same manner as Unavailable: the guest's
// modules for the disk and its file system, and mke2fs on this computer.
std::string EmulatedDevice::DiskUnavailable() const {
    const std::string order =
        test_support::ReadWholeFile(DeviceFolder(m_architecture) + "/modules/order");
    for (const char* module : {"virtio_blk", "crc32c_generic", "ext4"}) {
        // Newlines around both the list and the name make this a match of whole lines: "ext4" is
        // not found in a longer module name, and the newline put before the list lets its first
        // line match too.
        if (("\n" + order).find(std::string("\n") + module + "\n") == std::string::npos) {
            return "the emulated " + std::string(m_architecture.name) + " device's modules (" +
                   DeviceFolder(m_architecture) + ") have no " + module +
                   ": fetched by an older scripts/vm-device.sh; remove the folder and run "
                   "scripts/setup.sh again";
        }
    }
    if (RunTool({"mke2fs", "-V"}, {}, 10000).exitCode != 0) {
        return "no mke2fs here (e2fsprogs)";
    }
    return {};
}

// The order matters: what goes into the "extra" folder must be complete before the initramfs is
// packed from it, and the disk image must exist before QEMU opens it. Keys, image and initramfs
// are made once and shared by the boot attempts. On failure *why says what went wrong.
bool EmulatedDevice::Start(std::string* why) {
    // The device's host key (converted for dropbear in the guest) and the
    // key its users accept.
    const std::string extra = m_folder.Folder("extra/etc/vistrel");
    for (const std::string& key : {m_folder.File("hostkey"), UserKey()}) {
        if (const std::string error = Keygen(key); !error.empty()) {
            *why = "ssh-keygen failed: " + error;
            return false;
        }
    }
    const std::string hostKey = test_support::ReadWholeFile(m_folder.File("hostkey"));
    const std::string publicKey = test_support::ReadWholeFile(UserKey() + ".pub");
    // Both files hold what decides who may log in, so only their owner may read or write them.
    if (!test_support::WriteWholeFile(extra + "/hostkey", hostKey, 0600) ||
        !test_support::WriteWholeFile(extra + "/authorized_keys", publicKey, 0600)) {
        *why = "cannot write the device's keys";
        return false;
    }
    // The probe is optional: an empty path or an unreadable file leaves it out and the device
    // starts without it.
    if (m_architecture.probe[0] != '\0' && ::access(m_architecture.probe, R_OK) == 0) {
        m_folder.Folder("extra/usr/bin");
        const std::string probe = m_folder.File("extra/usr/bin/vistrel-device-probe");
        if (!test_support::WriteWholeFile(probe, test_support::ReadWholeFile(m_architecture.probe),
                                          0755)) {
            *why = "cannot copy the probe";
            return false;
        }
    }
    // The disk has to be chosen before Start, because the image is made here and Boot adds the
    // drive and the monitor by the same flag.
    if (m_bDisk) {
        const std::string disk = m_folder.Folder("disk");
        m_folder.Folder("disk/home");
        if (!test_support::WriteWholeFile(extra + "/disk", "", 0644) ||
            !test_support::WriteWholeFile(extra + "/splash", "", 0644) ||
            !test_support::WriteWholeFile(disk + "/inittab", kDiskInittab, 0644)) {
            *why = "cannot write the disk's files";
            return false;
        }
        // The -d option fills the new file system from the folder, so no mount and no root rights
        // are needed: inittab and home end up at the top of the disk. The image is written only
        // here, hence what the guest stores on it outlives a Reset.
        const ToolResult made = RunTool(
            {"mke2fs", "-q", "-F", "-t", "ext4", "-d", disk, m_folder.File("disk.img"), "32M"}, {},
            30000);
        if (!made.finished || made.exitCode != 0) {
            *why = "mke2fs failed: " + made.output + made.errors;
            return false;
        }
    }
    const std::string initramfs = m_folder.File("initramfs.cpio");
    const ToolResult packed =
        RunTool({VISTREL_SOURCE_DIR "/tests/mission/device-vm/make-initramfs.sh", initramfs,
                 DeviceFolder(m_architecture), m_folder.File("extra")},
                {}, 60000);
    if (!packed.finished || packed.exitCode != 0) {
        *why = "the initramfs could not be made: " + packed.output + packed.errors;
        return false;
    }
    struct stat info {};
    // The size is only information about the device, so a failed stat does not fail the start.
    if (::stat(initramfs.c_str(), &info) == 0) {
        m_nInitramfsBytes = static_cast<std::uintmax_t>(info.st_size);
    }
    // The free port may be taken before QEMU binds it: a few tries.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (Boot(why)) {
            return true;
        }
        // A report on the console proves that QEMU got past binding its port, so the failure lies
        // in the guest and another attempt would only repeat it.
        if (Console().find(kPrefix) != std::string::npos) {
            return false;  // the guest ran and failed: no new port helps
        }
    }
    return false;
}

// One attempt to start QEMU on a new port and wait until the guest reports "ready". A console file
// left by an earlier attempt is removed first, since its reports would pass for those of this
// boot. Then come the framebuffer's layout, which the guest reports, and the known hosts file,
// which names the port and is therefore written anew for each boot.
bool EmulatedDevice::Boot(std::string* why) {
    m_qemu.Stop(std::chrono::milliseconds(2000));
    m_nSshPort = test_support::FreeLoopbackPort();
    if (m_nSshPort <= 0) {
        *why = "no free port on 127.0.0.1";
        return false;
    }
    ::unlink(m_folder.File("console").c_str());
    std::vector<std::string> argv = {m_architecture.qemu};
    argv.insert(argv.end(), m_architecture.machineArguments.begin(),
                m_architecture.machineArguments.end());
    const std::string network =
        "user,id=net0,restrict=on,hostfwd=tcp:127.0.0.1:" + std::to_string(m_nSshPort) + "-:22";
    // Without QEMU's default devices the guest has just those listed below.
    argv.push_back("-nodefaults");
    argv.insert(argv.end(), {"-accel",   "tcg",
                             "-m",       "512",
                             "-display", "none",
                             "-serial",  "file:" + m_folder.File("console"),
                             "-netdev",  network,
                             "-device",  "virtio-net-device,netdev=net0",
                             "-device",  "bochs-display,xres=240,yres=320",
                             "-kernel",  DeviceFolder(m_architecture) + "/kernel",
                             "-initrd",  m_folder.File("initramfs.cpio"),
                             "-append",  "console=ttyAMA0 panic=-1 quiet"});
    // A device with a disk has to survive a reset in the same QEMU process, so -no-reboot is left
    // out and the monitor is opened for Reset.
    if (m_bDisk) {
        // The monitor takes one client after another; a reset restarts the
        // guest (the kernel and the initramfs loaded again).
        argv.insert(argv.end(),
                    {"-drive", "file=" + m_folder.File("disk.img") + ",if=none,format=raw,id=disk",
                     "-device", "virtio-blk-device,drive=disk", "-monitor",
                     "unix:" + m_folder.File("monitor") + ",server=on,wait=off"});
    } else {
        // The kernel's panic=-1 reboots at once on a panic, and -no-reboot turns that reboot into
        // QEMU's exit. The wait below then ends early through Alive instead of running to its
        // limit.
        argv.insert(argv.end(), {"-no-reboot", "-monitor", "none"});
    }
    test_support::ChildOptions options;
    options.outputPath = m_folder.File("qemu.log");
    const auto started = std::chrono::steady_clock::now();
    if (!m_qemu.StartWith(argv, options)) {
        *why = std::string(m_architecture.qemu) + " did not start";
        return false;
    }
    std::string rest;
    // The wait also ends on "failed" and when QEMU is gone, so true means only that there is an
    // outcome. Whether it was "ready" is checked afterwards on a console read afresh.
    const bool ready = test_support::WaitUntil(
        [&] {
            const std::string console = Console();
            return Report(console, "ready", &rest) || Report(console, "failed", &rest) ||
                   !m_qemu.Alive();
        },
        kBootLimit, std::chrono::milliseconds(50));
    // Counted from just before QEMU's start, and up to one polling step of 50 ms too long.
    m_bootTime = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started);
    const std::string console = Console();
    if (!ready || !Report(console, "ready", &rest)) {
        *why = "the emulated " + std::string(m_architecture.name) + " device did not come up: " +
               test_support::ReadWholeFile(m_folder.File("qemu.log")) +
               console.substr(console.size() > 3000 ? console.size() - 3000 : 0);
        m_qemu.Stop(std::chrono::milliseconds(2000));
        return false;
    }
    // The report holds width, height, bits per pixel and bytes per line: "240,320 32 960" gives
    // 240 by 320 pixels of 32 bits, with 960 bytes from one line to the next. All four numbers
    // must be there, because FramebufferPicture computes its offsets from them.
    std::string layout;
    if (!Report(console, "fb", &layout) ||
        std::sscanf(layout.c_str(), "%d,%d %d %d", &m_framebuffer.width, &m_framebuffer.height,
                    &m_framebuffer.bits, &m_framebuffer.lineLength) != 4) {
        *why = "the device reported no framebuffer: " + console;
        return false;
    }
    // The host key as OpenSSH's known_hosts names a host on another port.
    std::istringstream key(test_support::ReadWholeFile(m_folder.File("hostkey.pub")));
    // The public key file holds type, key and a comment; only the first two belong into
    // known_hosts. The brackets around the address are OpenSSH's form for a port other than 22.
    std::string type, base64;
    key >> type >> base64;
    if (!test_support::WriteWholeFile(
            KnownHosts(),
            "[127.0.0.1]:" + std::to_string(m_nSshPort) + " " + type + " " + base64 + "\n", 0600)) {
        *why = "cannot write the known hosts";
        return false;
    }
    return true;
}

// Resets the guest as a power cut would, within the running QEMU, so the SSH port and the known
// hosts stay valid. True means that the monitor took the command, not that the guest is up again:
// for that, compare Reports before and after. Without a disk there is no monitor, and the answer
// is false.
bool EmulatedDevice::Reset() {
    if (!m_bDisk || !m_qemu.Alive()) {
        return false;
    }
    // The prompt before the command and after it (it has then been taken).
    const int fd = ConnectToMonitor(m_folder.File("monitor"));
    static constexpr char kCommand[] = "system_reset\n";
    // The steps depend on their order. The greeting's prompt has to be read before the command is
    // sent, or the second ReadPrompt could take it for the answer. The length leaves out the
    // string's terminating null.
    const bool done =
        fd >= 0 && ReadPrompt(fd, 5000) &&
        ::write(fd, kCommand, sizeof kCommand - 1) == static_cast<ssize_t>(sizeof kCommand - 1) &&
        ReadPrompt(fd, 5000);
    if (fd >= 0) {
        ::close(fd);
    }
    return done;
}

// Counts a report over all boots of this QEMU process, as a reset guest goes on writing to the
// same console. A word reported once per boot thus counts 1 after the start and 2 after one reset.
// *rest gets the text of the latest report and stays as it was when there is none; it may be null.
int EmulatedDevice::Reports(const std::string& word, std::string* rest) const {
    const std::string wanted = kPrefix + word;
    int count = 0;
    for (const std::string& line : Lines(Console())) {
        if (line.rfind(wanted, 0) == 0 &&
            (line.size() == wanted.size() || line[wanted.size()] == ' ')) {
            ++count;
            if (rest != nullptr) {
                *rest = line.size() > wanted.size() ? line.substr(wanted.size() + 1) : "";
            }
        }
    }
    return count;
}

// May run more than once: a test's TearDown calls it and the destructor calls it again.
void EmulatedDevice::Stop() {
    m_qemu.Stop(std::chrono::milliseconds(2000));
}

// ssh-keygen -l prints the key's length, the fingerprint and more; the second word is taken. Empty
// when the tool printed nothing.
std::string EmulatedDevice::HostKeyFingerprint() const {
    const ToolResult run =
        RunTool({"ssh-keygen", "-l", "-f", m_folder.File("hostkey.pub")}, {}, 10000);
    std::istringstream in(run.output);
    std::string bits, fingerprint;
    in >> bits >> fingerprint;
    return fingerprint;
}

// Reads the whole file on each call, since QEMU keeps adding to it while the guest runs.
std::string EmulatedDevice::Console() const {
    return test_support::ReadWholeFile(m_folder.File("console"));
}

// Returns the command line without running it, for callers that start ssh themselves. Batch mode
// makes ssh fail where it would otherwise ask, and strict checking accepts only the key that Boot
// wrote to KnownHosts.
std::vector<std::string> EmulatedDevice::Ssh(const std::string& user, const std::string& command,
                                             const std::vector<std::string>& options) const {
    // No configuration of this computer's user, only the device's own key.
    std::vector<std::string> argv = {"ssh",
                                     "-F",
                                     "/dev/null",
                                     "-o",
                                     "BatchMode=yes",
                                     "-o",
                                     "StrictHostKeyChecking=yes",
                                     "-o",
                                     "UserKnownHostsFile=" + KnownHosts(),
                                     "-o",
                                     "GlobalKnownHostsFile=/dev/null",
                                     "-o",
                                     "IdentitiesOnly=yes",
                                     "-o",
                                     "ConnectTimeout=10",
                                     "-o",
                                     "LogLevel=ERROR",
                                     "-i",
                                     UserKey(),
                                     "-p",
                                     std::to_string(m_nSshPort)};
    // Options go before the destination, because ssh takes the words after it as the remote
    // command.
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(user + "@127.0.0.1");
    // An empty argument would still count as a word, so without a command nothing is added.
    if (!command.empty()) {
        argv.push_back(command);
    }
    return argv;
}

// The exit code is ssh's: that of the remote command, or 255 when ssh itself failed.
ToolResult EmulatedDevice::Run(const std::string& user, const std::string& command,
                               int timeoutMs) const {
    return RunTool(Ssh(user, command), {}, timeoutMs);
}

// Here input is the path of a file on this computer, not the text to send. A local shell opens it
// as ssh's standard input, so each word of the command line is quoted to pass that shell
// unchanged; the command is then parsed by the device's shell as in Run.
ToolResult EmulatedDevice::RunWithInput(const std::string& user, const std::string& command,
                                        const std::string& input, int timeoutMs) const {
    std::string line;
    for (const std::string& word : Ssh(user, command)) {
        line += ShellQuoted(word) + " ";
    }
    return RunTool({"/bin/sh", "-c", line + "< " + ShellQuoted(input)}, {}, timeoutMs);
}

std::string EmulatedDevice::ReadFramebuffer() const {
    const ToolResult read = Run("root", "cat /dev/fb0");
    return read.finished && read.exitCode == 0 ? read.output : std::string();
}

// Converts the device's screen to RGB. The result is an empty picture when the format is not 32
// bits or less memory came than the layout needs, which covers a failed read too. With 960 bytes
// per line and 320 lines that is 307200 bytes.
RgbImage EmulatedDevice::FramebufferPicture() const {
    const std::string memory = ReadFramebuffer();
    const FramebufferLayout& f = m_framebuffer;
    if (f.bits != 32 || memory.size() < static_cast<std::size_t>(f.lineLength) * f.height) {
        return {};
    }
    RgbImage picture(f.width, f.height);
    for (int y = 0; y < f.height; ++y) {
        for (int x = 0; x < f.width; ++x) {
            // Lines are lineLength bytes apart, which may be more than the width times 4. With 960
            // bytes per line, pixel x 1, y 2 begins at 2 * 960 + 4 = 1924.
            const auto* p = reinterpret_cast<const std::uint8_t*>(memory.data()) +
                            static_cast<std::size_t>(y) * f.lineLength + x * 4;
            // The bytes of a pixel lie in memory as blue, green, red and one unused, so they are
            // taken in reverse.
            picture.Set(x, y, {p[2], p[1], p[0]});
        }
    }
    return picture;
}

// Finds the input device with exactly this name and returns its node without the folder, such as
// "event0". The first match is taken, and the result is empty when there is none. The closing
// "true" keeps a last comparison that fails from becoming the command's exit code.
std::string EmulatedDevice::EventNode(const std::string& name) const {
    const ToolResult found = Run(
        "root", "for e in /sys/class/input/event*; do [ \"$(cat $e/device/name 2>/dev/null)\" = " +
                    ShellQuoted(name) + " ] && echo ${e##*/}; done; true");
    std::istringstream in(found.output);
    std::string node;
    in >> node;
    return node;
}

// Records the events of a node into the file output until the reader is stopped. The block size is
// one record of the guest, so dd passes each event on by itself instead of collecting several.
bool EmulatedDevice::StartEvdevReader(const std::string& node, ChildProcess* reader,
                                      const std::string& output) const {
    const std::string path = "/dev/input/" + node;
    const std::vector<std::string> argv =
        Ssh("root", "exec dd if=" + ShellQuoted(path) +
                        " bs=" + std::to_string(m_architecture.evdevRecord) + " 2>/dev/null");
    if (!reader->Start(argv.front(), {argv.begin() + 1, argv.end()}, {}, output)) {
        return false;
    }
    // An evdev node delivers only the events that occur after it was opened, so a test may inject
    // input only once the reader holds it. True says that it does; a started ssh alone does not
    // show that.
    return WaitUntil(
        [&] {
            // busybox has no fuser here: the open descriptors in /proc.
            const ToolResult users =
                Run("root",
                    "for f in /proc/[0-9]*/fd/*; do [ \"$(readlink $f)\" = " + ShellQuoted(path) +
                        " ] && echo ${f#/proc/}; done; true",
                    10000);
            // A match is printed as process and descriptor, such as "123/fd/0", so this text
            // appears as soon as some process on the device has the node open.
            return users.output.find("/fd/") != std::string::npos;
        },
        20000, 100);
}

// Decodes the file that StartEvdevReader filled. The record size is the guest's, since a 32-bit
// guest's records are shorter than the struct of a 64-bit host.
std::vector<EvdevEvent> EmulatedDevice::Events(const std::string& output) const {
    const std::string records = test_support::ReadWholeFile(output);
    return ParseEvdevRecords(reinterpret_cast<const std::uint8_t*>(records.data()), records.size(),
                             m_architecture.evdevRecord);
}

}  // namespace mission
