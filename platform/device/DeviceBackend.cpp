/*
 * Turns a requested back end, or the automatic choice, into a screen, an input and sometimes a
 * clipboard. MakeDeviceBackend resolves the kind first, probing the displays named in the
 * DeviceEnvironment only for the automatic choice, and then hands over to one maker per kind. A
 * maker builds its objects even when the device does not open, and records the failure as a
 * sentence in the problem field. The name table serves both directions, from kind to text and from
 * text to kind.
 */
#include "platform/device/DeviceBackend.h"

#include <cstdlib>

#include "platform/device/fb/DeviceAccessText.h"
#include "platform/device/fb/FramebufferScreen.h"
#include "platform/device/fb/UinputDevice.h"
#include "platform/device/fb/UinputDeviceInput.h"
#include "platform/device/wayland/WaylandDeviceInput.h"
#include "platform/device/wayland/WaylandProbe.h"
#include "platform/device/wayland/WaylandScreen.h"
#include "platform/device/x11/X11Clipboard.h"
#include "platform/device/x11/X11DeviceInput.h"
#include "platform/device/x11/X11Probe.h"
#include "platform/device/x11/X11Screen.h"

namespace {

struct NamedKind {
    DeviceBackendKind kind;
    const char* name;
};

// A kind without an entry here gets an empty name and cannot be parsed. Kinds and names are both
// unique, so the order of entries does not matter.
constexpr NamedKind kNames[] = {
    {DeviceBackendKind::kAutomatic, "auto"},
    {DeviceBackendKind::kX11, "x11"},
    {DeviceBackendKind::kWayland, "wayland"},
    {DeviceBackendKind::kFramebuffer, "fb"},
};

// getenv gives null for an unset variable, and a std::string must not be built from null. Unset
// and empty therefore look the same to callers, and ProbeDevice takes both as no display.
std::string EnvironmentText(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Screen, input and clipboard are each given the display name rather than a shared connection.
// Only the screen's state decides whether a problem is reported.
DeviceBackend MakeX11(const DeviceEnvironment& environment) {
    DeviceBackend backend;
    backend.kind = DeviceBackendKind::kX11;
    auto screen = std::make_unique<X11Screen>(environment.x11Display);
    if (!screen->IsOpen()) {
        backend.problem = "Cannot open the X display \"" + environment.x11Display + "\".";
    }
    // The IsOpen test has to come before this move, which leaves the local pointer null.
    backend.screen = std::move(screen);
    backend.input = std::make_unique<X11DeviceInput>(environment.x11Display);
    backend.clipboard = std::make_unique<X11Clipboard>(environment.x11Display);
    return backend;
}

// The screen and input of a back end that this build lacks.
class MissingScreen final : public IScreenCapture {
public:
    bool GetMetrics(ScreenMetrics* /*out*/) override { return false; }
    bool Capture555(std::uint8_t* /*dest*/, std::size_t /*capacity*/, int /*width*/, int /*height*/,
                    DamageList* /*changed*/) override {
        return false;
    }
};

// The wheel and character calls are not overridden, because the interface's defaults already do
// nothing.
class MissingInput final : public IDeviceInput {
public:
    bool GetScreenSize(int* /*width*/, int* /*height*/) override { return false; }
    void SynthesizePointer(std::uint32_t /*flags*/, std::uint32_t /*nx*/,
                           std::uint32_t /*ny*/) override {}
    void SynthesizeKey(std::uint8_t /*virtualKey*/, std::uint8_t /*scanCode*/,
                       std::uint32_t /*flags*/, std::uint32_t /*extraInfo*/) override {}
};

DeviceBackend MakeMissing(DeviceBackendKind kind) {
    DeviceBackend backend;
    backend.kind = kind;
    backend.screen = std::make_unique<MissingScreen>();
    backend.input = std::make_unique<MissingInput>();
    backend.problem =
        std::string("This agent is built without the ") + DeviceBackendName(kind) + " back end.";
    return backend;
}

// Sentences are joined by one space, and the first is stored without a leading one.
void AddProblem(DeviceBackend* backend, const std::string& text) {
    backend->problem += backend->problem.empty() ? text : " " + text;
}

// The clipboard stays null here.
DeviceBackend MakeWayland(const DeviceEnvironment& environment) {
    DeviceBackend backend;
    backend.kind = DeviceBackendKind::kWayland;
    auto screen = std::make_unique<WaylandScreen>(environment.waylandDisplay);
    auto input = std::make_unique<WaylandDeviceInput>(environment.waylandDisplay);
    if (!screen->IsOpen()) {
        AddProblem(&backend,
                   "Cannot connect to the Wayland display \"" + environment.waylandDisplay + "\".");
    } else if (!input->IsOpen()) {
        // Reported only when the screen did open: without a connection, the message above already
        // covers the cause.
        AddProblem(&backend,
                   "The compositor offers no virtual pointer or keyboard; the viewer's "
                   "pointer and keys do nothing.");
    }
    backend.screen = std::move(screen);
    backend.input = std::move(input);
    return backend;
}

// The input needs the screen's size, so the screen is opened and measured first. The GetMetrics
// call inside the else-if is what fills metrics for the steps below.
DeviceBackend MakeFramebuffer(const DeviceEnvironment& environment) {
    DeviceBackend backend;
    backend.kind = DeviceBackendKind::kFramebuffer;
    auto screen = std::make_unique<FramebufferScreen>(environment.framebufferPath);
    ScreenMetrics metrics;
    if (!screen->IsOpen()) {
        AddProblem(&backend,
                   FramebufferAccessText(environment.framebufferPath, screen->OpenError()));
    } else if (!screen->GetMetrics(&metrics)) {
        AddProblem(&backend, environment.framebufferPath +
                                 " is not a framebuffer of 16, 24 or 32 bits per pixel.");
    }
    int error = 0;
    std::unique_ptr<UinputDevice> device;
    // Without a usable size no uinput device is attempted, and no second problem is added for it.
    if (metrics.width > 0 && metrics.height > 0) {
        device =
            UinputDevice::Create(environment.uinputPath, metrics.width, metrics.height, &error);
        if (device == nullptr) {
            AddProblem(&backend, UinputAccessText(environment.uinputPath, error));
        }
    }
    backend.screen = std::move(screen);
    // Made even when device is null, so that the caller always receives an input object.
    backend.input =
        std::make_unique<UinputDeviceInput>(std::move(device), metrics.width, metrics.height);
    return backend;
}

}  // namespace

// The result points to a string literal, so it stays valid for the whole run. A kind outside the
// table gives an empty string, not null.
const char* DeviceBackendName(DeviceBackendKind kind) {
    for (const NamedKind& entry : kNames) {
        if (entry.kind == kind) {
            return entry.name;
        }
    }
    return "";
}

// The match is exact and case-sensitive: "x11" is accepted, "X11" is not. A null out only tests
// the name, and on failure *out keeps its value.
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

// Only the two display names come from the environment; the framebuffer and uinput paths keep the
// defaults of the struct.
DeviceEnvironment DeviceEnvironment::FromProcess() {
    DeviceEnvironment environment;
    environment.x11Display = EnvironmentText("DISPLAY");
    environment.waylandDisplay = EnvironmentText("WAYLAND_DISPLAY");
    return environment;
}

// Wayland is tested first, so it wins when both flags are set. The framebuffer is the fallback
// without a probe of its own; if it cannot be opened, MakeFramebuffer says so.
DeviceBackendKind ChooseDeviceBackend(const DeviceProbe& probe) {
    if (probe.waylandScreencopy) {
        return DeviceBackendKind::kWayland;
    }
    if (probe.x11Capturable) {
        return DeviceBackendKind::kX11;
    }
    return DeviceBackendKind::kFramebuffer;
}

// An empty name short-circuits its probe, so no connection is tried for it. The two probes are
// independent: X11 is looked at even when Wayland has already qualified.
DeviceProbe ProbeDevice(const DeviceEnvironment& environment) {
    DeviceProbe probe;
    probe.waylandScreencopy =
        !environment.waylandDisplay.empty() && HasWaylandScreencopy(environment.waylandDisplay);
    probe.x11Capturable =
        !environment.x11Display.empty() && IsCapturableX11Display(environment.x11Display);
    return probe;
}

// A kind asked for by name is used as it is, without probing. If its device does not open, the
// result carries a problem; no other back end is tried in its place.
DeviceBackend MakeDeviceBackend(DeviceBackendKind requested, const DeviceEnvironment& environment) {
    const DeviceBackendKind kind = requested == DeviceBackendKind::kAutomatic
                                       ? ChooseDeviceBackend(ProbeDevice(environment))
                                       : requested;
    switch (kind) {
        case DeviceBackendKind::kX11:
            return MakeX11(environment);
        case DeviceBackendKind::kFramebuffer:
            return MakeFramebuffer(environment);
        case DeviceBackendKind::kWayland:
            return MakeWayland(environment);
        default:
            return MakeMissing(kind);
    }
}
