// SPDX-License-Identifier: MIT
// Pictures kept from one frame to the next: things that depend only on constants (the board)
// and rendered texts by font, text and colour. The frame is still composed anew from the record
// every frame; these only spare re-rendering identical pixels. Drawing through them gives the
// same pixels as drawing without them.
#pragma once

#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdint>
#include <functional>
#include <string_view>

namespace zb {

// On by default. Off: every call draws directly (tests compare both ways pixel for pixel).
void zwischenspeicher_benutzen(bool an);
bool zwischenspeicher_an();

// The picture stored under name for this size and pixel format; on first need it is created
// cleared to black and handed to zeichne. nullptr when the surface cannot be created.
SDL_Surface* gespeichertes_bild(std::string_view name, int w, int h, Uint32 format,
                                void (*zeichne)(SDL_Surface*));

// The rendered text for (font, text, colour), or nullptr when it is not stored yet.
SDL_Surface* gespeicherter_text(TTF_Font* font, std::string_view schluessel);
// Takes ownership of a rendered text; drops the oldest texts of that font when there are many.
void speichere_text(TTF_Font* font, std::string_view schluessel, SDL_Surface* bild);

// Draws through a memo of its result. zeichne must change pixels of dst only inside box, and
// what it leaves there must depend only on schluessel and on the pixels it finds there (a shape at
// a fixed place in fixed colours: schluessel names all of that). When box holds the very pixels it
// held the last time schluessel was drawn, the pixels drawn then are copied in and zeichne does not
// run. Only for the layouts cairo draws into directly (RGB888, ARGB8888); on others zeichne runs.
void zeichne_gemerkt(SDL_Surface* dst, SDL_Rect box, std::uint64_t schluessel,
                     const std::function<void()>& zeichne);

// Forgets every text rendered with this font (called when it is closed).
void vergiss_texte(TTF_Font* font);
// Frees everything stored (at shutdown).
void leere_zwischenspeicher();

} // namespace zb
