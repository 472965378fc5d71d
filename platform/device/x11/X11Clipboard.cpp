#include "platform/device/x11/X11Clipboard.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include "session/ClipMessage.h"

namespace {

xcb_atom_t Intern(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    if (reply == nullptr) {
        return XCB_ATOM_NONE;
    }
    const xcb_atom_t atom = reply->atom;
    std::free(reply);
    return atom;
}

// text as Latin-1 when every character has a Latin-1 form.
bool ToLatin1(const std::string& text, std::string* out) {
    out->clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out->push_back(static_cast<char>(c));
        } else if ((c == 0xC2 || c == 0xC3) && i + 1 < text.size()) {
            const auto t = static_cast<unsigned char>(text[i + 1]);
            out->push_back(static_cast<char>(((c & 0x03) << 6) | (t & 0x3F)));
            ++i;
        } else {
            return false;
        }
    }
    return true;
}

struct Atoms {
    xcb_atom_t clipboard = XCB_ATOM_NONE;
    xcb_atom_t utf8 = XCB_ATOM_NONE;
    xcb_atom_t text = XCB_ATOM_NONE;
    xcb_atom_t targets = XCB_ATOM_NONE;
    xcb_atom_t incr = XCB_ATOM_NONE;
    xcb_atom_t property = XCB_ATOM_NONE;
};

}  // namespace

X11Clipboard::X11Clipboard(std::string display) : m_display(std::move(display)) {}

X11Clipboard::~X11Clipboard() {
    Stop();
}

bool X11Clipboard::Start() {
    if (m_thread.joinable()) {
        return true;
    }
    int screen = 0;
    xcb_connection_t* c = xcb_connect(m_display.empty() ? nullptr : m_display.c_str(), &screen);
    if (c == nullptr || xcb_connection_has_error(c) != 0) {
        if (c != nullptr) {
            xcb_disconnect(c);
        }
        return false;
    }
    const xcb_query_extension_reply_t* fixes = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (fixes == nullptr || fixes->present == 0) {
        xcb_disconnect(c);
        return false;
    }
    xcb_xfixes_query_version_reply_t* version =
        xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 1, 0), nullptr);
    std::free(version);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; it.rem > 0 && i < screen; ++i) {
        xcb_screen_next(&it);
    }
    if (it.rem == 0 || pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        xcb_disconnect(c);
        return false;
    }
    const xcb_window_t window = xcb_generate_id(c);
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, it.data->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &events);
    m_bStop.store(false);
    // The thread takes no signals: the program's own threads wait for them.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    m_thread = std::thread([this, c, window] { Run(c, window); });
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return true;
}

void X11Clipboard::Stop() {
    if (!m_thread.joinable()) {
        return;
    }
    m_bStop.store(true);
    const char b = 0;
    (void)!write(m_wake[1], &b, 1);
    m_thread.join();
    close(m_wake[0]);
    close(m_wake[1]);
    m_wake[0] = m_wake[1] = -1;
}

bool X11Clipboard::TakeChanged(std::string* text) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_bChanged) {
        return false;
    }
    m_bChanged = false;
    *text = std::move(m_changed);
    m_changed.clear();
    return true;
}

void X11Clipboard::SetText(const std::string& text) {
    if (!IsSendableClipText(text)) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_toOwn = text;
        m_bOwnAsked = true;
    }
    if (m_wake[1] >= 0) {
        const char b = 1;
        (void)!write(m_wake[1], &b, 1);
    }
}

void X11Clipboard::Run(void* connection, std::uint32_t window) {
    auto* c = static_cast<xcb_connection_t*>(connection);
    Atoms atoms;
    atoms.clipboard = Intern(c, "CLIPBOARD");
    atoms.utf8 = Intern(c, "UTF8_STRING");
    atoms.text = Intern(c, "TEXT");
    atoms.targets = Intern(c, "TARGETS");
    atoms.incr = Intern(c, "INCR");
    atoms.property = Intern(c, "VISTREL_CLIPBOARD");
    xcb_xfixes_select_selection_input(c, window, atoms.clipboard,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    xcb_flush(c);
    const std::uint8_t fixesBase = xcb_get_extension_data(c, &xcb_xfixes_id)->first_event;
    std::string owned;  // the text we serve while we own the selection
    bool owning = false;

    while (!m_bStop.load() && xcb_connection_has_error(c) == 0) {
        pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        (void)poll(fds, 2, 200);
        if ((fds[1].revents & POLLIN) != 0) {
            char drain[64];
            while (read(m_wake[0], drain, sizeof drain) > 0) {
            }
        }
        {
            std::string take;
            bool asked = false;
            {
                std::lock_guard<std::mutex> lock(m_lock);
                if (m_bOwnAsked) {
                    asked = true;
                    m_bOwnAsked = false;
                    take = std::move(m_toOwn);
                }
            }
            if (asked) {
                owned = std::move(take);
                owning = true;
                xcb_set_selection_owner(c, window, atoms.clipboard, XCB_CURRENT_TIME);
                xcb_flush(c);
            }
        }
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            const std::uint8_t type = event->response_type & 0x7F;
            if (type == fixesBase + XCB_XFIXES_SELECTION_NOTIFY) {
                auto* e = reinterpret_cast<xcb_xfixes_selection_notify_event_t*>(event);
                if (e->selection == atoms.clipboard && e->owner != window &&
                    e->owner != XCB_WINDOW_NONE) {
                    owning = false;
                    owned.clear();
                    xcb_convert_selection(c, window, atoms.clipboard, atoms.utf8, atoms.property,
                                          e->selection_timestamp);
                    xcb_flush(c);
                }
            } else if (type == XCB_SELECTION_NOTIFY) {
                auto* e = reinterpret_cast<xcb_selection_notify_event_t*>(event);
                if (e->selection == atoms.clipboard && e->property == atoms.property) {
                    xcb_get_property_reply_t* reply = xcb_get_property_reply(
                        c,
                        xcb_get_property(c, 1, window, atoms.property, XCB_GET_PROPERTY_TYPE_ANY, 0,
                                         (kClipTextLimit + 3) / 4 + 1),
                        nullptr);
                    if (reply != nullptr) {
                        const auto length =
                            static_cast<std::size_t>(xcb_get_property_value_length(reply));
                        if (reply->type != atoms.incr && reply->format == 8 &&
                            reply->bytes_after == 0) {
                            std::string text(
                                static_cast<const char*>(xcb_get_property_value(reply)), length);
                            if (IsSendableClipText(text)) {
                                std::lock_guard<std::mutex> lock(m_lock);
                                m_changed = std::move(text);
                                m_bChanged = true;
                                m_nRead.fetch_add(1);
                            }
                        }
                        std::free(reply);
                    }
                    xcb_flush(c);
                }
            } else if (type == XCB_SELECTION_CLEAR) {
                owning = false;
                owned.clear();
            } else if (type == XCB_SELECTION_REQUEST) {
                auto* e = reinterpret_cast<xcb_selection_request_event_t*>(event);
                const xcb_atom_t property = e->property != XCB_ATOM_NONE ? e->property : e->target;
                bool served = false;
                if (owning && e->selection == atoms.clipboard) {
                    if (e->target == atoms.targets) {
                        const xcb_atom_t list[] = {atoms.targets, atoms.utf8, atoms.text,
                                                   XCB_ATOM_STRING};
                        xcb_change_property(c, XCB_PROP_MODE_REPLACE, e->requestor, property,
                                            XCB_ATOM_ATOM, 32, 4, list);
                        served = true;
                    } else if (e->target == atoms.utf8 || e->target == atoms.text) {
                        xcb_change_property(c, XCB_PROP_MODE_REPLACE, e->requestor, property,
                                            atoms.utf8, 8, static_cast<std::uint32_t>(owned.size()),
                                            owned.data());
                        served = true;
                    } else if (e->target == XCB_ATOM_STRING) {
                        std::string latin1;
                        if (ToLatin1(owned, &latin1)) {
                            xcb_change_property(
                                c, XCB_PROP_MODE_REPLACE, e->requestor, property, XCB_ATOM_STRING,
                                8, static_cast<std::uint32_t>(latin1.size()), latin1.data());
                            served = true;
                        }
                    }
                }
                xcb_selection_notify_event_t notify{};
                notify.response_type = XCB_SELECTION_NOTIFY;
                notify.time = e->time;
                notify.requestor = e->requestor;
                notify.selection = e->selection;
                notify.target = e->target;
                notify.property = served ? property : xcb_atom_t{XCB_ATOM_NONE};
                xcb_send_event(c, 0, e->requestor, XCB_EVENT_MASK_NO_EVENT,
                               reinterpret_cast<const char*>(&notify));
                xcb_flush(c);
            }
            std::free(event);
        }
    }
    xcb_destroy_window(c, window);
    xcb_disconnect(c);
}
