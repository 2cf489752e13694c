// SPDX-License-Identifier: MIT
// How a drawn frame reaches the window.
//
// Every frame is drawn in software into a plain SDL_Surface. Where the video driver gives the
// window a framebuffer of its own (X11, the offscreen driver), that surface is the window's
// surface and presenting hands its pixels to the driver. Where it has none (Wayland, KMS/DRM),
// SDL_GetWindowSurface fails, because oeffne_anzeige tells SDL not to back the window surface
// with a texture; the frame is then drawn into a surface of the client's own, and each present
// copies it into a streaming texture that an SDL renderer puts on the window.
#pragma once

#include <SDL.h>

namespace zb {

struct Anzeige {
    SDL_Window* fenster = nullptr;
    // Only on the texture path; all three null on the window surface path.
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* textur = nullptr;
    SDL_Surface* leinwand = nullptr; // what frames are drawn into, window-sized
};

// Opens the window's display: its own surface when the driver has one, else the texture path.
// False (with SDL's error) when neither works; whatever was opened is closed again.
bool oeffne_anzeige(Anzeige& anzeige, SDL_Window* fenster);

// The texture path alone, whatever the driver offers. False (with SDL's error) when the window
// gets no renderer, texture or surface; whatever was opened is closed again.
bool oeffne_textur_anzeige(Anzeige& anzeige, SDL_Window* fenster);

// The surface this frame is drawn on. On the window surface path it is asked for anew every
// frame: SDL may hand out a new one after the window changed, or none (nullptr).
SDL_Surface* zeichenflaeche(Anzeige& anzeige);

// Shows on the window what was drawn on the frame's surface. False (with SDL's error) when
// the window still shows something older.
bool zeige(Anzeige& anzeige);

// Closes the renderer, texture and surface of the texture path; the window stays.
void schliesse_anzeige(Anzeige& anzeige);

} // namespace zb
