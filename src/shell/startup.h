// SPDX-License-Identifier: MIT
// Start-up, the real frame loop around fuehre_frame_aus, and shut-down.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

#include "shell/anzeige.h"
#include "shell/app.h"

namespace zb {

// The frame clock: frames run on a grid of deadlines FRAME_NS apart, on CLOCK_MONOTONIC.
struct Uhr {
    std::int64_t frist_ns = 0; // where the current frame's wait ends
};

// One frame period in nanoseconds: 1/FPS second, rounded up to a whole nanosecond, so that no
// more than FPS frames run per second.
inline constexpr std::int64_t FRAME_NS = (1'000'000'000 + FPS - 1) / FPS;

// A clock whose first deadline lies FRAME_NS after now.
Uhr erzeuge_uhr();
// Sleeps until the frame's deadline, then moves the deadline on by FRAME_NS: the deadlines
// keep 1/FPS second apart however late a sleep wakes. A frame that ends past its deadline does
// not sleep, and the next deadline lies FRAME_NS after that frame's end: the frames after a
// slow one are not hurried to catch up.
void warte(Uhr& uhr);

// True when the client can reach a display: SDL_VIDEODRIVER names a video driver, or DISPLAY
// or WAYLAND_DISPLAY is set (an empty value counts as unset). Without one SDL would fall back
// to its offscreen driver and run without any window.
bool hat_anzeige_umgebung();

// Checks for a display, then starts the media layer, text rendering, the audio output, the step
// sound, the window and its display, in this order. On a failing step prints what failed (with
// SDL's error) and gives an Anzeige without a window.
Anzeige starte_client();

// Every event queued in SDL at this moment, oldest first; later ones wait for the next frame.
std::vector<SDL_Event> hole_sdl_events();

// The frame's events, paired into key presses, and the pointer position as they leave it.
FrameEingaben hole_frame_eingaben();

// Presents what a frame drew; zeige except where a test puts another in its place.
using Praesentation = bool (*)(Anzeige&);

// One frame on the display: fuehre_frame_aus on the frame's surface, then presenting what it drew.
// A present that fails leaves the frame as not drawn, so that the next frame draws and presents
// again even when nothing changed. True when a new picture reached the window.
bool frame_auf_anzeige(App& app, Anzeige& anzeige, const FrameEingaben& eingaben,
                       Praesentation praesentiere = zeige);

// Runs frames on the display, FRAME_NS apart, until the user closes the window.
void frame_schleife(App& app, Anzeige& anzeige);

// Closes the fonts of main and of its widgets.
void schliesse_fonts(App& app);

// Closes the display, the window, the audio output and the text rendering, and ends SDL.
void beende_client(Anzeige& anzeige);

} // namespace zb
