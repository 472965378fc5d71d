/*
 * Connects to an X server through xcb, picks the screen the display name asks for, and holds both
 * until destruction.
 */
#include "platform/device/x11/XConnection.h"

#include <cstdlib>

XConnection::XConnection(const std::string& display) {
    int screenNumber = 0;
    xcb_connection_t* connection =
        xcb_connect(display.empty() ? nullptr : display.c_str(), &screenNumber);
    if (connection == nullptr) {
        return;
    }
    if (xcb_connection_has_error(connection) != 0) {
        // Even a failed xcb_connect hands back an object, and it must be released here.
        xcb_disconnect(connection);
        return;
    }
    m_pConnection = connection;

    // The record lies in memory owned by the connection, so it dies with the disconnect. A number
    // beyond the last screen leaves it null, and IsOpen false.
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; it.rem > 0; xcb_screen_next(&it), ++i) {
        if (i == screenNumber) {
            m_pScreen = it.data;
            break;
        }
    }
}

XConnection::~XConnection() {
    if (m_pConnection != nullptr) {
        xcb_disconnect(m_pConnection);
    }
}

bool XConnection::IsOpen() const {
    return m_pConnection != nullptr && m_pScreen != nullptr &&
           xcb_connection_has_error(m_pConnection) == 0;
}

bool XConnection::Sync() {
    if (!IsOpen()) {
        return false;
    }
    // Requests are handled in order, so this reply proves the earlier ones were.
    xcb_get_input_focus_reply_t* reply =
        xcb_get_input_focus_reply(m_pConnection, xcb_get_input_focus(m_pConnection), nullptr);
    if (reply == nullptr) {
        return false;
    }
    std::free(reply);
    return true;
}
