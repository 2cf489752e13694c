// Start-up, the real frame loop around run_frame, and shut-down.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <vector>

#include "shell/app.h"

namespace zb {

// The frame clock: remembers when its previous wait ended.
struct Uhr {
    std::uint64_t ende_letzte_wartezeit = 0; // SDL performance counter
};

Uhr erzeuge_uhr();
// Sleeps until 1/FPS second has passed since the previous wait ended; a frame that already
// took longer is not waited for.
void warte(Uhr& uhr);

// Audio output, media layer, text rendering, step sound and the window, in this order. On a
// failing step prints SDL's error and gives nullptr.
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
