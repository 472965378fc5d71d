/*
 * Turns pointer, wheel, key and character requests into XTEST events on the object's own X
 * connection. The public calls take the mutex and a SigpipeGuard before they touch the connection,
 * and the Locked helpers and Close count on the caller holding that mutex. EnsureOpenLocked stands
 * in front of the synthesis and opens the display again when it has gone, so a request made while
 * there is no display is dropped. Keys and characters first drain the pending events, because
 * keysyms are looked up in a cached keyboard map that must be current. Characters the map lacks go
 * through a pool of borrowed keycodes that belongs to one connection.
 */
#include "platform/device/x11/X11DeviceInput.h"

#include <algorithm>
#include <cstdlib>

#include <xcb/xtest.h>

#include "platform/device/PointerMapping.h"
#include "platform/device/VirtualKeyMap.h"
#include "platform/device/x11/SigpipeGuard.h"

// A failed open is not reported here; the object stays usable and the next call tries again.
X11DeviceInput::X11DeviceInput(std::string display) : m_display(std::move(display)) {
    std::lock_guard<std::mutex> lock(m_mutex);
    SigpipeGuard guard;
    EnsureOpenLocked();
}

// The borrowed keycodes are part of the server's keyboard map and would outlast this connection,
// so they are emptied first. Sync then waits until the server has handled that, before the
// connection closes.
X11DeviceInput::~X11DeviceInput() {
    std::lock_guard<std::mutex> lock(m_mutex);
    SigpipeGuard guard;
    if (m_connection != nullptr && m_connection->IsOpen()) {
        EmptySpareKeycodesLocked();
        m_connection->Sync();
    }
    Close();
}

// Works on a half-open or closed object too. The key symbols were allocated on the connection and
// so are freed before it. The pool is forgotten because its keycodes were found in that server's
// map; m_nWheelRest is kept, so a partial notch survives a new connection.
void X11DeviceInput::Close() {
    m_spareKeycodes.clear();
    m_spareKeysyms.clear();
    m_nNextSpare = 0;
    m_bSparesFound = false;
    if (m_pKeySymbols != nullptr) {
        xcb_key_symbols_free(m_pKeySymbols);
        m_pKeySymbols = nullptr;
    }
    m_connection.reset();
}

// After true, both m_connection and m_pKeySymbols are set; after false, both are empty. The new
// connection stays in a local until every step has succeeded, so a failure on the way closes it by
// itself.
bool X11DeviceInput::EnsureOpenLocked() {
    if (m_connection != nullptr && m_connection->IsOpen() && m_pKeySymbols != nullptr) {
        return true;
    }
    Close();
    auto connection = std::make_unique<XConnection>(m_display);
    if (!connection->IsOpen()) {
        return false;
    }
    // This data is cached inside the connection and belongs to it, so it must not be freed.
    const xcb_query_extension_reply_t* ext =
        xcb_get_extension_data(connection->Get(), &xcb_test_id);
    if (ext == nullptr || !ext->present) {
        return false;
    }
    m_pKeySymbols = xcb_key_symbols_alloc(connection->Get());
    if (m_pKeySymbols == nullptr) {
        return false;
    }
    m_connection = std::move(connection);
    return true;
}

bool X11DeviceInput::IsOpen() {
    std::lock_guard<std::mutex> lock(m_mutex);
    SigpipeGuard guard;
    return EnsureOpenLocked();
}

void X11DeviceInput::HandleEventsLocked() {
    // The only events this connection gets are keyboard map changes, which
    // every client receives unasked.
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection->Get())) {
        // The top bit of response_type only marks an event sent by another client, so it is masked
        // off before comparing.
        if ((event->response_type & 0x7F) == XCB_MAPPING_NOTIFY) {
            xcb_refresh_keyboard_mapping(m_pKeySymbols,
                                         reinterpret_cast<xcb_mapping_notify_event_t*>(event));
        }
        std::free(event);
    }
}

// Asks the server each time, which costs a round trip but follows a change of resolution. The
// outputs are written only on success.
bool X11DeviceInput::ScreenSizeLocked(int* width, int* height) {
    xcb_connection_t* c = m_connection->Get();
    xcb_get_geometry_reply_t* geometry =
        xcb_get_geometry_reply(c, xcb_get_geometry(c, m_connection->Root()), nullptr);
    if (geometry == nullptr) {
        return false;
    }
    *width = geometry->width;
    *height = geometry->height;
    std::free(geometry);
    return true;
}

bool X11DeviceInput::GetScreenSize(int* width, int* height) {
    std::lock_guard<std::mutex> lock(m_mutex);
    SigpipeGuard guard;
    int w = 0;
    int h = 0;
    if (!EnsureOpenLocked() || !ScreenSizeLocked(&w, &h)) {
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

void X11DeviceInput::SynthesizePointer(std::uint32_t flags, std::uint32_t nx, std::uint32_t ny) {
    std::lock_guard<std::mutex> lock(m_mutex);
    SigpipeGuard guard;
    if (!EnsureOpenLocked()) {
        return;
    }
    xcb_connection_t* c = m_connection->Get();
    const xcb_window_t root = m_connection->Root();
    // When the size cannot be read, the whole request is dropped, button changes included, so no
    // click lands at the old position.
    if ((flags & kPointerAbsolute) != 0) {
        int width = 0;
        int height = 0;
        if (!ScreenSizeLocked(&width, &height)) {
            return;
        }
        const auto x = static_cast<std::int16_t>(PixelFromNormalised(nx, width));
        const auto y = static_cast<std::int16_t>(PixelFromNormalised(ny, height));
        xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0 /* absolute */, XCB_CURRENT_TIME, root, x, y,
                            0);
        xcb_flush(c);
    }
    // One flags value may carry several changes; they go out in the order of the table.
    for (const PointerButtonFlag& change : kPointerButtonFlags) {
        if ((flags & change.flag) != 0) {
            // X numbers the buttons as the table does: 1 left, 2 middle, 3 right.
            xcb_test_fake_input(c, change.press ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE,
                                static_cast<std::uint8_t>(change.button), XCB_CURRENT_TIME, root, 0,
                                0, 0);
            xcb_flush(c);
        }
    }
}

void X11DeviceInput::SynthesizeKey(std::uint8_t virtualKey, std::uint8_t /*scanCode*/,
                                   std::uint32_t flags, std::uint32_t /*extraInfo*/) {
    const std::uint32_t keysym = KeysymFromVirtualKey(virtualKey);
    if (keysym == 0) {
        return;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    SigpipeGuard guard;
    if (!EnsureOpenLocked()) {
        return;
    }
    // Must come before the lookup: a map changed since the last call would otherwise yield an
    // outdated keycode.
    HandleEventsLocked();
    // The result is an allocated list ended by XCB_NO_SYMBOL, or null when no key gives the
    // keysym.
    xcb_keycode_t* keycodes = xcb_key_symbols_get_keycode(m_pKeySymbols, keysym);
    if (keycodes == nullptr) {
        return;
    }
    // Prefer a key that gives the keysym unshifted: "<" is also the shifted
    // comma on many maps, but VK_OEM_102 means the key of its own.
    xcb_keycode_t keycode = keycodes[0];
    // When no key gives the keysym unshifted, the first keycode of the list stays chosen.
    for (const xcb_keycode_t* k = keycodes; *k != XCB_NO_SYMBOL; ++k) {
        if (xcb_key_symbols_get_keysym(m_pKeySymbols, *k, 0) == keysym) {
            keycode = *k;
            break;
        }
    }
    std::free(keycodes);
    if (keycode == XCB_NO_SYMBOL) {
        return;
    }
    xcb_connection_t* c = m_connection->Get();
    const std::uint8_t type = (flags & kKeyRelease) != 0 ? XCB_KEY_RELEASE : XCB_KEY_PRESS;
    xcb_test_fake_input(c, type, keycode, XCB_CURRENT_TIME, m_connection->Root(), 0, 0, 0);
    xcb_flush(c);
}

bool X11DeviceInput::Sync() {
    std::lock_guard<std::mutex> lock(m_mutex);
    SigpipeGuard guard;
    return EnsureOpenLocked() && m_connection->Sync();
}

void X11DeviceInput::FakeKeyLocked(xcb_keycode_t keycode, bool press) {
    xcb_connection_t* c = m_connection->Get();
    xcb_test_fake_input(c, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME,
                        m_connection->Root(), 0, 0, 0);
    xcb_flush(c);
}

void X11DeviceInput::SynthesizeWheel(std::int32_t delta) {
    std::lock_guard<std::mutex> lock(m_mutex);
    SigpipeGuard guard;
    if (!EnsureOpenLocked()) {
        return;
    }
    // Added in 64 bits so that a large delta cannot overflow. With a rest of 80 and a delta of 100
    // the total is 180: one notch, and 60 stays for the next call.
    const std::int64_t total = std::int64_t{m_nWheelRest} + delta;
    const std::int64_t notches = total / 120;
    // Division rounds toward zero, so the rest keeps the sign of the total: -180 gives -1 notch
    // and a rest of -60. It is taken from the uncapped count, so clicks cut off below are dropped
    // and not made up later.
    m_nWheelRest = static_cast<std::int32_t>(total - notches * 120);
    // Zero notches also choose 5 here, but then the loop sends nothing.
    const std::uint8_t button = notches > 0 ? 4 : 5;
    xcb_connection_t* c = m_connection->Get();
    const xcb_window_t root = m_connection->Root();
    // A far turn of the wheel is still a bounded number of clicks.
    const std::int64_t clicks = std::min<std::int64_t>(notches > 0 ? notches : -notches, 100);
    for (std::int64_t i = 0; i < clicks; ++i) {
        xcb_test_fake_input(c, XCB_BUTTON_PRESS, button, XCB_CURRENT_TIME, root, 0, 0, 0);
        xcb_test_fake_input(c, XCB_BUTTON_RELEASE, button, XCB_CURRENT_TIME, root, 0, 0, 0);
    }
    xcb_flush(c);
}

// m_spareKeycodes and m_spareKeysyms run in parallel, and a keysym of 0 marks a slot not in use.
// Only used slots are written, so keycodes that were found but not borrowed stay untouched.
void X11DeviceInput::EmptySpareKeycodesLocked() {
    xcb_connection_t* c = m_connection->Get();
    for (std::size_t i = 0; i < m_spareKeycodes.size(); ++i) {
        if (m_spareKeysyms[i] != 0) {
            const xcb_keysym_t none[2] = {XCB_NO_SYMBOL, XCB_NO_SYMBOL};
            xcb_change_keyboard_mapping(c, 1, m_spareKeycodes[i], 2, none);
            m_spareKeysyms[i] = 0;
        }
    }
    xcb_flush(c);
}

xcb_keycode_t X11DeviceInput::SpareKeycodeForLocked(std::uint32_t keysym) {
    xcb_connection_t* c = m_connection->Get();
    // The map is searched once per connection; a pool that comes out empty stays so until Close.
    if (!m_bSparesFound) {
        // The keycodes whose every level is empty, from the top of the map
        // down (the low ones are the keyboard's real keys).
        m_bSparesFound = true;
        const xcb_setup_t* setup = xcb_get_setup(c);
        const xcb_keycode_t first = setup->min_keycode;
        // Keycodes start at 8 or above in the X protocol, so the count is at most 248 and fits the
        // request's 8-bit field.
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(
            c, xcb_get_keyboard_mapping(c, first, static_cast<std::uint8_t>(count)), nullptr);
        if (reply == nullptr) {
            return 0;
        }
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
        const int per = reply->keysyms_per_keycode;
        constexpr std::size_t kPool = 8;
        for (int k = count - 1; k >= 0 && m_spareKeycodes.size() < kPool; --k) {
            bool empty = true;
            // The reply holds "per" keysyms for each keycode in a row: with 7 per keycode, k = 2
            // covers entries 14 to 20.
            for (int l = 0; l < per; ++l) {
                empty = empty && syms[k * per + l] == XCB_NO_SYMBOL;
            }
            if (empty) {
                m_spareKeycodes.push_back(static_cast<xcb_keycode_t>(first + k));
                m_spareKeysyms.push_back(0);
            }
        }
        std::free(reply);
    }
    // A character still in the pool is typed again without another change of the map.
    for (std::size_t i = 0; i < m_spareKeycodes.size(); ++i) {
        if (m_spareKeysyms[i] == keysym) {
            return m_spareKeycodes[i];
        }
    }
    // 0 lies below the valid keycodes, so callers can take it as "none".
    if (m_spareKeycodes.empty()) {
        return 0;
    }
    // The oldest mapping goes: a client still looking up a key typed just
    // before has had the time of the characters typed since.
    const std::size_t slot = m_nNextSpare;
    // Slots are taken in turn: with a full pool of 8, the ninth new character replaces the first.
    m_nNextSpare = (m_nNextSpare + 1) % m_spareKeycodes.size();
    // Both levels hold the keysym, so the character comes out the same whether or not Shift is
    // down.
    const xcb_keysym_t syms[2] = {keysym, keysym};
    xcb_change_keyboard_mapping(c, 1, m_spareKeycodes[slot], 2, syms);
    m_spareKeysyms[slot] = keysym;
    // Every client sees the new map (MappingNotify) before the key arrives.
    m_connection->Sync();
    return m_spareKeycodes[slot];
}

void X11DeviceInput::SynthesizeCharacter(std::uint32_t codePoint) {
    if (codePoint == 0 || codePoint > 0x10FFFF) {
        return;
    }
    const bool latin1 =
        (codePoint >= 0x20 && codePoint <= 0x7E) || (codePoint >= 0xA0 && codePoint <= 0xFF);
    // U+00E9 stays 0xE9, while U+20AC becomes 0x010020AC.
    std::uint32_t keysym = latin1 ? codePoint : 0x01000000u + codePoint;
    // Tab and the line ends are typed as keys, so their keysyms come from the virtual-key table.
    if (codePoint == '\t') {
        keysym = KeysymFromVirtualKey(0x09);
    } else if (codePoint == '\r' || codePoint == '\n') {
        keysym = KeysymFromVirtualKey(0x0D);
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    SigpipeGuard guard;
    if (!EnsureOpenLocked()) {
        return;
    }
    HandleEventsLocked();
    xcb_keycode_t keycode = XCB_NO_SYMBOL;
    bool shift = false;
    // Only the first two levels are tried. A keysym found solely at a later level leaves keycode
    // empty and is typed through the pool instead.
    if (xcb_keycode_t* keycodes = xcb_key_symbols_get_keycode(m_pKeySymbols, keysym)) {
        for (const xcb_keycode_t* k = keycodes; *k != XCB_NO_SYMBOL && keycode == XCB_NO_SYMBOL;
             ++k) {
            if (xcb_key_symbols_get_keysym(m_pKeySymbols, *k, 0) == keysym) {
                keycode = *k;
            } else if (xcb_key_symbols_get_keysym(m_pKeySymbols, *k, 1) == keysym) {
                keycode = *k;
                shift = true;
            }
        }
        std::free(keycodes);
    }
    if (keycode == XCB_NO_SYMBOL) {
        keycode = SpareKeycodeForLocked(keysym);
        shift = false;
        if (keycode == 0) {
            return;
        }
    }
    xcb_keycode_t shiftKey = XCB_NO_SYMBOL;
    if (shift) {
        if (xcb_keycode_t* keycodes =
                xcb_key_symbols_get_keycode(m_pKeySymbols, KeysymFromVirtualKey(0xA0))) {
            shiftKey = keycodes[0];
            std::free(keycodes);
        }
        // Given up before anything is pressed, so no key is left held down.
        if (shiftKey == XCB_NO_SYMBOL) {
            return;
        }
        FakeKeyLocked(shiftKey, true);
    }
    FakeKeyLocked(keycode, true);
    FakeKeyLocked(keycode, false);
    // Shift goes up last: it must cover the whole keystroke, and left down it would alter whatever
    // is typed next.
    if (shift) {
        FakeKeyLocked(shiftKey, false);
    }
}
