// The factory of the device's back ends: the only place that knows which
// back ends exist. It makes the screen capture and the input synthesis of
// one back end; everything above it sees IScreenCapture and IDeviceInput.
//
// Threading: MakeDeviceBackend runs on the program's main thread before any
// session; the objects it returns follow their interfaces' rules.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "platform/device/DeviceClipboard.h"
#include "platform/device/DeviceInput.h"
#include "platform/device/ScreenCapture.h"

enum class DeviceBackendKind {
    kAutomatic,    // the environment decides (see MakeDeviceBackend)
    kX11,          // an X display
    kWayland,      // a wlroots Wayland compositor
    kFramebuffer,  // the Linux framebuffer and uinput
};

// "x11", "wayland", "fb"; "auto" for kAutomatic.
const char* DeviceBackendName(DeviceBackendKind kind);

// The kind a name (as DeviceBackendName gives it) stands for; false when the
// text names none.
bool ParseDeviceBackendName(std::string_view text, DeviceBackendKind* out);

// Where the back ends find the device. FromProcess reads the program's
// environment; tests fill it themselves.
struct DeviceEnvironment {
    std::string x11Display;      // $DISPLAY
    std::string waylandDisplay;  // $WAYLAND_DISPLAY
    std::string framebufferPath = "/dev/fb0";
    std::string uinputPath = "/dev/uinput";

    static DeviceEnvironment FromProcess();
};

struct DeviceBackend {
    // The back end that was made (never kAutomatic).
    DeviceBackendKind kind = DeviceBackendKind::kX11;
    // Never null. A back end whose device cannot be opened still gives
    // objects: their calls fail (and may reach the device on a later call).
    std::unique_ptr<IScreenCapture> screen;
    std::unique_ptr<IDeviceInput> input;
    // The device's clipboard (not started); null for a back end without
    // one (the framebuffer; Wayland for now).
    std::unique_ptr<IDeviceClipboard> clipboard;
    // Empty, or a sentence for the user saying what could not be opened and
    // what would let the agent open it (a group, a udev rule).
    std::string problem;
};

// What the automatic choice looks at.
struct DeviceProbe {
    bool waylandScreencopy = false;  // $WAYLAND_DISPLAY names a compositor with screencopy
    bool x11Capturable = false;      // $DISPLAY is a real X server (not rootless Xwayland)
};

// Wayland when the compositor can copy its screen, X11 when the display is a
// real X server, the framebuffer otherwise. Never kAutomatic. A back end that
// this build lacks is passed over.
DeviceBackendKind ChooseDeviceBackend(const DeviceProbe& probe);

// Looks at the environment for ChooseDeviceBackend.
DeviceProbe ProbeDevice(const DeviceEnvironment& environment);

// Makes the back end requested; kAutomatic chooses (ProbeDevice, then
// ChooseDeviceBackend). A requested back end that this build lacks gives a
// screen that cannot be read, an input that does nothing, and a problem
// saying so.
DeviceBackend MakeDeviceBackend(DeviceBackendKind requested, const DeviceEnvironment& environment);
