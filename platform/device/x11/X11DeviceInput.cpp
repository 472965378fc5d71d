#include "platform/device/x11/X11DeviceInput.h"

#include <cstdlib>

#include <xcb/xtest.h>

#include "platform/device/PointerMapping.h"
#include "platform/device/VirtualKeyMap.h"
#include "platform/device/x11/SigpipeGuard.h"

X11DeviceInput::X11DeviceInput(std::string display) : m_display(std::move(display)) {
    std::lock_guard<std::mutex> lock(m_mutex);
    SigpipeGuard guard;
    EnsureOpenLocked();
}

X11DeviceInput::~X11DeviceInput() {
    SigpipeGuard guard;
    Close();
}

void X11DeviceInput::Close() {
    if (m_pKeySymbols != nullptr) {
        xcb_key_symbols_free(m_pKeySymbols);
        m_pKeySymbols = nullptr;
    }
    m_connection.reset();
}

bool X11DeviceInput::EnsureOpenLocked() {
    if (m_connection != nullptr && m_connection->IsOpen() && m_pKeySymbols != nullptr) {
        return true;
    }
    Close();
    auto connection = std::make_unique<XConnection>(m_display);
    if (!connection->IsOpen()) {
        return false;
    }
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
        if ((event->response_type & 0x7F) == XCB_MAPPING_NOTIFY) {
            xcb_refresh_keyboard_mapping(m_pKeySymbols,
                                         reinterpret_cast<xcb_mapping_notify_event_t*>(event));
        }
        std::free(event);
    }
}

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
    if ((flags & kPointerLeftDown) != 0) {
        xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
        xcb_flush(c);
    }
    if ((flags & kPointerLeftUp) != 0) {
        xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, root, 0, 0, 0);
        xcb_flush(c);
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
    HandleEventsLocked();
    xcb_keycode_t* keycodes = xcb_key_symbols_get_keycode(m_pKeySymbols, keysym);
    if (keycodes == nullptr) {
        return;
    }
    // Prefer a key that gives the keysym unshifted: "<" is also the shifted
    // comma on many maps, but VK_OEM_102 means the key of its own.
    xcb_keycode_t keycode = keycodes[0];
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
