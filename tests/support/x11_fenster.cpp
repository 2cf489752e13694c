// SPDX-License-Identifier: MIT
// WM_DELETE_WINDOW through libX11, loaded at run time.
#include "support/x11_fenster.h"

#include <dlfcn.h>

// Last: Xlib defines macros (None, Bool, Status) that clash with other headers.
#include <X11/Xlib.h>

namespace zb::test {

// Asks a window to close by sending it a WM_PROTOCOLS client message that carries the
// WM_DELETE_WINDOW atom. The Xlib functions are looked up by name in a library opened for this
// call, and nothing is sent unless all five are found and the display opens.
bool sende_wm_delete_window(const std::string& display, unsigned long window) {
    void* lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
        return false;
    }
    auto open_display = reinterpret_cast<Display* (*)(const char*)>(dlsym(lib, "XOpenDisplay"));
    auto intern_atom =
        reinterpret_cast<Atom (*)(Display*, const char*, Bool)>(dlsym(lib, "XInternAtom"));
    auto send_event = reinterpret_cast<Status (*)(Display*, Window, Bool, long, XEvent*)>(
        dlsym(lib, "XSendEvent"));
    auto flush = reinterpret_cast<int (*)(Display*)>(dlsym(lib, "XFlush"));
    auto close_display = reinterpret_cast<int (*)(Display*)>(dlsym(lib, "XCloseDisplay"));
    bool ok = false;
    if (open_display && intern_atom && send_event && flush && close_display) {
        if (Display* d = open_display(display.c_str())) {
            XEvent ev{};
            ev.xclient.type = ClientMessage;
            ev.xclient.window = window;
            ev.xclient.message_type = intern_atom(d, "WM_PROTOCOLS", False);
            ev.xclient.format = 32;
            ev.xclient.data.l[0] = static_cast<long>(intern_atom(d, "WM_DELETE_WINDOW", False));
            ev.xclient.data.l[1] = CurrentTime;
            // With NoEventMask the event goes to the client that created the window. A nonzero
            // result means the request was queued, not that the window has closed.
            ok = send_event(d, window, False, NoEventMask, &ev) != 0;
            flush(d);
            close_display(d);
        }
    }
    dlclose(lib);
    return ok;
}

} // namespace zb::test
