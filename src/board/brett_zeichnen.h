// SPDX-License-Identifier: MIT
// The board square with its fields, and the result overlay.
#pragma once

#include <SDL.h>

#include "common/fonts.h"
#include "net/record.h"

namespace zb {

// White square, track fields (start fields coloured), yards and goal lanes.
void zeichne_brett(SDL_Surface* surface);

// Dimming, box, title and placing lines; the caller draws it only while "spiel_beendet".
void zeichne_ergebnis(SDL_Surface* surface, const Json& spielstand, Font& font_titel,
                      Font& font_rang);

} // namespace zb
