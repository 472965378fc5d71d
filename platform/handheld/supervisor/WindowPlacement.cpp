/*
 * Picks a spot for a device window beside a centred frame, and asks an X server for the desktop
 * area to place it in. The query opens its own xcb connection, starts from the whole screen and
 * narrows that to the current desktop's work area when the root window's properties give one.
 * Placement is plain arithmetic on such a rectangle and needs no connection. Replies and the
 * connection sit in unique_ptrs, so the early returns release them too.
 */
#include "platform/handheld/supervisor/WindowPlacement.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

// xcb hands out replies as malloc'd blocks, which the caller releases with free.
struct ReplyFree {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T>
using Reply = std::unique_ptr<T, ReplyFree>;

struct ConnectionClose {
    void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};

// The 1 asks for an existing atom only, so a name that nobody has interned gives XCB_ATOM_NONE,
// just as a failed request does.
xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection,
        xcb_intern_atom(connection, 1, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// The 32-bit CARDINALs of a root window property, or none.
Reply<xcb_get_property_reply_t> CardinalProperty(xcb_connection_t* connection, xcb_window_t root,
                                                 xcb_atom_t atom, std::uint32_t count) {
    if (atom == XCB_ATOM_NONE) {
        return nullptr;
    }
    Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, atom, XCB_ATOM_CARDINAL, 0, count),
        nullptr));
    // A property that is not set still gets a reply, with type none and format 0, and is turned
    // away here.
    if (!reply || reply->format != 32 || reply->type != XCB_ATOM_CARDINAL) {
        return nullptr;
    }
    return reply;
}

}  // namespace

ScreenRect HandheldWindowPlace(const ScreenRect& workArea, int width, int height) {
    // The viewer's frame, centred as it opens.
    const int frameLeft = workArea.x + (workArea.width - kViewerFrameWidth) / 2;
    const int frameTop = workArea.y + (workArea.height - kViewerFrameHeight) / 2;
    // In a 1920 x 1080 area at 0,0 the frame starts at 686, so right is 1258: a window 600 wide
    // ends at 1858 and fits, while one 700 wide is set at 1220, against the right edge.
    const int right = frameLeft + kViewerFrameWidth + kWindowGap;
    const int left = frameLeft - kWindowGap - width;
    const int areaRight = workArea.x + workArea.width;
    ScreenRect place{0, 0, width, height};
    if (right + width <= areaRight) {
        place.x = right;
    } else if (left >= workArea.x) {
        place.x = left;
    } else {
        place.x = std::max(workArea.x, areaRight - width);
    }
    // A window too tall for frameTop moves up until its bottom fits; the outer max comes last, so
    // one taller than the area keeps its top edge inside.
    place.y = std::max(workArea.y, std::min(frameTop, workArea.y + workArea.height - height));
    return place;
}

bool QueryWorkArea(const std::string& display, ScreenRect* area) {
    int screenNumber = 0;
    std::unique_ptr<xcb_connection_t, ConnectionClose> connection(
        xcb_connect(display.c_str(), &screenNumber));
    // xcb_connect reports failure through the connection's error state, not by null, and even a
    // failed connection must be disconnected.
    if (!connection || xcb_connection_has_error(connection.get()) != 0) {
        return false;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection.get()));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) {
        xcb_screen_next(&screens);
    }
    if (screens.rem == 0) {
        return false;
    }
    // Set first as the fallback: whatever is missing further down, area is filled and the result
    // is true.
    const xcb_screen_t* screen = screens.data;
    *area = {0, 0, screen->width_in_pixels, screen->height_in_pixels};

    // _NET_WORKAREA holds x, y, width, height per desktop; the current one
    // is _NET_CURRENT_DESKTOP.
    std::uint32_t desktop = 0;
    if (const auto current = CardinalProperty(connection.get(), screen->root,
                                              Atom(connection.get(), "_NET_CURRENT_DESKTOP"), 1);
        current && xcb_get_property_value_length(current.get()) >= 4) {
        std::memcpy(&desktop, xcb_get_property_value(current.get()), 4);
    }
    // The length is in 32-bit units: desktop 2 asks for 12 of them, 48 bytes, and its rectangle
    // starts at byte 32.
    const auto work = CardinalProperty(connection.get(), screen->root,
                                       Atom(connection.get(), "_NET_WORKAREA"), 4 * (desktop + 1));
    // The bound on desktop keeps 16 * (desktop + 1) from overflowing, and the length test keeps
    // the copy inside the reply.
    if (work && desktop < 1024 &&
        xcb_get_property_value_length(work.get()) >= static_cast<int>(16 * (desktop + 1))) {
        std::uint32_t values[4];
        std::memcpy(
            values,
            static_cast<const std::uint8_t*>(xcb_get_property_value(work.get())) + 16 * desktop,
            sizeof values);
        if (values[2] > 0 && values[3] > 0) {
            *area = {static_cast<int>(values[0]), static_cast<int>(values[1]),
                     static_cast<int>(values[2]), static_cast<int>(values[3])};
        }
    }
    return true;
}
