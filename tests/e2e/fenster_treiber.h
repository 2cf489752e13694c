// SPDX-License-Identifier: MIT
// Driving the real client window under Xvfb the way a person does, and reading what it shows:
// xdotool for the mouse and keys, libX11 for screenshots, PNG files for looking at them
// afterwards.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zb::e2e {

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

std::string text(const Rgb& c); // "r,g,b", for failure messages

// The colours the checks look for.
inline constexpr Rgb WEISS{255, 255, 255};
inline constexpr Rgb SCHWARZ{20, 20, 20};
inline constexpr Rgb HINTERGRUND{240, 244, 248};
inline constexpr Rgb SIDEBAR_BG{225, 232, 240};
inline constexpr Rgb TEXT_DARK{40, 40, 50};
inline constexpr Rgb ACCENT_BLUE{52, 152, 219};
inline constexpr Rgb GELB{241, 196, 15};
inline constexpr Rgb GRUEN{46, 204, 113};
inline constexpr Rgb ROT{230, 60, 60};
inline constexpr Rgb BLAU{52, 152, 219};
inline constexpr Rgb FARBEN[4] = {GELB, GRUEN, ROT, BLAU};

// One screenshot of the window, 0xRRGGBB per pixel.
struct Bild {
    int breite = 0;
    int hoehe = 0;
    std::vector<std::uint32_t> pixel;

    bool leer() const { return pixel.empty(); }
    // Black outside the picture, so a check never reads out of bounds.
    Rgb at(int x, int y) const;
    // Pixels of exactly this colour in the rectangle x, y, w, h.
    int zaehle(int x, int y, int w, int h, Rgb farbe) const;
    // Pixels in the rectangle whose every channel is at most `grenze` (ink of dark text).
    int zaehle_dunkel(int x, int y, int w, int h, int grenze = 120) const;
    bool gleich_im_rechteck(const Bild& anderes, int x, int y, int w, int h) const;
};

// The top-left breite x hoehe pixels of a window; empty when the window cannot be read.
Bild fensterbild(const std::string& display, unsigned long fenster, int breite, int hoehe);
// Writes the picture as PNG; false on failure.
bool speichere_png(const Bild& bild, const std::string& pfad);

// The client's window on a display, driven through xdotool.
class Fenster {
  public:
    Fenster(std::string display, std::string xdotool, unsigned long id)
        : display_(std::move(display)), xdotool_(std::move(xdotool)), id_(id) {}

    unsigned long id() const { return id_; }
    // Presses and releases the left button at window coordinates; more than one point clicks
    // them in order with a single xdotool call.
    bool klicke(const std::vector<std::pair<int, int>>& punkte);
    bool klicke(int x, int y) { return klicke({{x, y}}); }
    // Types UTF-8 text (the letters must be on the keyboard map).
    bool tippe(const std::string& text);
    // Presses a key (an X keysym name) `mal` times.
    bool taste(const std::string& name, int mal = 1);
    // A screenshot of the window's 1100 x 800 pixels; empty when it could not be taken.
    Bild bild() const;

  private:
    bool xdotool(const std::string& argumente) const;
    std::string display_;
    std::string xdotool_;
    unsigned long id_;
};

// Finds the mapped window of a process; 0 when none appeared within the time.
unsigned long finde_fenster(const std::string& xdotool, int pid, std::chrono::milliseconds zeit);

// Calls `bedingung` until it holds or the time is up; true when it held.
bool warte_bis(const std::function<bool()>& bedingung, std::chrono::milliseconds zeit,
               std::chrono::milliseconds takt = std::chrono::milliseconds(40));

} // namespace zb::e2e
