// mission-press-me: a one-button program for the emulated handheld's display
// ($DISPLAY). It shows a blue button on white; once the button has been
// clicked (left button pressed and released on it) the whole window turns
// green and stays so.
//
// On stdout, one line each time, flushed:
//   button <x> <y> <width> <height>   the button, in screen coordinates, each
//                                     time it is drawn
//   pressed                           once, when it was clicked
//   wheel up | wheel down             a turn of the wheel over the window
//                                     (X buttons 4 and 5)
//   typed <text>                      a key pressed in the window that gives
//                                     a character: the text, in UTF-8, as
//                                     XKB (the toolkits' keyboard) reads it
//   interrupt                         Ctrl+C pressed in the window (the
//                                     character a terminal interrupts on)
//   menu                              the right button pressed in the window:
//                                     a context menu (a dark square) shows
//                                     beside the pointer until the next left
//                                     press in the window
//   pasted <text>                     the middle button pressed in the
//                                     window: the PRIMARY selection, which
//                                     the program itself holds from its start
//                                     ("press-me selection"), as STRING
// Ends when its X server goes away or on SIGTERM.
#include <xcb/xcb.h>
#include <xkbcommon/xkbcommon-x11.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

struct Rect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool Holds(int px, int py) const {
        return px >= x && py >= y && px < x + width && py < y + height;
    }
};

std::uint32_t AllocColour(xcb_connection_t* c, xcb_colormap_t map, std::uint16_t r, std::uint16_t g,
                          std::uint16_t b) {
    std::unique_ptr<xcb_alloc_color_reply_t, decltype(&std::free)> reply(
        xcb_alloc_color_reply(c, xcb_alloc_color(c, map, r, g, b), nullptr), &std::free);
    return reply ? reply->pixel : 0;
}

// The text a key press gives, as the toolkits read it: through the
// keyboard's XKB map, fetched again at each key (a program that types
// characters its keyboard lacks puts them on spare keys as it goes), with the
// modifiers of the event. Empty when the key gives no character.
std::string TextOfKey(xcb_connection_t* c, const xcb_key_press_event_t& key) {
    const std::int32_t device = xkb_x11_get_core_keyboard_device_id(c);
    std::unique_ptr<xkb_context, decltype(&xkb_context_unref)> context(
        xkb_context_new(XKB_CONTEXT_NO_FLAGS), &xkb_context_unref);
    if (device < 0 || !context) {
        return {};
    }
    std::unique_ptr<xkb_keymap, decltype(&xkb_keymap_unref)> keymap(
        xkb_x11_keymap_new_from_device(context.get(), c, device, XKB_KEYMAP_COMPILE_NO_FLAGS),
        &xkb_keymap_unref);
    if (!keymap) {
        return {};
    }
    std::unique_ptr<xkb_state, decltype(&xkb_state_unref)> state(xkb_state_new(keymap.get()),
                                                                 &xkb_state_unref);
    if (!state) {
        return {};
    }
    // The core state: modifiers in the low byte, the group in bits 13-14.
    xkb_state_update_mask(state.get(), key.state & 0xFF, 0, 0, 0, 0, (key.state >> 13) & 3);
    char text[16] = {};
    xkb_state_key_get_utf8(state.get(), key.detail, text, sizeof text);
    return std::string(text);
}

// The text of a key, or empty for one that gives no printable character.
std::string Printable(const std::string& text) {
    return text.empty() || static_cast<unsigned char>(text[0]) < 0x20 || text[0] == 0x7F
               ? std::string()
               : text;
}

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
        xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr),
        &std::free);
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

constexpr char kSelection[] = "press-me selection";

void SetText(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, const char* text,
             std::size_t length) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, property, XCB_ATOM_STRING, 8,
                        static_cast<std::uint32_t>(length), text);
}

}  // namespace

int main() {
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "mission-press-me: no X display\n");
        return 1;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    xcb_screen_t* screen = screens.data;
    if (!xkb_x11_setup_xkb_extension(
            c, XKB_X11_MIN_MAJOR_XKB_VERSION, XKB_X11_MIN_MINOR_XKB_VERSION,
            XKB_X11_SETUP_XKB_EXTENSION_NO_FLAGS, nullptr, nullptr, nullptr, nullptr)) {
        std::fprintf(stderr, "mission-press-me: no XKB on the display\n");
        return 1;
    }
    const std::uint32_t white = screen->white_pixel;
    const std::uint32_t blue = AllocColour(c, screen->default_colormap, 0, 0, 0xFFFF);
    const std::uint32_t green = AllocColour(c, screen->default_colormap, 0, 0xFFFF, 0);

    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t windowValues[] = {
        white, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_BUTTON_PRESS |
                   XCB_EVENT_MASK_BUTTON_RELEASE | XCB_EVENT_MASK_KEY_PRESS |
                   XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screen->root, 20, 40, 200, 160, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, windowValues);
    SetText(c, window, XCB_ATOM_WM_NAME, "Press Me", 8);
    static const char kClass[] = "mission-press-me\0Mission-press-me";
    SetText(c, window, XCB_ATOM_WM_CLASS, kClass, sizeof kClass);
    const xcb_gcontext_t gc = xcb_generate_id(c);
    xcb_create_gc(c, gc, window, XCB_GC_FOREGROUND, &blue);
    xcb_map_window(c, window);
    const xcb_atom_t pasteProperty = Atom(c, "PRESS_ME_PASTE");
    xcb_set_selection_owner(c, window, XCB_ATOM_PRIMARY, XCB_CURRENT_TIME);
    // The context menu: a dark square above everything, shown on a right click.
    const xcb_window_t menu = xcb_generate_id(c);
    const std::uint32_t menuValues[] = {screen->black_pixel, 1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, menu, screen->root, 0, 0, 60, 40, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, menuValues);
    xcb_flush(c);

    int width = 200;
    int height = 160;
    bool armed = false;
    bool pressed = false;
    auto buttonRect = [&] {
        Rect r;
        r.width = std::max(20, std::min(160, width - 20));
        r.height = std::max(20, std::min(80, height - 20));
        r.x = (width - r.width) / 2;
        r.y = (height - r.height) / 2;
        return r;
    };
    auto draw = [&] {
        const xcb_rectangle_t all = {0, 0, static_cast<std::uint16_t>(width),
                                     static_cast<std::uint16_t>(height)};
        if (pressed) {
            xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &green);
            xcb_poly_fill_rectangle(c, window, gc, 1, &all);
            xcb_flush(c);
            return;
        }
        const Rect r = buttonRect();
        xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &white);
        xcb_poly_fill_rectangle(c, window, gc, 1, &all);
        const xcb_rectangle_t button = {
            static_cast<std::int16_t>(r.x), static_cast<std::int16_t>(r.y),
            static_cast<std::uint16_t>(r.width), static_cast<std::uint16_t>(r.height)};
        xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &blue);
        xcb_poly_fill_rectangle(c, window, gc, 1, &button);
        std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&std::free)> where(
            xcb_translate_coordinates_reply(
                c, xcb_translate_coordinates(c, window, screen->root, 0, 0), nullptr),
            &std::free);
        xcb_flush(c);
        if (where) {
            std::printf("button %d %d %d %d\n", where->dst_x + r.x, where->dst_y + r.y, r.width,
                        r.height);
            std::fflush(stdout);
        }
    };

    while (xcb_generic_event_t* event = xcb_wait_for_event(c)) {
        switch (event->response_type & 0x7F) {
            case XCB_EXPOSE:
                if (reinterpret_cast<xcb_expose_event_t*>(event)->count == 0) {
                    draw();
                }
                break;
            case XCB_CONFIGURE_NOTIFY: {
                auto* configure = reinterpret_cast<xcb_configure_notify_event_t*>(event);
                width = configure->width;
                height = configure->height;
                break;
            }
            case XCB_BUTTON_PRESS: {
                auto* press = reinterpret_cast<xcb_button_press_event_t*>(event);
                if (press->detail == 4 || press->detail == 5) {
                    std::printf("wheel %s\n", press->detail == 4 ? "up" : "down");
                    std::fflush(stdout);
                    break;
                }
                if (press->detail == 3) {
                    // Beside the pointer, so the next click lands on the window.
                    const std::uint32_t at[] = {static_cast<std::uint32_t>(press->root_x + 8),
                                                static_cast<std::uint32_t>(press->root_y + 8)};
                    xcb_configure_window(c, menu, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, at);
                    xcb_map_window(c, menu);
                    xcb_flush(c);
                    std::printf("menu\n");
                    std::fflush(stdout);
                    break;
                }
                if (press->detail == 2) {
                    xcb_convert_selection(c, window, XCB_ATOM_PRIMARY, XCB_ATOM_STRING,
                                          pasteProperty, XCB_CURRENT_TIME);
                    xcb_flush(c);
                    break;
                }
                xcb_unmap_window(c, menu);
                xcb_flush(c);
                armed = press->detail == 1 && buttonRect().Holds(press->event_x, press->event_y);
                break;
            }
            case XCB_BUTTON_RELEASE: {
                auto* release = reinterpret_cast<xcb_button_release_event_t*>(event);
                if (armed && !pressed && release->detail == 1 &&
                    buttonRect().Holds(release->event_x, release->event_y)) {
                    pressed = true;
                    std::printf("pressed\n");
                    std::fflush(stdout);
                    draw();
                }
                armed = false;
                break;
            }
            case XCB_KEY_PRESS: {
                const std::string raw =
                    TextOfKey(c, *reinterpret_cast<xcb_key_press_event_t*>(event));
                const std::string text = Printable(raw);
                if (raw == "\x03") {
                    std::printf("interrupt\n");
                    std::fflush(stdout);
                } else if (!text.empty()) {
                    std::printf("typed %s\n", text.c_str());
                    std::fflush(stdout);
                }
                break;
            }
            case XCB_SELECTION_REQUEST: {
                auto* request = reinterpret_cast<xcb_selection_request_event_t*>(event);
                xcb_selection_notify_event_t notify = {};
                notify.response_type = XCB_SELECTION_NOTIFY;
                notify.time = request->time;
                notify.requestor = request->requestor;
                notify.selection = request->selection;
                notify.target = request->target;
                notify.property = XCB_ATOM_NONE;
                if (request->selection == XCB_ATOM_PRIMARY && request->target == XCB_ATOM_STRING) {
                    notify.property =
                        request->property != XCB_ATOM_NONE ? request->property : request->target;
                    xcb_change_property(c, XCB_PROP_MODE_REPLACE, request->requestor,
                                        notify.property, XCB_ATOM_STRING, 8, sizeof kSelection - 1,
                                        kSelection);
                }
                xcb_send_event(c, 0, request->requestor, XCB_EVENT_MASK_NO_EVENT,
                               reinterpret_cast<const char*>(&notify));
                xcb_flush(c);
                break;
            }
            case XCB_SELECTION_NOTIFY: {
                auto* notify = reinterpret_cast<xcb_selection_notify_event_t*>(event);
                if (notify->property == XCB_ATOM_NONE) {
                    break;
                }
                std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> reply(
                    xcb_get_property_reply(
                        c,
                        xcb_get_property(c, 1, window, notify->property, XCB_ATOM_STRING, 0, 1024),
                        nullptr),
                    &std::free);
                if (reply) {
                    const std::string pasted(
                        static_cast<const char*>(xcb_get_property_value(reply.get())),
                        static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
                    std::printf("pasted %s\n", pasted.c_str());
                    std::fflush(stdout);
                }
                break;
            }
            default:
                break;
        }
        std::free(event);
    }
    xcb_disconnect(c);
    return 0;
}
