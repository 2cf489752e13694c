// SPDX-License-Identifier: MIT
// Start-up, the real frame loop around run_frame, and shut-down.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

#include "shell/app.h"

namespace zb {

// The frame clock: frames run on a grid of deadlines 1/FPS second apart, on CLOCK_MONOTONIC.
struct Uhr {
    std::int64_t frist_ns = 0; // where the current frame's wait ends
};

// One frame period in nanoseconds, rounded up so that no more than FPS frames run per second.
inline constexpr std::int64_t FRAME_NS = (1'000'000'000 + FPS - 1) / FPS;

Uhr erzeuge_uhr();
// Sleeps until the frame's deadline, which lies 1/FPS second after the previous wait ended. A
// frame that ran past its deadline is not waited for, and the deadlines after it start anew
// from its end: the frames after a slow one are not hurried to catch up.
void warte(Uhr& uhr);

// Media layer, text rendering, the audio output, the step sound and the window, in this order.
// On a failing step prints what failed with SDL's error and gives nullptr.
SDL_Window* start_up();

// Every event queued in SDL at this moment, oldest first; later ones wait for the next frame.
std::vector<SDL_Event> hole_sdl_events();

// The frame's events, paired into key presses, and the pointer position as they leave it.
FrameEingaben hole_frame_eingaben();

// Runs frames on the window until the user closes it.
void frame_loop(App& app, SDL_Window* window);

// Closes the fonts of main and of its widgets.
void schliesse_fonts(App& app);

// Closes the window, the audio output and the text rendering, and ends SDL.
void shut_down(SDL_Window* window);

} // namespace zb
