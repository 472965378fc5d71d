/*
 * Opens a short-lived connection and asks the server for the XWAYLAND extension, whose presence
 * rules the display out.
 */
#include "platform/device/x11/X11Probe.h"

#include <cstdlib>
#include <cstring>

#include "platform/device/x11/SigpipeGuard.h"
#include "platform/device/x11/XConnection.h"

bool IsCapturableX11Display(const std::string& display) {
    SigpipeGuard guard;
    XConnection connection(display);
    if (!connection.IsOpen()) {
        return false;
    }
    xcb_connection_t* c = connection.Get();
    const char kXwayland[] = "XWAYLAND";
    xcb_query_extension_reply_t* reply = xcb_query_extension_reply(
        c, xcb_query_extension(c, static_cast<std::uint16_t>(std::strlen(kXwayland)), kXwayland),
        nullptr);
    // Without a reply the kind of server is unknown, so the display counts as not capturable.
    if (reply == nullptr) {
        return false;
    }
    const bool xwayland = reply->present != 0;
    std::free(reply);
    return !xwayland;
}
