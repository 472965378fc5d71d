/*
 * Provides the libwayland-client and libxkbcommon functions under their own names, but loads the
 * real libraries at run time, so the program starts without them. The first use opens both
 * libraries and fills one table of function pointers, and the extern "C" functions forward through
 * it. A library that is absent or incomplete shows up as a null from the function that makes its
 * first object, wl_display_connect or xkb_context_new. Requests need more work than forwarding:
 * their variable arguments are repacked into an array by the request's signature.
 */
#include "platform/device/wayland/WaylandClientLibraries.h"

#include <dlfcn.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdarg>
#include <cstring>

#include "virtual-keyboard-unstable-v1-client.h"
#include "wlr-screencopy-unstable-v1-client.h"
#include "wlr-virtual-pointer-unstable-v1-client.h"

namespace {

// The functions of both libraries that the back end calls, resolved once.
struct ClientLibraries {
    // libwayland-client
    decltype(&wl_display_connect) displayConnect = nullptr;
    decltype(&wl_display_disconnect) displayDisconnect = nullptr;
    decltype(&wl_display_dispatch_pending) displayDispatchPending = nullptr;
    decltype(&wl_display_flush) displayFlush = nullptr;
    decltype(&wl_display_get_fd) displayGetFd = nullptr;
    decltype(&wl_display_prepare_read) displayPrepareRead = nullptr;
    decltype(&wl_display_read_events) displayReadEvents = nullptr;
    decltype(&wl_display_cancel_read) displayCancelRead = nullptr;
    decltype(&wl_display_roundtrip) displayRoundtrip = nullptr;
    decltype(&wl_proxy_add_listener) proxyAddListener = nullptr;
    decltype(&wl_proxy_destroy) proxyDestroy = nullptr;
    decltype(&wl_proxy_get_version) proxyGetVersion = nullptr;
    decltype(&wl_proxy_get_class) proxyGetClass = nullptr;
    // The array form is used because a C variable argument list cannot be passed on to another
    // variadic function.
    decltype(&wl_proxy_marshal_array_flags) proxyMarshalArrayFlags = nullptr;
    // libxkbcommon
    decltype(&xkb_context_new) contextNew = nullptr;
    decltype(&xkb_context_unref) contextUnref = nullptr;
    decltype(&xkb_keymap_new_from_names) keymapNewFromNames = nullptr;
    decltype(&xkb_keymap_new_from_string) keymapNewFromString = nullptr;
    decltype(&xkb_keymap_get_as_string) keymapGetAsString = nullptr;
    decltype(&xkb_keymap_unref) keymapUnref = nullptr;
    decltype(&xkb_keysym_get_name) keysymGetName = nullptr;
    decltype(&xkb_utf32_to_keysym) utf32ToKeysym = nullptr;
    decltype(&xkb_state_new) stateNew = nullptr;
    decltype(&xkb_state_unref) stateUnref = nullptr;
    decltype(&xkb_state_update_key) stateUpdateKey = nullptr;
    decltype(&xkb_state_serialize_mods) stateSerializeMods = nullptr;
    decltype(&xkb_state_serialize_layout) stateSerializeLayout = nullptr;
};

// T is deduced from the table's field, so the untyped address from dlsym takes exactly the type
// the header declares. A library that did not open gives null, which lets the checks in Open treat
// it like one with functions missing.
template <typename T>
void Resolve(void* library, const char* name, T* out) {
    *out = library != nullptr ? reinterpret_cast<T>(::dlsym(library, name)) : nullptr;
}

// A library with one of its functions missing counts as missing as a whole.
ClientLibraries Open() {
    ClientLibraries f;
    // RTLD_LOCAL keeps the library's symbols out of the global scope, where they would share names
    // with the forwarders below; dlsym on the handle still finds them. The handle is never closed,
    // because the table's pointers must stay valid for the rest of the process.
    void* wayland = ::dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_LOCAL);
    Resolve(wayland, "wl_display_connect", &f.displayConnect);
    Resolve(wayland, "wl_display_disconnect", &f.displayDisconnect);
    Resolve(wayland, "wl_display_dispatch_pending", &f.displayDispatchPending);
    Resolve(wayland, "wl_display_flush", &f.displayFlush);
    Resolve(wayland, "wl_display_get_fd", &f.displayGetFd);
    Resolve(wayland, "wl_display_prepare_read", &f.displayPrepareRead);
    Resolve(wayland, "wl_display_read_events", &f.displayReadEvents);
    Resolve(wayland, "wl_display_cancel_read", &f.displayCancelRead);
    Resolve(wayland, "wl_display_roundtrip", &f.displayRoundtrip);
    Resolve(wayland, "wl_proxy_add_listener", &f.proxyAddListener);
    Resolve(wayland, "wl_proxy_destroy", &f.proxyDestroy);
    Resolve(wayland, "wl_proxy_get_version", &f.proxyGetVersion);
    Resolve(wayland, "wl_proxy_get_class", &f.proxyGetClass);
    Resolve(wayland, "wl_proxy_marshal_array_flags", &f.proxyMarshalArrayFlags);
    // displayConnect doubles as the flag for the whole library. Clearing it is enough, since
    // without a display no other Wayland object can come into being; the remaining pointers may
    // keep their values.
    if (!f.displayConnect || !f.displayDisconnect || !f.displayDispatchPending || !f.displayFlush ||
        !f.displayGetFd || !f.displayPrepareRead || !f.displayReadEvents || !f.displayCancelRead ||
        !f.displayRoundtrip || !f.proxyAddListener || !f.proxyDestroy || !f.proxyGetVersion ||
        !f.proxyGetClass || !f.proxyMarshalArrayFlags) {
        f.displayConnect = nullptr;
    }
    // Loaded independently of the Wayland library, so either one can be present without the other.
    void* xkb = ::dlopen("libxkbcommon.so.0", RTLD_NOW | RTLD_LOCAL);
    Resolve(xkb, "xkb_context_new", &f.contextNew);
    Resolve(xkb, "xkb_context_unref", &f.contextUnref);
    Resolve(xkb, "xkb_keymap_new_from_names", &f.keymapNewFromNames);
    Resolve(xkb, "xkb_keymap_new_from_string", &f.keymapNewFromString);
    Resolve(xkb, "xkb_keymap_get_as_string", &f.keymapGetAsString);
    Resolve(xkb, "xkb_keymap_unref", &f.keymapUnref);
    Resolve(xkb, "xkb_keysym_get_name", &f.keysymGetName);
    Resolve(xkb, "xkb_utf32_to_keysym", &f.utf32ToKeysym);
    Resolve(xkb, "xkb_state_new", &f.stateNew);
    Resolve(xkb, "xkb_state_unref", &f.stateUnref);
    Resolve(xkb, "xkb_state_update_key", &f.stateUpdateKey);
    Resolve(xkb, "xkb_state_serialize_mods", &f.stateSerializeMods);
    Resolve(xkb, "xkb_state_serialize_layout", &f.stateSerializeLayout);
    // contextNew plays the same part here. It is not tested itself, because if it was not found it
    // is already null.
    if (!f.contextUnref || !f.keymapNewFromNames || !f.keymapNewFromString ||
        !f.keymapGetAsString || !f.keymapUnref || !f.keysymGetName || !f.utf32ToKeysym ||
        !f.stateNew || !f.stateUnref || !f.stateUpdateKey || !f.stateSerializeMods ||
        !f.stateSerializeLayout) {
        f.contextNew = nullptr;
    }
    return f;
}

// Opened on the first call; read-only from then on.
const ClientLibraries& Libraries() {
    // Initialisation of a local static runs once even when several threads arrive together; the
    // others wait for it.
    static const ClientLibraries libraries = Open();
    return libraries;
}

// The interfaces whose requests the back end sends, by the name the library
// gives a proxy's class: a request's argument types are in its signature.
const wl_interface* const kInterfaces[] = {
    &wl_display_interface,
    &wl_registry_interface,
    &wl_shm_interface,
    &wl_shm_pool_interface,
    &wl_buffer_interface,
    &wl_output_interface,
    &wl_seat_interface,
    &zwlr_screencopy_manager_v1_interface,
    &zwlr_screencopy_frame_v1_interface,
    &zwlr_virtual_pointer_manager_v1_interface,
    &zwlr_virtual_pointer_v1_interface,
    &zwp_virtual_keyboard_manager_v1_interface,
    &zwp_virtual_keyboard_v1_interface,
};

// Compares names rather than addresses, because the name comes from the loaded library while the
// table holds this program's interface descriptions. A null or unlisted name gives null.
const wl_interface* InterfaceNamed(const char* name) {
    for (const wl_interface* interface : kInterfaces) {
        if (name != nullptr && std::strcmp(interface->name, name) == 0) {
            return interface;
        }
    }
    return nullptr;
}

// As many arguments as a Wayland message carries at most.
constexpr int kMaxArguments = 20;

}  // namespace

bool WaylandClientLibraryPresent() {
    // Reading the flag loads the libraries if nothing has done so yet, but makes no connection.
    return Libraries().displayConnect != nullptr;
}

// The library's own functions, forwarded. Each of them is reached only with
// an object the library gave (so the library is there), except those that
// make the first object.
extern "C" {

// Null is also how the real function reports a failed connection, so callers handle a missing
// library and a missing compositor on the same path.
wl_display* wl_display_connect(const char* name) {
    const auto f = Libraries().displayConnect;
    return f != nullptr ? f(name) : nullptr;
}

// No null check on the pointer: a display exists only if displayConnect was kept, and that
// requires the whole Wayland set to be present. The same reasoning covers the display and proxy
// functions that follow.
void wl_display_disconnect(wl_display* display) {
    Libraries().displayDisconnect(display);
}

int wl_display_dispatch_pending(wl_display* display) {
    return Libraries().displayDispatchPending(display);
}

// Sends what is buffered without blocking; -1 with errno EAGAIN means the socket is full and the
// rest has to wait until it is writable.
int wl_display_flush(wl_display* display) {
    return Libraries().displayFlush(display);
}

int wl_display_get_fd(wl_display* display) {
    return Libraries().displayGetFd(display);
}

// Returns -1 while events are still queued, in which case they must be dispatched before trying
// again. After a 0, the thread has to follow with either wl_display_read_events or
// wl_display_cancel_read, or other readers of the display stay blocked.
int wl_display_prepare_read(wl_display* display) {
    return Libraries().displayPrepareRead(display);
}

int wl_display_read_events(wl_display* display) {
    return Libraries().displayReadEvents(display);
}

void wl_display_cancel_read(wl_display* display) {
    Libraries().displayCancelRead(display);
}

// Blocks until the compositor has handled every request sent so far, dispatching events on the
// way, so listeners may run inside this call.
int wl_display_roundtrip(wl_display* display) {
    return Libraries().displayRoundtrip(display);
}

// The library keeps the pointer to the listener table and does not copy it, so the table and data
// must outlive the proxy. A proxy takes one listener; a second call returns -1.
int wl_proxy_add_listener(wl_proxy* proxy, void (**implementation)(void), void* data) {
    return Libraries().proxyAddListener(proxy, implementation, data);
}

void wl_proxy_destroy(wl_proxy* proxy) {
    Libraries().proxyDestroy(proxy);
}

uint32_t wl_proxy_get_version(wl_proxy* proxy) {
    return Libraries().proxyGetVersion(proxy);
}

// The generated request functions pass their arguments as a variable list
// (a new object's place as a null pointer); the library takes them as an
// array as well, read here in the order of the request's signature: one
// letter per argument (i int, u uint, f fixed, s string, o object, n new
// object, a array, h descriptor), with '?' (may be null) and digits (the
// version since which the request exists) in between.
wl_proxy* wl_proxy_marshal_flags(wl_proxy* proxy, uint32_t opcode, const wl_interface* interface,
                                 uint32_t version, uint32_t flags, ...) {
    const ClientLibraries& f = Libraries();
    // The signature must come from the proxy's own class. The interface parameter describes the
    // object to be created, and is null for requests that create none.
    const wl_interface* own = InterfaceNamed(f.proxyGetClass(proxy));
    // The opcode indexes the methods table below, so one at or past method_count would read beyond
    // its end.
    if (own == nullptr || opcode >= static_cast<uint32_t>(own->method_count)) {
        // Not a request of the back end's: never sent.
        if ((flags & WL_MARSHAL_FLAG_DESTROY) != 0) {
            // The library would have destroyed the proxy as part of sending; with nothing sent, it
            // is done here so that the caller's destroy call still releases it.
            f.proxyDestroy(proxy);
        }
        return nullptr;
    }
    wl_argument arguments[kMaxArguments] = {};
    int count = 0;
    va_list list;
    va_start(list, flags);
    // For wl_registry's bind the signature is "usun", so four arguments are read: name, interface
    // name, version and the new object's place. In "?on" the '?' reads nothing and two pointers
    // follow.
    for (const char* type = own->methods[opcode].signature; *type != '\0' && count < kMaxArguments;
         ++type) {
        // Each case must read the type the caller passed. A wrong type, or a letter skipped, would
        // shift all the arguments after it.
        switch (*type) {
            case 'i':
                arguments[count++].i = va_arg(list, int32_t);
                break;
            case 'u':
                arguments[count++].u = va_arg(list, uint32_t);
                break;
            case 'f':
                arguments[count++].f = va_arg(list, wl_fixed_t);
                break;
            case 's':
                arguments[count++].s = va_arg(list, const char*);
                break;
            case 'o':
            case 'n':
                // Both are pointers in the list. For 'n' it is null, and the library puts the
                // object it creates in that place.
                arguments[count++].o = va_arg(list, wl_object*);
                break;
            case 'a':
                arguments[count++].a = va_arg(list, wl_array*);
                break;
            case 'h':
                arguments[count++].h = va_arg(list, int32_t);
                break;
            // The '?' and version digits take no argument, so count stays where it is.
            default:
                break;
        }
    }
    va_end(list);
    // The flags go through unchanged, so a destroying request has its proxy destroyed by the
    // library. The result is the new object's proxy, or null when the request creates none.
    return f.proxyMarshalArrayFlags(proxy, opcode, interface, version, flags, arguments);
}

// Null matches the real function's answer when a context cannot be made, so a missing library
// needs no separate handling by callers.
xkb_context* xkb_context_new(enum xkb_context_flags flags) {
    const auto f = Libraries().contextNew;
    return f != nullptr ? f(flags) : nullptr;
}

void xkb_context_unref(xkb_context* context) {
    // The test keeps cleanup code working when the library is missing: the pointer in the table
    // may then be null, and so is the context.
    if (context != nullptr) {
        Libraries().contextUnref(context);
    }
}

xkb_keymap* xkb_keymap_new_from_names(xkb_context* context, const xkb_rule_names* names,
                                      enum xkb_keymap_compile_flags flags) {
    // Needs a context, which only xkb_context_new gives, so the pointer is known to be set. The
    // other functions that take a context, keymap or state rely on the same chain.
    return Libraries().keymapNewFromNames(context, names, flags);
}

xkb_keymap* xkb_keymap_new_from_string(xkb_context* context, const char* string,
                                       enum xkb_keymap_format format,
                                       enum xkb_keymap_compile_flags flags) {
    return Libraries().keymapNewFromString(context, string, format, flags);
}

// The library allocates the returned string, and the caller releases it with free.
char* xkb_keymap_get_as_string(xkb_keymap* keymap, enum xkb_keymap_format format) {
    return Libraries().keymapGetAsString(keymap, format);
}

void xkb_keymap_unref(xkb_keymap* keymap) {
    if (keymap != nullptr) {
        Libraries().keymapUnref(keymap);
    }
}

int xkb_keysym_get_name(xkb_keysym_t keysym, char* buffer, size_t size) {
    // Takes a plain number instead of a library object, so it can be reached with the library
    // absent and needs its own check. The real function also returns -1 for an invalid keysym.
    const auto f = Libraries().keysymGetName;
    return f != nullptr ? f(keysym, buffer, size) : -1;
}

xkb_keysym_t xkb_utf32_to_keysym(uint32_t ucs) {
    // Also callable without any object. XKB_KEY_NoSymbol is what the library gives for a character
    // that has no keysym, so callers see the character as one that cannot be mapped.
    const auto f = Libraries().utf32ToKeysym;
    return f != nullptr ? f(ucs) : XKB_KEY_NoSymbol;
}

// The state takes its own reference to the keymap, so the caller may drop its reference
// afterwards.
xkb_state* xkb_state_new(xkb_keymap* keymap) {
    return Libraries().stateNew(keymap);
}

void xkb_state_unref(xkb_state* state) {
    if (state != nullptr) {
        Libraries().stateUnref(state);
    }
}

enum xkb_state_component xkb_state_update_key(xkb_state* state, xkb_keycode_t key,
                                              enum xkb_key_direction direction) {
    // The key is an XKB keycode, which in evdev keymaps is the evdev code plus 8: KEY_A, 30, is
    // passed as 38. The returned bits tell which parts of the state changed.
    return Libraries().stateUpdateKey(state, key, direction);
}

// The components choose which modifiers go into the mask, such as depressed, latched or locked, so
// a caller that reports them separately calls once for each.
xkb_mod_mask_t xkb_state_serialize_mods(xkb_state* state, enum xkb_state_component components) {
    return Libraries().stateSerializeMods(state, components);
}

xkb_layout_index_t xkb_state_serialize_layout(xkb_state* state,
                                              enum xkb_state_component components) {
    return Libraries().stateSerializeLayout(state, components);
}

}  // extern "C"
