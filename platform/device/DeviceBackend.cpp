#include "platform/device/DeviceBackend.h"

#include <cstdlib>

#include "platform/device/x11/X11DeviceInput.h"
#include "platform/device/x11/X11Screen.h"

namespace {

struct NamedKind {
    DeviceBackendKind kind;
    const char* name;
};

constexpr NamedKind kNames[] = {
    {DeviceBackendKind::kAutomatic, "auto"},
    {DeviceBackendKind::kX11, "x11"},
    {DeviceBackendKind::kWayland, "wayland"},
    {DeviceBackendKind::kFramebuffer, "fb"},
};

std::string EnvironmentText(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

DeviceBackend MakeX11(const DeviceEnvironment& environment) {
    DeviceBackend backend;
    backend.kind = DeviceBackendKind::kX11;
    auto screen = std::make_unique<X11Screen>(environment.x11Display);
    if (!screen->IsOpen()) {
        backend.problem = "Cannot open the X display \"" + environment.x11Display + "\".";
    }
    backend.screen = std::move(screen);
    backend.input = std::make_unique<X11DeviceInput>(environment.x11Display);
    return backend;
}

}  // namespace

const char* DeviceBackendName(DeviceBackendKind kind) {
    for (const NamedKind& entry : kNames) {
        if (entry.kind == kind) {
            return entry.name;
        }
    }
    return "";
}

bool ParseDeviceBackendName(std::string_view text, DeviceBackendKind* out) {
    for (const NamedKind& entry : kNames) {
        if (text == entry.name) {
            if (out != nullptr) {
                *out = entry.kind;
            }
            return true;
        }
    }
    return false;
}

DeviceEnvironment DeviceEnvironment::FromProcess() {
    DeviceEnvironment environment;
    environment.x11Display = EnvironmentText("DISPLAY");
    environment.waylandDisplay = EnvironmentText("WAYLAND_DISPLAY");
    return environment;
}

DeviceBackend MakeDeviceBackend(DeviceBackendKind /*requested*/,
                                const DeviceEnvironment& environment) {
    return MakeX11(environment);
}
