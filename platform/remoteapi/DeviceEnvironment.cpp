/*
 * Builds a device program's environment by copying the inherited entries, leaving out the
 * desktop's own, and then setting the device's values over the copy. Both steps compare names
 * through NameOf, so an entry's value has no part in a match.
 */
#include "platform/remoteapi/DeviceEnvironment.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "core/EnvironmentNames.h"

namespace {

constexpr std::array<std::string_view, 6> kDesktopOnly = {
    "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
    "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
    "XDG_DATA_HOME",   "XDG_STATE_HOME"};

// An entry without '=' counts as a name whole, since find then gives npos; "HOME=/a=b" gives
// "HOME".
std::string_view NameOf(std::string_view entry) {
    return entry.substr(0, entry.find('='));
}

}  // namespace

void SetEnvironmentValue(std::vector<std::string>* env, const std::string& name,
                         const std::string& value) {
    std::string entry = name + "=" + value;
    for (std::string& existing : *env) {
        if (NameOf(existing) == name) {
            existing = std::move(entry);
            return;
        }
    }
    env->push_back(std::move(entry));
}

std::vector<std::string> DeviceEnvironment(char* const* base, const std::string& display,
                                           const std::string& root) {
    std::vector<std::string> env;
    // A null base is taken as an empty environment.
    for (char* const* entry = base; entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view name = NameOf(*entry);
        if (std::find(kDesktopOnly.begin(), kDesktopOnly.end(), name) == kDesktopOnly.end()) {
            env.emplace_back(*entry);
        }
    }
    // Set after the copy, so these win over inherited values of the same name.
    SetEnvironmentValue(&env, "DISPLAY", display);
    SetEnvironmentValue(&env, kDeviceRootVariable, root);
    SetEnvironmentValue(&env, "HOME", root);
    SetEnvironmentValue(&env, "QT_QPA_PLATFORM", "xcb");
    SetEnvironmentValue(&env, "GDK_BACKEND", "x11");
    return env;
}
