#include "platform/device/wayland/WaylandProbe.h"

#include <wayland-client.h>

#include <cstring>

namespace {

struct Found {
    bool screencopy = false;
    bool output = false;
};

void OnGlobal(void* data, wl_registry*, std::uint32_t, const char* interface, std::uint32_t) {
    auto* found = static_cast<Found*>(data);
    found->screencopy |= std::strcmp(interface, "zwlr_screencopy_manager_v1") == 0;
    found->output |= std::strcmp(interface, "wl_output") == 0;
}

void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener kListener = {OnGlobal, OnGlobalRemove};

}  // namespace

bool HasWaylandScreencopy(const std::string& display) {
    wl_display* d = wl_display_connect(display.empty() ? nullptr : display.c_str());
    if (d == nullptr) {
        return false;
    }
    Found found;
    wl_registry* registry = wl_display_get_registry(d);
    wl_registry_add_listener(registry, &kListener, &found);
    const bool answered = wl_display_roundtrip(d) >= 0;
    wl_registry_destroy(registry);
    wl_display_disconnect(d);
    return answered && found.screencopy && found.output;
}
