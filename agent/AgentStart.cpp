#include "agent/AgentStart.h"

bool ReadBackendOption(const AgentOptions& options, DeviceBackendKind* requested,
                       std::string* error) {
    *requested = DeviceBackendKind::kAutomatic;
    if (!options.backend.empty() && (!ParseDeviceBackendName(options.backend, requested) ||
                                     *requested == DeviceBackendKind::kAutomatic)) {
        *requested = DeviceBackendKind::kAutomatic;
        *error = "--backend takes x11, wayland or fb, not \"" + options.backend + "\".";
        return false;
    }
    return true;
}

std::string DeviceLine(const std::string& backendName, std::uint32_t nFrameIntervalMs) {
    return "Screen: " + (backendName.empty() ? std::string("x11") : backendName) +
           ", at most every " + std::to_string(nFrameIntervalMs) + " ms";
}
