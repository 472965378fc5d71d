/*
 * Builds the environment block for device programs by copying the allowed entries of a base array
 * and then setting the device's own values over the copy. The order matters: a value set last
 * replaces one that was copied.
 */
#include "platform/devicelink/DeviceEnvironment.h"

#include <algorithm>
#include <array>

#include "core/EnvironmentNames.h"

namespace {

// Besides these, every LC_* name passes.
constexpr std::array<std::string_view, 12> kPassedNames = {
    "PATH",   "LANG",         "LANGUAGE",      "TZ",           "USER",        "LOGNAME", "SHELL",
    "TMPDIR", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS"};

std::string_view NameOf(std::string_view entry) {
    // Without a '=', find gives npos and the whole entry counts as the name.
    return entry.substr(0, entry.find('='));
}

}  // namespace

bool IsDeviceEnvironmentName(std::string_view name) {
    // The size test keeps a bare "LC_" out; "LC_ALL" passes.
    if (name.size() > 3 && name.substr(0, 3) == "LC_") {
        return true;
    }
    return std::find(kPassedNames.begin(), kPassedNames.end(), name) != kPassedNames.end();
}

void SetEnvironmentValue(std::vector<std::string>* env, const std::string& name,
                         const std::string& value) {
    std::string entry = name + "=" + value;
    // Replacing in place keeps the name single, as programs may differ in which duplicate they
    // obey.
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
    for (char* const* entry = base; entry != nullptr && *entry != nullptr; ++entry) {
        std::string_view text = *entry;
        // An entry without '=' is dropped even when its text is an allowed name.
        if (text.find('=') != std::string_view::npos && IsDeviceEnvironmentName(NameOf(text))) {
            env.emplace_back(text);
        }
    }
    SetEnvironmentValue(&env, "DISPLAY", display);
    SetEnvironmentValue(&env, kDeviceRootVariable, root);
    SetEnvironmentValue(&env, "HOME", root);
    SetEnvironmentValue(&env, "QT_QPA_PLATFORM", "xcb");
    SetEnvironmentValue(&env, "GDK_BACKEND", "x11");
    return env;
}
