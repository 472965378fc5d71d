// The device build's binding of the compositor session's client libraries
// (libwayland-client.so.0, libxkbcommon.so.0), which have no static archive:
// the Wayland back end's calls into them (wl_display_*, wl_proxy_*, xkb_*,
// as the back end and the protocols' generated code make them) are defined
// in WaylandClientLibraries.cpp, which opens the libraries with dlopen on
// the first call and forwards to them. So neither library is a dependency
// of the program: a device without them (a framebuffer console, an X
// server) runs the agent all the same, and only the Wayland back end needs
// them, where the compositor's session has them anyway.
//
// Linked only into the device build, in place of the libraries themselves;
// the window agent links them as usual. Without a library every call fails
// as the library itself fails without a compositor: wl_display_connect and
// xkb_context_new give null.
//
// Threads: any; the libraries are opened once (a thread-safe one-time
// initialisation), and never closed.
#pragma once

// Whether libwayland-client could be opened (it is opened on this call if
// it was not yet); false on a device without it.
bool WaylandClientLibraryPresent();
