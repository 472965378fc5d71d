/*
 * Draws on an X display through its own connection and keeps a matching picture in memory, so that
 * a capture can be compared with what should be on the screen. Paint sends each rectangle to the
 * server and to the SceneModel, which converts its pixels to the captured layout. Drawing ends
 * with Sync, so the server has handled it before the caller goes on. It can also report the
 * pointer and the key events that reach a focused window.
 */
#include "TestDisplay.h"

#include <bit>
#include <cstdlib>

// Clips at the right and bottom edges only, so x and y must not be negative.
void SceneModel::Fill(const FilledRect& r) {
    for (int y = r.y; y < r.y + r.height && y < m_height; ++y) {
        for (int x = r.x; x < r.x + r.width && x < m_width; ++x) {
            m_pixels[y * m_width + x] = r.colour;
        }
    }
}

std::vector<std::uint16_t> SceneModel::Expected555BottomUp() const {
    std::vector<std::uint16_t> out(m_pixels.size());
    for (int y = 0; y < m_height; ++y) {
        for (int x = 0; x < m_width; ++x) {
            // Turns the rows upside down: with 240x320, the top row lands in row 319, starting at
            // index 76560.
            out[(m_height - 1 - y) * m_width + x] = Expected555(m_pixels[y * m_width + x]);
        }
    }
    return out;
}

TestDisplay::TestDisplay(const std::string& display) {
    int screenNumber = 0;
    m_pConnection = xcb_connect(display.c_str(), &screenNumber);
    if (xcb_connection_has_error(m_pConnection) != 0) {
        // Leaves m_pScreen unset, which IsOpen reports. The connection object exists even after a
        // failure, so the destructor still has to disconnect it.
        return;
    }
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(m_pConnection));
    m_pScreen = it.data;
    for (xcb_depth_iterator_t d = xcb_screen_allowed_depths_iterator(m_pScreen); d.rem > 0;
         xcb_depth_next(&d)) {
        for (xcb_visualtype_iterator_t v = xcb_depth_visuals_iterator(d.data); v.rem > 0;
             xcb_visualtype_next(&v)) {
            // The colour masks belong to the visual, not to the screen, so every depth's visuals
            // are searched for the one the root window uses.
            if (v.data->visual_id == m_pScreen->root_visual) {
                m_redMask = v.data->red_mask;
                m_greenMask = v.data->green_mask;
                m_blueMask = v.data->blue_mask;
            }
        }
    }
    m_gc = xcb_generate_id(m_pConnection);
    xcb_create_gc(m_pConnection, m_gc, m_pScreen->root, 0, nullptr);
    m_pKeySymbols = xcb_key_symbols_alloc(m_pConnection);
}

TestDisplay::~TestDisplay() {
    if (m_pKeySymbols != nullptr) {
        xcb_key_symbols_free(m_pKeySymbols);
    }
    xcb_disconnect(m_pConnection);
}

bool TestDisplay::IsOpen() const {
    return m_pScreen != nullptr && xcb_connection_has_error(m_pConnection) == 0;
}

// Scales each 8-bit channel to the width of its mask and moves it into place. With 5-6-5 masks,
// 0x20, 0x40, 0x60 become 4, 16 and 12, which gives 0x220C; 8-bit masks keep the values whole.
std::uint32_t TestDisplay::PixelOf(Rgb c) const {
    auto place = [](std::uint8_t value, std::uint32_t mask) -> std::uint32_t {
        const int width = std::popcount(mask);
        const int shift = std::countr_zero(mask);
        const std::uint32_t v =
            width >= 8 ? std::uint32_t{value} << (width - 8) : std::uint32_t{value} >> (8 - width);
        return (v << shift) & mask;
    };
    return place(c.r, m_redMask) | place(c.g, m_greenMask) | place(c.b, m_blueMask);
}

void TestDisplay::Fill(const FilledRect& r) {
    const std::uint32_t pixel = PixelOf(r.colour);
    xcb_change_gc(m_pConnection, m_gc, XCB_GC_FOREGROUND, &pixel);
    const xcb_rectangle_t rect{static_cast<std::int16_t>(r.x), static_cast<std::int16_t>(r.y),
                               static_cast<std::uint16_t>(r.width),
                               static_cast<std::uint16_t>(r.height)};
    xcb_poly_fill_rectangle(m_pConnection, m_pScreen->root, m_gc, 1, &rect);
    // Waits for the server, so that a capture made over another connection afterwards finds the
    // rectangle drawn.
    Sync();
}

void TestDisplay::Paint(const std::vector<FilledRect>& rects, SceneModel* model) {
    for (const FilledRect& r : rects) {
        Fill(r);
        if (model != nullptr) {
            model->Fill(r);
        }
    }
}

bool TestDisplay::Sync() {
    // This request is used for its reply alone. The server handles one connection's requests in
    // order, so the answer shows that all earlier ones are done; a broken connection gives null.
    xcb_get_input_focus_reply_t* reply =
        xcb_get_input_focus_reply(m_pConnection, xcb_get_input_focus(m_pConnection), nullptr);
    std::free(reply);
    return reply != nullptr;
}

bool TestDisplay::QueryPointer(int* x, int* y, std::uint16_t* mask) {
    xcb_query_pointer_reply_t* reply = xcb_query_pointer_reply(
        m_pConnection, xcb_query_pointer(m_pConnection, m_pScreen->root), nullptr);
    if (reply == nullptr) {
        return false;
    }
    *x = reply->root_x;
    *y = reply->root_y;
    *mask = reply->mask;
    std::free(reply);
    return true;
}

bool TestDisplay::CreateFocusedWindow() {
    m_window = xcb_generate_id(m_pConnection);
    // The values must follow the order of the mask bits, lowest first: background pixel, then
    // event mask.
    const std::uint32_t values[] = {m_pScreen->black_pixel,
                                    XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE};
    xcb_create_window(m_pConnection, XCB_COPY_FROM_PARENT, m_window, m_pScreen->root, 0, 0,
                      m_pScreen->width_in_pixels, m_pScreen->height_in_pixels, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, m_pScreen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    // Must come before the focus request, since X refuses focus to a window that is not viewable.
    xcb_map_window(m_pConnection, m_window);
    xcb_set_input_focus(m_pConnection, XCB_INPUT_FOCUS_POINTER_ROOT, m_window, XCB_CURRENT_TIME);
    return Sync();
}

std::vector<KeyEventSeen> TestDisplay::TakeKeyEvents() {
    // By the time the reply arrives, events the server sent earlier have been read too, so the
    // polling below finds them without blocking.
    Sync();
    std::vector<KeyEventSeen> seen;
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_pConnection)) {
        // The top bit only marks events sent by another client, so it is removed before the type
        // is compared.
        const std::uint8_t type = event->response_type & 0x7F;
        if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE) {
            const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(event);
            KeyEventSeen s;
            s.press = type == XCB_KEY_PRESS;
            s.keycode = key->detail;
            // Column 0 is the unshifted symbol: the A key gives a lower-case a even with Shift
            // held.
            s.keysym = xcb_key_symbols_get_keysym(m_pKeySymbols, key->detail, 0);
            seen.push_back(s);
        }
        // Each polled event is owned by the caller, including those of other types that are passed
        // over.
        std::free(event);
    }
    return seen;
}
