// One connection to an X display and the screen it names.
//
// A connection belongs to one user at a time: X11Screen and X11DeviceInput
// each hold their own, so capture (session thread) and input synthesis
// (service thread) never share one.
#pragma once

#include <string>

#include <xcb/xcb.h>

class XConnection {
public:
    // display: an X display name such as ":1"; empty means $DISPLAY. The
    // constructor connects; IsOpen() tells whether that worked.
    explicit XConnection(const std::string& display);
    ~XConnection();
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    // True while the connection is up (connected and no I/O error since).
    bool IsOpen() const;

    // The connection; null when the connect failed. An xcb connection that has
    // failed later stays valid as an object: requests on it do nothing.
    xcb_connection_t* Get() const { return m_pConnection; }

    // The screen the display name selects; null when not connected.
    const xcb_screen_t* Screen() const { return m_pScreen; }
    xcb_window_t Root() const {
        return m_pScreen ? m_pScreen->root : xcb_window_t{XCB_WINDOW_NONE};
    }

    // Waits until the server has handled every request sent so far. False
    // when the connection is gone.
    bool Sync();

private:
    xcb_connection_t* m_pConnection = nullptr;
    const xcb_screen_t* m_pScreen = nullptr;
};
