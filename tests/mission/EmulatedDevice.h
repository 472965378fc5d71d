// An emulated ARM device for one test: QEMU's "virt" machine without KVM
// (qemu-system-aarch64 or qemu-system-arm) starts Debian's kernel for the
// architecture on an initramfs of busybox, dropbear and the C library
// (scripts/vm-device.sh fetches them into build/vm-kernel-<arch>;
// tests/mission/device-vm/init says what the guest does). The device has a
// framebuffer (bochs-display, 240x320, 32 bits), /dev/uinput, the users root
// and "vistrel" (the device's user, groups video and input) and is reached
// only over SSH: QEMU forwards a free port of this computer's 127.0.0.1 to
// the guest's port 22, and the guest reaches nothing else (restrict=on).
// Both users accept the test's key; the test knows the device's host key.
//
// With KeepFilesOnDisk the device also has a disk (an ext4 image in the
// test's folder) that keeps the device user's home and busybox init's table
// across a reset, and QEMU's monitor takes Reset (system_reset).
//
// The machine is ended (SIGTERM, then SIGKILL, by pid) by Stop and the
// destructor. Threading: one test thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tests/mission/MissionProcess.h"
#include "tests/mission/ScreenImage.h"
#include "tests/support/EvdevEvents.h"
#include "tests/support/TempFolder.h"

namespace mission {

// What differs between the architectures the devices emulate.
struct DeviceArchitecture {
    const char* name;     // Debian's: "arm64", "armhf"
    const char* machine;  // `uname -m` on the device
    const char* qemu;     // the QEMU program (its path, found at build time)
    std::vector<std::string> machineArguments;
    std::size_t evdevRecord;  // sizeof(struct input_event) on the device
    const char* probe;        // tests/mission/device-vm/probe.c built for it
};

void PrintTo(const DeviceArchitecture& architecture, std::ostream* os);

// arm64 and armhf.
const std::vector<DeviceArchitecture>& DeviceArchitectures();

// The device agent of this build for the architecture (the release build
// makes it), whether or not it exists.
std::string DeviceAgentPath(const DeviceArchitecture& architecture);

// The framebuffer as the guest reported it.
struct FramebufferLayout {
    int width = 0;
    int height = 0;
    int bits = 0;
    int lineLength = 0;
};

class EmulatedDevice {
public:
    explicit EmulatedDevice(const DeviceArchitecture& architecture);
    ~EmulatedDevice();  // Stop
    EmulatedDevice(const EmulatedDevice&) = delete;
    EmulatedDevice& operator=(const EmulatedDevice&) = delete;

    // Why no such device can start here (no QEMU, nothing fetched); empty
    // when one can.
    std::string Unavailable() const;

    // Makes the keys, packs the initramfs, starts the machine and waits until
    // its SSH server listens. False with *why set when it did not.
    bool Start(std::string* why);
    void Stop();

    // Before Start: a disk keeps /home/vistrel and /etc/inittab across Reset
    // (device-vm/init says how). Its table starts with a line that reports
    // "entries <uptime>" when busybox init starts its "once" entries. The
    // device then also shows a picture of its own (random pixels) from each
    // boot on, as a device shows one while it boots.
    void KeepFilesOnDisk() { m_bDisk = true; }
    // Why the device can have no disk here (the fetched modules lack it, no
    // mke2fs); empty when it can.
    std::string DiskUnavailable() const;
    // The machine reset through QEMU's monitor (with KeepFilesOnDisk only);
    // the guest boots again at once.
    bool Reset();
    // How many console lines "vistrel: <word> ..." the device wrote so far;
    // the rest of the last one in *rest.
    int Reports(const std::string& word, std::string* rest = nullptr) const;

    const DeviceArchitecture& Architecture() const { return m_architecture; }
    int SshPort() const { return m_nSshPort; }
    // The private key both device users accept.
    std::string UserKey() const { return m_folder.Path() + "/userkey"; }
    // A known_hosts file with the device's host key, as OpenSSH names
    // "[127.0.0.1]:<port>".
    std::string KnownHosts() const { return m_folder.Path() + "/known_hosts"; }
    // The device's host key as ssh-keygen -l prints it ("SHA256:...").
    std::string HostKeyFingerprint() const;
    FramebufferLayout Framebuffer() const { return m_framebuffer; }
    // From the start of QEMU to the SSH server listening.
    std::chrono::milliseconds BootTime() const { return m_bootTime; }
    std::uintmax_t InitramfsBytes() const { return m_nInitramfsBytes; }
    std::string Console() const;

    // The OpenSSH client's command line that runs command on the device as
    // user (root or vistrel); extra options come before the host.
    std::vector<std::string> Ssh(const std::string& user, const std::string& command,
                                 const std::vector<std::string>& options = {}) const;
    // Runs command on the device as user, to its end.
    ToolResult Run(const std::string& user, const std::string& command,
                   int timeoutMs = 30000) const;
    // The same with the file input as the command's standard input.
    ToolResult RunWithInput(const std::string& user, const std::string& command,
                            const std::string& input, int timeoutMs = 30000) const;
    // The framebuffer's memory (/dev/fb0 read by root), empty when it
    // cannot be read.
    std::string ReadFramebuffer() const;
    // The framebuffer's visible picture (32 bits: blue, green, red, unused).
    RgbImage FramebufferPicture() const;
    // The event node ("eventN") of the input device named name; empty when
    // there is none.
    std::string EventNode(const std::string& name) const;
    // Starts reading the event node (as root, each record copied by dd as
    // it comes, appended to output)
    // and waits until the reader holds the node open, so no event written
    // from then on is missed. False when it did not start.
    bool StartEvdevReader(const std::string& node, ChildProcess* reader,
                          const std::string& output) const;
    // The events in a reader's output so far.
    std::vector<EvdevEvent> Events(const std::string& output) const;

private:
    bool Boot(std::string* why);

    DeviceArchitecture m_architecture;
    test_support::TempFolder m_folder{"vistrel-device"};
    bool m_bDisk = false;
    ChildProcess m_qemu;
    int m_nSshPort = 0;
    FramebufferLayout m_framebuffer;
    std::chrono::milliseconds m_bootTime{0};
    std::uintmax_t m_nInitramfsBytes = 0;
};

}  // namespace mission
