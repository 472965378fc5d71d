// A small x86-64 virtual machine for one test: QEMU without KVM starts
// Debian's generic kernel (scripts/vm-kernel.sh puts it into
// VISTREL_VM_KERNEL_DIR) on an initramfs made of a static busybox, the
// kernel's modules, the agent of this build with its shared libraries, the
// test's own files and the guest's first program, tests/agent/vm/init (which
// says what the guest does and what it reports).
//
// The guest's console (its first serial port) is appended to a file the test
// reads; the second serial port gets the evdev events of the agent's input
// device. QEMU's user network shows the host's loopback to the guest as
// 10.0.2.2. The machine is ended (SIGTERM, then SIGKILL, by pid) by Stop and
// the destructor.
//
// A machine started resettable is a device that reboots: QEMU's monitor
// listens on a socket of the test's (Reset sends it "system_reset"), a
// reboot of the guest restarts it instead of ending QEMU, and the second
// serial port takes the test's commands (Command) instead of giving the
// events; the guest's init reads them one a line. The guest starts from the same initramfs at every
// boot, so what it holds is what the device keeps across a reboot.
//
// Threading: one test thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/EvdevEvents.h"
#include "tests/support/TempFolder.h"

namespace agent_test {

struct GuestConfig {
    // QEMU's display device, e.g. {"-device", "VGA,xres=240,yres=320"}.
    std::vector<std::string> display;
    // Words added to the kernel command line (vistrel.fb=...).
    std::vector<std::string> kernelArguments;
    // Files put into the initramfs: path inside the guest (absolute) -> bytes.
    std::vector<std::pair<std::string, std::string>> files;
    // The agent put into the guest as /bin/cevistrel; empty: this build's
    // bin/cevistrel.
    std::string agent;
    // The monitor and the command port (see above), no power-off at reboot.
    bool resettable = false;
};

class GuestMachine {
public:
    GuestMachine() = default;
    ~GuestMachine();  // Stop
    GuestMachine(const GuestMachine&) = delete;
    GuestMachine& operator=(const GuestMachine&) = delete;

    // Why no machine can start here (no QEMU, no kernel fetched); empty when
    // one can.
    static std::string Unavailable();

    // Packs the initramfs and starts the machine. False with *why set when
    // it could not (the initramfs could not be made or QEMU did not start).
    bool Start(const GuestConfig& config, std::string* why);
    // Ends the machine; true when it had already ended by itself (powered
    // off) or ended within the grace time.
    bool Stop();
    // Waits up to timeout for the machine to power itself off.
    bool WaitForPowerOff(std::chrono::milliseconds timeout);

    // Resettable machines: the reset button (QEMU's monitor "system_reset");
    // false when the monitor could not be told.
    bool Reset();
    // Resettable machines: one line to the guest's command port; false when
    // it could not be written.
    bool Command(const std::string& line);

    // Everything the guest wrote to its console so far.
    std::string Console() const;
    // Waits up to timeout for a console line "vistrel: <word> ..." and gives
    // the rest of it after the word (in *rest); false when none came or the
    // guest reported "vistrel: failed ...".
    bool WaitForReport(const std::string& word, std::chrono::milliseconds timeout,
                       std::string* rest);
    // The same for the count-th such line (1: the first), as a guest that
    // reboots writes its lines again.
    bool WaitForReport(const std::string& word, int count, std::chrono::milliseconds timeout,
                       std::string* rest);
    // The events read from the agent's device so far.
    std::vector<EvdevEvent> Events() const;

    // The size of the initramfs in bytes and the time from Start (after the
    // initramfs was packed) to now.
    std::uintmax_t InitramfsBytes() const { return m_nInitramfsBytes; }
    std::chrono::milliseconds SinceBoot() const;

private:
    test_support::TempFolder m_folder{"vistrel-guest"};
    test_support::ChildProcess m_qemu;
    std::uintmax_t m_nInitramfsBytes = 0;
    std::chrono::steady_clock::time_point m_booted;
    bool m_bResettable = false;
    int m_nCommandFd = -1;  // the command port, once connected
};

}  // namespace agent_test
