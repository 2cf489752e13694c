// SPDX-License-Identifier: MIT
#include "fenster_treiber.h"

#include <cairo.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "support/x_sitzung.h"

namespace zb::e2e {

// Turns screenshots into pixel checks and PNG files, and drives a window through xdotool. The
// pixel checks read through Bild::at, so a rectangle may reach past the picture's edge. The input
// methods of Fenster build an argument string and pass it to one private shell call, whose exit
// status becomes their result. Finding the window polls with warte_bis, the same loop the test
// cases wait with.
std::string text(const Rgb& c) {
    return std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
}

Rgb Bild::at(int x, int y) const {
    if (x < 0 || y < 0 || x >= breite || y >= hoehe) {
        return {};
    }
    const std::uint32_t p = pixel[static_cast<std::size_t>(y) * breite + x];
    return {static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff),
            static_cast<int>(p & 0xff)};
}

int Bild::zaehle(int x, int y, int w, int h, Rgb farbe) const {
    int n = 0;
    for (int yy = y; yy < y + h; ++yy) {
        for (int xx = x; xx < x + w; ++xx) {
            n += at(xx, yy) == farbe ? 1 : 0;
        }
    }
    return n;
}

// Points outside the picture read as black and so count as dark: an empty picture gives w * h.
int Bild::zaehle_dunkel(int x, int y, int w, int h, int grenze) const {
    int n = 0;
    for (int yy = y; yy < y + h; ++yy) {
        for (int xx = x; xx < x + w; ++xx) {
            const Rgb c = at(xx, yy);
            n += (c.r <= grenze && c.g <= grenze && c.b <= grenze) ? 1 : 0;
        }
    }
    return n;
}

// Stops at the first difference. Points outside both pictures compare equal, so two empty pictures
// match everywhere.
bool Bild::gleich_im_rechteck(const Bild& anderes, int x, int y, int w, int h) const {
    for (int yy = y; yy < y + h; ++yy) {
        for (int xx = x; xx < x + w; ++xx) {
            if (!(at(xx, yy) == anderes.at(xx, yy))) {
                return false;
            }
        }
    }
    return true;
}

bool speichere_png(const Bild& bild, const std::string& pfad) {
    if (bild.leer()) {
        return false;
    }
    // RGB24 keeps each pixel in a native-endian 32-bit word with red, green and blue in the low 24
    // bits, the layout of Bild::pixel, so rows can be copied unconverted.
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, bild.breite, bild.hoehe);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return false;
    }
    cairo_surface_flush(s);
    unsigned char* daten = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    // Row by row, because cairo's stride may be larger than breite * 4.
    for (int y = 0; y < bild.hoehe; ++y) {
        std::memcpy(daten + static_cast<std::ptrdiff_t>(y) * stride,
                    bild.pixel.data() + static_cast<std::size_t>(y) * bild.breite,
                    static_cast<std::size_t>(bild.breite) * 4);
    }
    // Cairo must be told about pixels written behind its back before it uses the surface again.
    cairo_surface_mark_dirty(s);
    const bool ok = cairo_surface_write_to_png(s, pfad.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(s);
    return ok;
}

// The string goes through a shell, so callers must quote whatever the shell would interpret.
// Blocks until xdotool ends.
bool Fenster::xdotool(const std::string& argumente) const {
    // xdotool reads non-ASCII arguments only in a UTF-8 locale.
    const std::string befehl =
        "LANG=C.UTF-8 DISPLAY=" + display_ + " " + xdotool_ + " " + argumente + " >/dev/null 2>&1";
    return std::system(befehl.c_str()) == 0;
}

bool Fenster::klicke(const std::vector<std::pair<int, int>>& punkte) {
    // Without --delay xdotool waits 100 ms after every click.
    std::string args;
    const std::string w = std::to_string(id_);
    for (const auto& [x, y] : punkte) {
        // For window 7 and the point 945, 380 this adds " mousemove --window 7 945 380 click
        // --delay 1 1"; the last 1 is the left button.
        args += " mousemove --window " + w + " " + std::to_string(x) + " " + std::to_string(y) +
                " click --delay 1 1";
    }
    // No points means nothing to do, which counts as success.
    return args.empty() || xdotool(args);
}

bool Fenster::tippe(const std::string& text) {
    std::string zitiert = "'";
    for (char c : text) {
        // A single quote cannot stand inside single quotes, so it closes them, adds an escaped
        // quote and reopens them: a'b becomes 'a'\''b'.
        zitiert += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    zitiert += "'";
    return xdotool("type --delay 40 " + zitiert);
}

bool Fenster::taste(const std::string& name, int mal) {
    // SDL takes a press that follows the release of the same key at once for a repeat.
    return xdotool("key --repeat " + std::to_string(mal) + " --repeat-delay 25 " + name);
}

Bild Fenster::bild() const {
    return fensterbild(display_, id_, 1100, 800);
}

unsigned long finde_fenster(const std::string& xdotool, int pid, std::chrono::milliseconds zeit) {
    unsigned long id = 0;
    const std::string suche =
        xdotool + " search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null";
    warte_bis(
        [&] {
            // strtoul stops after the first number, so later lines are ignored, and empty output
            // gives 0, which keeps the polling going.
            id = std::strtoul(test::ausgabe(suche).c_str(), nullptr, 10);
            return id != 0;
        },
        zeit, std::chrono::milliseconds(100));
    return id;
}

bool warte_bis(const std::function<bool()>& bedingung, std::chrono::milliseconds zeit,
               std::chrono::milliseconds takt) {
    const auto ende = std::chrono::steady_clock::now() + zeit;
    while (true) {
        // Tested before the deadline, so the condition runs at least once even with a zeit of 0. A
        // slow condition is not interrupted and can overrun the time.
        if (bedingung()) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= ende) {
            return false;
        }
        std::this_thread::sleep_for(takt);
    }
}

} // namespace zb::e2e
