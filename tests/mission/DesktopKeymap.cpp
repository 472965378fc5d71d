/*
 * Gives a display's keyboard a key for a wanted character: it reads the whole keycode map, stops
 * if a key already yields the character, and otherwise rewrites one empty keycode. Connection,
 * reply and error sit in unique_ptrs, so each return frees them.
 */
#include "tests/mission/DesktopKeymap.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace mission {

bool AddKey(const std::string& display, std::uint32_t unshifted, std::uint32_t shifted) {
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> c(
        xcb_connect(display.c_str(), nullptr), &xcb_disconnect);
    // xcb_connect does not return null on failure; the error is asked for here, and the connection
    // still has to be disconnected.
    if (xcb_connection_has_error(c.get())) {
        return false;
    }
    const xcb_setup_t* setup = xcb_get_setup(c.get());
    const xcb_keycode_t first = setup->min_keycode;
    const int count = setup->max_keycode - setup->min_keycode + 1;
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> map(
        xcb_get_keyboard_mapping_reply(
            c.get(), xcb_get_keyboard_mapping(c.get(), first, static_cast<std::uint8_t>(count)),
            nullptr),
        &std::free);
    if (!map) {
        return false;
    }
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    const int per = map->keysyms_per_keycode;
    int spare = -1;
    for (int k = 0; k < count; ++k) {
        bool empty = true;
        for (int level = 0; level < per; ++level) {
            if (syms[k * per + level] == unshifted) {
                return true;
            }
            empty = empty && syms[k * per + level] == XCB_NO_SYMBOL;
        }
        // Later empty keycodes replace earlier ones, so the highest wins. The scan runs to the end
        // because a key further on may already give unshifted.
        spare = empty ? k : spare;
    }
    if (spare < 0) {
        return false;
    }
    const xcb_keysym_t levels[2] = {unshifted, shifted};
    const xcb_void_cookie_t changed = xcb_change_keyboard_mapping_checked(
        c.get(), 1, static_cast<xcb_keycode_t>(first + spare), 2, levels);
    // Waits for the server's answer, so on success the new map is in place when AddKey returns.
    std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(
        xcb_request_check(c.get(), changed), &std::free);
    return !error;
}

}  // namespace mission
