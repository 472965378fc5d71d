/*
 * Turns pointer, key, wheel and character input into requests on virtual devices that live as long
 * as this connection. The constructor binds the compositor's globals, makes the devices and gives
 * the keyboards their keymaps; a synthesising call then takes the lock, checks its device, queues
 * requests and flushes them. The output's geometry comes through listeners that write into the
 * shared State, and they run only while this code dispatches events, so the pointer and size calls
 * take in what has arrived before they use it. Input for a device that could not be made is
 * dropped silently.
 */
#include "platform/device/wayland/WaylandDeviceInput.h"

#include <linux/input-event-codes.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <chrono>
#include <cstring>

#include "platform/device/EvdevKeyMap.h"
#include "platform/device/PointerMapping.h"
#include "platform/device/wayland/WaylandOutputImage.h"
#include "virtual-keyboard-unstable-v1-client.h"
#include "wlr-virtual-pointer-unstable-v1-client.h"

// Holds the handles of the connection, so that dropping one pointer tears the session down. The
// listeners keep this object's address as their data, so it must stay where it was allocated: the
// unique_ptr may be moved, the State itself may not.
struct WaylandDeviceInput::State {
    wl_display* display = nullptr;
    wl_registry* registry = nullptr;
    wl_seat* seat = nullptr;
    wl_output* output = nullptr;
    zwlr_virtual_pointer_manager_v1* pointerManager = nullptr;
    zwp_virtual_keyboard_manager_v1* keyboardManager = nullptr;
    zwlr_virtual_pointer_v1* pointer = nullptr;
    zwp_virtual_keyboard_v1* keyboard = nullptr;
    // A second keyboard for the characters the US map lacks: its keymap has
    // one key, remapped to each such character as it is typed.
    zwp_virtual_keyboard_v1* characterKeyboard = nullptr;
    // The keysym that the character keyboard's present keymap gives, 0 until one was sent. It must
    // change only after a new keymap went out, or a later character would be typed through the
    // wrong keymap.
    std::uint32_t characterKeysym = 0;
    xkb_context* context = nullptr;
    xkb_keymap* keymap = nullptr;
    xkb_state* xkb = nullptr;
    std::uint32_t pointerVersion = 1;
    int modeWidth = 0;
    int modeHeight = 0;
    int transform = 0;
    int scale = 1;
    // The part of a wheel notch not yet counted as a discrete step, from -119 to 119.
    std::int32_t wheelRest = 0;

    // Devices go before their managers, then the registry, and the display last, since a proxy
    // can't be used once its connection is gone. Each handle is checked because the constructor
    // can stop with only some of them made.
    ~State() {
        if (characterKeyboard != nullptr) {
            zwp_virtual_keyboard_v1_destroy(characterKeyboard);
        }
        if (keyboard != nullptr) {
            zwp_virtual_keyboard_v1_destroy(keyboard);
        }
        if (pointer != nullptr) {
            zwlr_virtual_pointer_v1_destroy(pointer);
        }
        if (keyboardManager != nullptr) {
            zwp_virtual_keyboard_manager_v1_destroy(keyboardManager);
        }
        if (pointerManager != nullptr) {
            zwlr_virtual_pointer_manager_v1_destroy(pointerManager);
        }
        if (output != nullptr) {
            wl_output_destroy(output);
        }
        if (seat != nullptr) {
            wl_seat_destroy(seat);
        }
        if (registry != nullptr) {
            wl_registry_destroy(registry);
        }
        if (xkb != nullptr) {
            xkb_state_unref(xkb);
        }
        if (keymap != nullptr) {
            xkb_keymap_unref(keymap);
        }
        if (context != nullptr) {
            xkb_context_unref(context);
        }
        if (display != nullptr) {
            // The destroy requests above are only queued; the roundtrip sends them and waits for
            // the compositor to handle them before the connection closes.
            wl_display_roundtrip(display);
            wl_display_disconnect(display);
        }
    }

    // The output's size in its logical space (the transform and the scale
    // applied to its mode).
    bool LogicalSizeOf(int* width, int* height) const {
        // The mode stays 0 until the compositor announces a current one. Callers divide by the
        // size, so they must stop when this returns false.
        if (modeWidth <= 0 || modeHeight <= 0) {
            return false;
        }
        LogicalSize(transform, modeWidth, modeHeight, width, height);
        // A 1080 x 2400 mode with transform 1 and scale 2 becomes 2400 x 1080, then 1200 x 540.
        // The division drops fractions, so the last check also refuses a side that falls to 0.
        const int s = scale > 0 ? scale : 1;
        *width /= s;
        *height /= s;
        return *width > 0 && *height > 0;
    }
};

namespace {

using State = WaylandDeviceInput::State;

// The steady clock doesn't jump when the wall clock is set. The count is cut to 32 bits and wraps
// after about 49.7 days, so only the distance between nearby events has a meaning.
std::uint32_t Milliseconds() {
    using namespace std::chrono;
    return static_cast<std::uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void OnGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
              std::uint32_t version) {
    auto* s = static_cast<State*>(data);
    // The null checks keep the first seat and the first output, so a screen announced later
    // doesn't replace the one whose geometry State holds.
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && s->seat == nullptr) {
        s->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, wl_output_interface.name) == 0 && s->output == nullptr) {
        // A bind must not ask for more than the compositor offers, hence the smaller of its
        // version and 2. Version 2 brings the scale event; at version 1 the scale stays at its
        // default of 1.
        s->output = static_cast<wl_output*>(
            wl_registry_bind(registry, name, &wl_output_interface, version < 2 ? version : 2));
    } else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
        // Kept because the constructor may use the request that ties a pointer to an output only
        // from version 2 on.
        s->pointerVersion = version < 2 ? version : 2;
        s->pointerManager = static_cast<zwlr_virtual_pointer_manager_v1*>(wl_registry_bind(
            registry, name, &zwlr_virtual_pointer_manager_v1_interface, s->pointerVersion));
    } else if (std::strcmp(interface, zwp_virtual_keyboard_manager_v1_interface.name) == 0) {
        s->keyboardManager = static_cast<zwp_virtual_keyboard_manager_v1*>(
            wl_registry_bind(registry, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
    }
}

void OnGlobalRemove(void*, wl_registry*, std::uint32_t) {}

const wl_registry_listener kRegistryListener = {OnGlobal, OnGlobalRemove};

void OnGeometry(void* data, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                std::int32_t, const char*, const char*, std::int32_t transform) {
    static_cast<State*>(data)->transform = transform;
}
void OnMode(void* data, wl_output*, std::uint32_t flags, std::int32_t width, std::int32_t height,
            std::int32_t) {
    // An output may announce several modes; only the one flagged as current gives its size.
    if ((flags & WL_OUTPUT_MODE_CURRENT) != 0) {
        static_cast<State*>(data)->modeWidth = width;
        static_cast<State*>(data)->modeHeight = height;
    }
}
void OnDone(void*, wl_output*) {}
void OnScale(void* data, wl_output*, std::int32_t factor) {
    static_cast<State*>(data)->scale = factor;
}

// Bound at version 2 at most: name and description (version 4) never come.
const wl_output_listener kOutputListener = {OnGeometry, OnMode, OnDone, OnScale, nullptr, nullptr};

// Takes in the events the compositor has sent without waiting for more: the
// output's mode and transform change while the session runs (a turned
// screen), and nothing else reads this connection between requests.
void ReadArrivedEvents(wl_display* display) {
    // prepare_read fails while events are still queued, so they are dispatched until it succeeds.
    // After that exactly one of read_events and cancel_read must follow, which the two branches
    // below ensure.
    while (wl_display_prepare_read(display) != 0) {
        wl_display_dispatch_pending(display);
    }
    wl_display_flush(display);
    pollfd fd = {wl_display_get_fd(display), POLLIN, 0};
    // The timeout of 0 makes poll return at once, so an input call doesn't wait on a quiet
    // compositor.
    if (poll(&fd, 1, 0) > 0 && (fd.revents & POLLIN) != 0) {
        wl_display_read_events(display);
    } else {
        wl_display_cancel_read(display);
    }
    // read_events only queues what it read; this dispatch runs the listeners that update State.
    wl_display_dispatch_pending(display);
}

// Hands a keymap's text to a keyboard through a private memory file.
bool SendKeymapText(zwp_virtual_keyboard_v1* keyboard, const char* text) {
    // The size counts the terminating null, which belongs to the keymap text that is handed over.
    const std::size_t size = std::strlen(text) + 1;
    const int fd = memfd_create("vistrel-keymap", MFD_CLOEXEC);
    const bool ok = fd >= 0 && write(fd, text, size) == static_cast<ssize_t>(size);
    if (ok) {
        // libwayland duplicates the descriptor when it queues the request, so it can be closed
        // below before anything is flushed. A true result means that the text was queued, not that
        // the compositor accepted it.
        zwp_virtual_keyboard_v1_keymap(keyboard, XKB_KEYMAP_FORMAT_TEXT_V1, fd,
                                       static_cast<std::uint32_t>(size));
    }
    if (fd >= 0) {
        close(fd);
    }
    return ok;
}

bool SendKeymap(State* s) {
    // The library allocates the text and leaves it to the caller, hence the free below.
    char* text = xkb_keymap_get_as_string(s->keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    if (text == nullptr) {
        return false;
    }
    const bool ok = SendKeymapText(s->keyboard, text);
    std::free(text);
    return ok;
}

// The evdev key of the character keyboard's only key (XKB keycode 9).
constexpr std::uint32_t kCharacterKey = 1;

// A keymap whose only key gives keysym; empty when libxkbcommon refuses it.
std::string CharacterKeymap(xkb_context* context, std::uint32_t keysym) {
    char name[64];
    if (xkb_keysym_get_name(keysym, name, sizeof name) <= 0) {
        return {};
    }
    // For U+20AC the keysym's name is EuroSign, so the only key's symbol list becomes [ EuroSign
    // ].
    std::string text = std::string("xkb_keymap {\n") +
                       "xkb_keycodes \"vistrel\" { minimum = 8; maximum = 9; <K1> = 9; };\n"
                       "xkb_types \"vistrel\" { include \"complete\" };\n"
                       "xkb_compatibility \"vistrel\" { include \"complete\" };\n"
                       "xkb_symbols \"vistrel\" { key <K1> { [ " +
                       name + " ] }; };\n};\n";
    // Compiled here only as a test, so that a text this library refuses isn't sent to the
    // compositor; the callers need the text, not the compiled keymap.
    xkb_keymap* keymap = xkb_keymap_new_from_string(
        context, text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (keymap == nullptr) {
        return {};
    }
    xkb_keymap_unref(keymap);
    return text;
}

}  // namespace

WaylandDeviceInput::WaylandDeviceInput(const std::string& display) {
    auto state = std::make_unique<State>();
    state->display = wl_display_connect(display.empty() ? nullptr : display.c_str());
    if (state->display == nullptr) {
        return;
    }
    state->registry = wl_display_get_registry(state->display);
    // The listener must be attached before events are dispatched, or the announcements are lost.
    // The first roundtrip brings the globals, which OnGlobal binds; the second brings the bound
    // output's transform, mode and scale.
    wl_registry_add_listener(state->registry, &kRegistryListener, state.get());
    wl_display_roundtrip(state->display);
    if (state->output != nullptr) {
        wl_output_add_listener(state->output, &kOutputListener, state.get());
    }
    wl_display_roundtrip(state->display);
    // Without any one of these the devices can't be made, but the state is kept: IsOpen is false,
    // while GetScreenSize can still answer if an output was bound.
    if (state->seat == nullptr || state->pointerManager == nullptr ||
        state->keyboardManager == nullptr) {
        m_state = std::move(state);
        return;
    }
    state->pointer = state->pointerVersion >= 2 && state->output != nullptr
                         ? zwlr_virtual_pointer_manager_v1_create_virtual_pointer_with_output(
                               state->pointerManager, state->seat, state->output)
                         : zwlr_virtual_pointer_manager_v1_create_virtual_pointer(
                               state->pointerManager, state->seat);
    state->keyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(
        state->keyboardManager, state->seat);
    state->characterKeyboard = zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(
        state->keyboardManager, state->seat);
    state->context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    const xkb_rule_names names = {"evdev", "pc105", "us", "", ""};
    state->keymap =
        state->context != nullptr
            ? xkb_keymap_new_from_names(state->context, &names, XKB_KEYMAP_COMPILE_NO_FLAGS)
            : nullptr;
    state->xkb = state->keymap != nullptr ? xkb_state_new(state->keymap) : nullptr;
    // The protocol treats a key sent before a keymap as an error, so a keyboard without one is
    // dropped. KeyLocked relies on this: where keyboard is not null, xkb isn't either.
    if ((state->xkb == nullptr || !SendKeymap(state.get())) && state->keyboard != nullptr) {
        zwp_virtual_keyboard_v1_destroy(state->keyboard);
        state->keyboard = nullptr;
    }
    // The character keyboard gets a keymap now too, so that the compositor
    // takes it in as a whole keyboard from the start.
    const std::string placeholder =
        state->context != nullptr ? CharacterKeymap(state->context, XKB_KEY_space) : std::string();
    // Losing this keyboard doesn't affect IsOpen; only characters missing from the US map are then
    // dropped.
    if (state->characterKeyboard != nullptr &&
        (placeholder.empty() || !SendKeymapText(state->characterKeyboard, placeholder.c_str()))) {
        zwp_virtual_keyboard_v1_destroy(state->characterKeyboard);
        state->characterKeyboard = nullptr;
    } else if (state->characterKeyboard != nullptr) {
        state->characterKeysym = XKB_KEY_space;
    }
    wl_display_roundtrip(state->display);
    m_state = std::move(state);
}

WaylandDeviceInput::~WaylandDeviceInput() = default;

bool WaylandDeviceInput::IsOpen() const {
    // No lock is needed here, as these pointers don't change after the constructor.
    return m_state != nullptr && m_state->pointer != nullptr && m_state->keyboard != nullptr;
}

bool WaylandDeviceInput::Sync() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // The roundtrip gives the number of events dispatched, or -1 once the connection has failed.
    return m_state != nullptr && m_state->display != nullptr &&
           wl_display_roundtrip(m_state->display) >= 0;
}

bool WaylandDeviceInput::GetScreenSize(int* width, int* height) {
    std::lock_guard<std::mutex> lock(m_mutex);
    int w = 0;
    int h = 0;
    if (m_state == nullptr || m_state->display == nullptr) {
        return false;
    }
    ReadArrivedEvents(m_state->display);
    // On false the caller's values are left untouched; on success either pointer may be null.
    if (!m_state->LogicalSizeOf(&w, &h)) {
        return false;
    }
    if (width != nullptr) {
        *width = w;
    }
    if (height != nullptr) {
        *height = h;
    }
    return true;
}

void WaylandDeviceInput::SynthesizePointer(std::uint32_t flags, std::uint32_t nx,
                                           std::uint32_t ny) {
    std::lock_guard<std::mutex> lock(m_mutex);
    State* s = m_state.get();
    int w = 0;
    int h = 0;
    if (s == nullptr || s->pointer == nullptr) {
        return;
    }
    ReadArrivedEvents(s->display);
    if (!s->LogicalSizeOf(&w, &h)) {
        return;
    }
    const std::uint32_t time = Milliseconds();
    // The motion goes out first, in a frame of its own, so that a press in the same call lands at
    // the new position. Without the absolute flag nx and ny are ignored.
    if ((flags & kPointerAbsolute) != 0) {
        // The centre of the logical pixel, as a fraction of the screen.
        const double lu = (PixelFromNormalised(nx, w) + 0.5) / w;
        const double lv = (PixelFromNormalised(ny, h) + 0.5) / h;
        // wlroots turns the coordinates by the output's transform (they are
        // the panel's, as a touch screen's): send the point that it turns
        // into the logical one.
        double u = 0;
        double v = 0;
        BufferPointOf(s->transform, lu, lv, &u, &v);
        // The position is sent as a whole number out of 65536. For pixel 0 of 100 with no
        // transform, u is 0.5 / 100 = 0.005 and 327 is sent, which is 0.499 of a pixel: the centre
        // leaves room for the cast to round down without leaving the pixel.
        constexpr double kExtent = 65536;
        zwlr_virtual_pointer_v1_motion_absolute(
            s->pointer, time, static_cast<std::uint32_t>(u * kExtent),
            static_cast<std::uint32_t>(v * kExtent), static_cast<std::uint32_t>(kExtent),
            static_cast<std::uint32_t>(kExtent));
        zwlr_virtual_pointer_v1_frame(s->pointer);
    }
    // One call may carry several changes; each goes out in the table's order with its own frame.
    // Numbers other than 3 and 2 count as the left button.
    for (const PointerButtonFlag& change : kPointerButtonFlags) {
        if ((flags & change.flag) != 0) {
            const std::uint32_t button = change.button == 3   ? BTN_RIGHT
                                         : change.button == 2 ? BTN_MIDDLE
                                                              : BTN_LEFT;
            zwlr_virtual_pointer_v1_button(
                s->pointer, time, button,
                change.press ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
            zwlr_virtual_pointer_v1_frame(s->pointer);
        }
    }
    wl_display_flush(s->display);
}

// The caller holds m_mutex, has checked that the keyboard exists, and flushes afterwards, so that
// a whole shifted character can go out together.
void WaylandDeviceInput::KeyLocked(std::uint16_t key, bool press) {
    State* s = m_state.get();
    zwp_virtual_keyboard_v1_key(
        s->keyboard, Milliseconds(), key,
        press ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    // The keymap's modifiers follow the key (XKB numbers keys from 8).
    const xkb_state_component changed =
        xkb_state_update_key(s->xkb, key + 8u, press ? XKB_KEY_DOWN : XKB_KEY_UP);
    // The compositor is told the modifiers separately from the keys. KEY_LEFTSHIFT is 42, so XKB
    // key 50 changes the effective modifiers and they are sent; a plain letter changes nothing and
    // sends only its key.
    if ((changed & (XKB_STATE_MODS_EFFECTIVE | XKB_STATE_LAYOUT_EFFECTIVE)) != 0) {
        zwp_virtual_keyboard_v1_modifiers(
            s->keyboard, xkb_state_serialize_mods(s->xkb, XKB_STATE_MODS_DEPRESSED),
            xkb_state_serialize_mods(s->xkb, XKB_STATE_MODS_LATCHED),
            xkb_state_serialize_mods(s->xkb, XKB_STATE_MODS_LOCKED),
            xkb_state_serialize_layout(s->xkb, XKB_STATE_LAYOUT_EFFECTIVE));
    }
}

void WaylandDeviceInput::SynthesizeKey(std::uint8_t virtualKey, std::uint8_t /*scanCode*/,
                                       std::uint32_t flags, std::uint32_t /*extraInfo*/) {
    const std::uint16_t key = EvdevKeyFromVirtualKey(virtualKey);
    std::lock_guard<std::mutex> lock(m_mutex);
    // A key of 0 means that the virtual key has no evdev counterpart. A press stays down until a
    // later call brings its release.
    if (key == 0 || m_state == nullptr || m_state->keyboard == nullptr) {
        return;
    }
    KeyLocked(key, (flags & kKeyRelease) == 0);
    wl_display_flush(m_state->display);
}

void WaylandDeviceInput::SynthesizeWheel(std::int32_t delta) {
    std::lock_guard<std::mutex> lock(m_mutex);
    State* s = m_state.get();
    if (s == nullptr || s->pointer == nullptr || delta == 0) {
        return;
    }
    // A notch is 120 units. Three deltas of 50 give totals of 50, 100 and 150, so the third sends
    // one step and leaves 30; -150 gives one step back and leaves -30. The sum is 64 bits wide so
    // that a large delta plus the rest can't overflow.
    const std::int64_t total = std::int64_t{s->wheelRest} + delta;
    const std::int64_t notches = total / 120;
    s->wheelRest = static_cast<std::int32_t>(total - notches * 120);
    // Away from the user scrolls up: negative on the vertical axis, 15 per
    // notch as a wheel mouse gives.
    const std::uint32_t time = Milliseconds();
    zwlr_virtual_pointer_v1_axis_source(s->pointer, WL_POINTER_AXIS_SOURCE_WHEEL);
    // The distance comes from this delta alone, while the step count includes the rest carried
    // over: a delta of 50 moves -6.25 at once, even when no step is complete.
    if (notches != 0) {
        zwlr_virtual_pointer_v1_axis_discrete(s->pointer, time, WL_POINTER_AXIS_VERTICAL_SCROLL,
                                              wl_fixed_from_double(-15.0 * delta / 120.0),
                                              static_cast<std::int32_t>(-notches));
    } else {
        zwlr_virtual_pointer_v1_axis(s->pointer, time, WL_POINTER_AXIS_VERTICAL_SCROLL,
                                     wl_fixed_from_double(-15.0 * delta / 120.0));
    }
    zwlr_virtual_pointer_v1_frame(s->pointer);
    wl_display_flush(s->display);
}

void WaylandDeviceInput::SynthesizeCharacter(std::uint32_t codePoint) {
    std::uint16_t key = 0;
    bool shift = false;
    std::lock_guard<std::mutex> lock(m_mutex);
    State* s = m_state.get();
    if (s == nullptr || s->keyboard == nullptr) {
        return;
    }
    if (!EvdevKeyForCharacter(codePoint, &key, &shift)) {
        // Not on the US map: the character keyboard's key gives it.
        const std::uint32_t keysym = xkb_utf32_to_keysym(codePoint);
        if (keysym == XKB_KEY_NoSymbol || s->characterKeyboard == nullptr) {
            return;
        }
        // Typing the same character again reuses the keymap already sent. On failure the old
        // keysym stays noted, which still matches the keymap in use.
        if (s->characterKeysym != keysym) {
            const std::string text = CharacterKeymap(s->context, keysym);
            if (text.empty() || !SendKeymapText(s->characterKeyboard, text.c_str())) {
                return;
            }
            s->characterKeysym = keysym;
        }
        const std::uint32_t time = Milliseconds();
        zwp_virtual_keyboard_v1_key(s->characterKeyboard, time, kCharacterKey,
                                    WL_KEYBOARD_KEY_STATE_PRESSED);
        zwp_virtual_keyboard_v1_key(s->characterKeyboard, time, kCharacterKey,
                                    WL_KEYBOARD_KEY_STATE_RELEASED);
        wl_display_flush(s->display);
        return;
    }
    // Shift goes down before the key and up after it, through KeyLocked, so that the modifiers
    // sent to the compositor surround the character.
    if (shift) {
        KeyLocked(KEY_LEFTSHIFT, true);
    }
    KeyLocked(key, true);
    KeyLocked(key, false);
    if (shift) {
        KeyLocked(KEY_LEFTSHIFT, false);
    }
    wl_display_flush(m_state->display);
}
