// SPDX-License-Identifier: MIT
// Start-up time of the client, measured from outside: the time from starting the process until
// its window shows the first presented menu frame (the window's top-left pixel turns into the
// menu's background colour 240, 244, 248), read back from the X server every half millisecond.
// The client is then closed the way a window manager does it (WM_DELETE_WINDOW).
//
// Usage (DISPLAY set, e.g. under Xvfb): zb_bench_startup CLIENT [RUNS]
//        zb_bench_startup --close WINDOW     sends WM_DELETE_WINDOW to that window
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench_util.h"

namespace {

using zb::bench::Uhr;

// A window (at any depth below root) whose _NET_WM_PID is pid, or 0.
Window fenster_von(Display* d, Window w, Atom pid_atom, pid_t pid) {
    Atom typ;
    int format;
    unsigned long n, rest;
    unsigned char* daten = nullptr;
    if (XGetWindowProperty(d, w, pid_atom, 0, 1, False, XA_CARDINAL, &typ, &format, &n, &rest,
                           &daten) == Success &&
        daten != nullptr) {
        const bool treffer = n == 1 && static_cast<pid_t>(*reinterpret_cast<long*>(daten)) == pid;
        XFree(daten);
        if (treffer) {
            return w;
        }
    }
    Window wurzel, eltern, *kinder = nullptr;
    unsigned int anzahl = 0;
    Window gefunden = 0;
    if (XQueryTree(d, w, &wurzel, &eltern, &kinder, &anzahl) != 0) {
        for (unsigned int i = 0; i < anzahl && gefunden == 0; ++i) {
            gefunden = fenster_von(d, kinder[i], pid_atom, pid);
        }
        if (kinder != nullptr) {
            XFree(kinder);
        }
    }
    return gefunden;
}

int fehler_ignorieren(Display*, XErrorEvent*) {
    return 0; // the window may vanish or be unmapped while it is read
}

// 1 when the pixel shows the menu, 0 when not yet, -1 when the window is gone (SDL may replace
// its first window with a new one while it starts).
int zeigt_menue(Display* d, Window w) {
    XImage* bild = XGetImage(d, w, 5, 5, 1, 1, AllPlanes, ZPixmap);
    if (bild == nullptr) {
        return -1;
    }
    const unsigned long p = XGetPixel(bild, 0, 0);
    XDestroyImage(bild);
    return (p & 0xFFFFFF) == 0xF0F4F8 ? 1 : 0;
}

void schliesse(Display* d, Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(d, w, False, NoEventMask, &e);
    XFlush(d);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: zb_bench_startup CLIENT [RUNS]\n");
        return 2;
    }
    const int runs = argc > 2 ? std::atoi(argv[2]) : 7;
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) {
        std::fprintf(stderr, "zb_bench_startup: no X display\n");
        return 1;
    }
    XSetErrorHandler(fehler_ignorieren);
    if (std::strcmp(argv[1], "--close") == 0 && argc > 2) {
        schliesse(d, static_cast<Window>(std::strtoul(argv[2], nullptr, 10)));
        XCloseDisplay(d);
        return 0;
    }
    const Atom pid_atom = XInternAtom(d, "_NET_WM_PID", False);
    std::vector<double> ms;
    for (int r = 0; r < runs; ++r) {
        const auto t0 = Uhr::now();
        const pid_t kind = fork();
        if (kind == 0) {
            execl(argv[1], argv[1], static_cast<char*>(nullptr));
            _exit(127);
        }
        Window w = 0;
        bool gesehen = false;
        while (Uhr::now() - t0 < std::chrono::seconds(10)) {
            if (w == 0) {
                w = fenster_von(d, DefaultRootWindow(d), pid_atom, kind);
            }
            const int menue = w != 0 ? zeigt_menue(d, w) : 0;
            if (menue == 1) {
                gesehen = true;
                break;
            }
            if (menue < 0) {
                w = 0;
            }
            usleep(500);
        }
        const double dauer = zb::bench::mikros_seit(t0) / 1000.0;
        if (w != 0) {
            schliesse(d, w);
        }
        int status = 0;
        for (int i = 0; i < 500 && waitpid(kind, &status, WNOHANG) == 0; ++i) {
            usleep(10000);
        }
        if (waitpid(kind, &status, WNOHANG) == 0) {
            kill(kind, SIGKILL);
            waitpid(kind, &status, 0);
        }
        if (!gesehen) {
            std::fprintf(stderr, "zb_bench_startup: no menu frame within 10 s\n");
            return 1;
        }
        ms.push_back(dauer);
    }
    zb::bench::zahl("startup_ms", zb::bench::median(ms));
    XCloseDisplay(d);
    return 0;
}
