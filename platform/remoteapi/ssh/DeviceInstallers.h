// The device's cabinet installers the provider carries for the SSH link: the
// device build of wceload.exe (no Qt, the C library alone) for each
// architecture the build made (cmake/DeviceAgents.cmake), embedded in the
// provider's own image, so a device of any of them gets an installer it can
// run. A device is matched by its uname -m, as the viewer matches it for the
// agent: x86_64 amd64, aarch64 arm64, armv7l and armv8l armhf.
//
// Threads: any; the bytes are constant and live as long as the provider.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

struct DeviceInstaller {
    std::string_view architecture;          // Debian's name ("arm64"); empty with no program
    std::span<const std::uint8_t> program;  // the installer's bytes; empty: none carried
};

// The installer for a device whose uname -m is machine; an empty one when the
// provider carries none for it (armv6l, riscv64, an architecture this build
// did not make, an empty machine).
DeviceInstaller DeviceInstallerFor(std::string_view machine);
