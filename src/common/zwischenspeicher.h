// Pictures kept from one frame to the next: things that depend only on constants (the board)
// and rendered texts by font, text and colour. The frame is still composed anew from the record
// every frame; these only spare re-rendering identical pixels. Drawing through them gives the
// same pixels as drawing without them.
#pragma once

#include <SDL.h>
#include <SDL_ttf.h>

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
SDL_Surface* gespeicherter_text(TTF_Font* font, std::string_view key);
// Takes ownership of a rendered text; drops the oldest texts of that font when there are many.
void speichere_text(TTF_Font* font, std::string_view key, SDL_Surface* bild);

// Forgets every text rendered with this font (called when it is closed).
void vergiss_texte(TTF_Font* font);
// Frees everything stored (at shutdown).
void leere_zwischenspeicher();

} // namespace zb
