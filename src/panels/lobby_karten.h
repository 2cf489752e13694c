// The lobby's four seat cards.
#pragma once

#include <SDL.h>

#include <optional>
#include <string>

#include "common/fonts.h"
#include "net/record.h"

namespace zb {

// Draws the cards when the record is a non-empty object holding "spieler_namen".
void zeichne_lobby_karten(SDL_Surface* surface, const Json& record,
                          const std::optional<std::string>& meine_farbe, Font& font_status,
                          Font& font_sub);

} // namespace zb
