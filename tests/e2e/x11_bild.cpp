// SPDX-License-Identifier: MIT
// Screenshots of one window through libX11's XGetImage, loaded at run time: a few milliseconds
// a picture, where running xwd costs a process and a pipe each time.
#include <dlfcn.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "fenster_treiber.h"

// Last: Xlib defines macros (None, Bool, Status) that clash with other headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace zb::e2e {

namespace {

// Turns a channel under its mask into 8 bits.
struct Kanal {
    // Position of the mask's lowest set bit and the number of set bits from there: 0xff00 gives 8
    // and 8.
    int verschub = 0;
    int breite = 0;
    explicit Kanal(unsigned long maske) {
        // The search for the lowest set bit would never end on an empty mask. breite stays 0, and
        // the channel then reads as 0.
        if (maske == 0) {
            return;
        }
        while (((maske >> verschub) & 1u) == 0) {
            ++verschub;
        }
        while (((maske >> (verschub + breite)) & 1u) != 0) {
            ++breite;
        }
    }
    std::uint32_t operator()(unsigned long wert) const {
        if (breite == 0) {
            return 0;
        }
        const auto roh = static_cast<std::uint32_t>((wert >> verschub) & ((1ul << breite) - 1));
        // Wide channels drop their low bits, narrow ones are filled with zeros: 1023 of 10 bits
        // becomes 255, but 31 of 5 bits becomes 248, so full white is not 255 there.
        return breite >= 8 ? roh >> (breite - 8) : roh << (8 - breite);
    }
};

// A window that is already gone must fail the picture, not end the test program (Xlib's
// default handler exits).
int ignoriere_fehler(Display*, XErrorEvent*) {
    return 0;
}

struct X11 {
    void* lib = nullptr;
    Display* (*open_display)(const char*) = nullptr;
    XImage* (*get_image)(Display*, Drawable, int, int, unsigned, unsigned, unsigned long,
                         int) = nullptr;
    int (*close_display)(Display*) = nullptr;
    int (*(*set_error_handler)(int (*)(Display*, XErrorEvent*)))(Display*, XErrorEvent*) = nullptr;
    // True only when the library and all four functions were found; the pointers may be called
    // only then.
    bool ok = false;
};

// Loads the library on the first call and keeps it for the life of the process. A failed load is
// remembered, not tried again.
const X11& x11() {
    static X11 x;
    static std::once_flag einmal;
    std::call_once(einmal, [] {
        x.lib = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (x.lib == nullptr) {
            return;
        }
        x.open_display = reinterpret_cast<decltype(x.open_display)>(dlsym(x.lib, "XOpenDisplay"));
        x.get_image = reinterpret_cast<decltype(x.get_image)>(dlsym(x.lib, "XGetImage"));
        x.close_display =
            reinterpret_cast<decltype(x.close_display)>(dlsym(x.lib, "XCloseDisplay"));
        x.set_error_handler =
            reinterpret_cast<decltype(x.set_error_handler)>(dlsym(x.lib, "XSetErrorHandler"));
        x.ok = x.open_display && x.get_image && x.close_display && x.set_error_handler;
        if (x.ok) {
            // The handler applies to the whole process, and is in place before fensterbild opens
            // its first connection.
            x.set_error_handler(ignoriere_fehler);
        }
    });
    return x;
}

} // namespace

// Opens a connection of its own for each picture, which works because window ids are valid across
// the clients of a display.
Bild fensterbild(const std::string& display, unsigned long fenster, int breite, int hoehe) {
    const X11& x = x11();
    Bild bild;
    if (!x.ok) {
        return bild;
    }
    Display* d = x.open_display(display.c_str());
    if (d == nullptr) {
        return bild;
    }
    XImage* img = x.get_image(d, fenster, 0, 0, static_cast<unsigned>(breite),
                              static_cast<unsigned>(hoehe), AllPlanes, ZPixmap);
    // XGetImage gives null when the window is gone or the rectangle does not lie within it; bild
    // then stays empty.
    if (img != nullptr) {
        const Kanal rot(img->red_mask), gruen(img->green_mask), blau(img->blue_mask);
        bild.breite = breite;
        bild.hoehe = hoehe;
        bild.pixel.resize(static_cast<std::size_t>(breite) * hoehe);
        // Pixels can be copied as whole words only if they are 32 bits wide and in this machine's
        // byte order. Otherwise XGetPixel assembles each one, which is slower.
        const bool direkt =
            img->bits_per_pixel == 32 &&
            (img->byte_order == LSBFirst) == (std::endian::native == std::endian::little);
        for (int y = 0; y < hoehe; ++y) {
            // Rows may be padded, so the step is bytes_per_line, not breite * 4.
            const char* zeile = img->data + static_cast<std::ptrdiff_t>(y) * img->bytes_per_line;
            for (int xx = 0; xx < breite; ++xx) {
                unsigned long p = 0;
                if (direkt) {
                    std::uint32_t w = 0;
                    std::memcpy(&w, zeile + static_cast<std::ptrdiff_t>(xx) * 4, 4);
                    p = w;
                } else {
                    p = XGetPixel(img, xx, y);
                }
                // Channels 52, 152, 219 become 0x3498db, whatever the server's own layout.
                bild.pixel[static_cast<std::size_t>(y) * breite + xx] =
                    (rot(p) << 16) | (gruen(p) << 8) | blau(p);
            }
        }
        // Frees the pixel data too. Like XGetPixel, this is a macro that calls through pointers in
        // the image, so neither needs a dlsym lookup.
        XDestroyImage(img);
    }
    x.close_display(d);
    return bild;
}

} // namespace zb::e2e
