// SPDX-License-Identifier: MIT
// The lobby's four seat cards.
#pragma once

#include <SDL.h>

#include <optional>
#include <string>

#include "common/fonts.h"
#include "net/record.h"
#include "panels/text_zeile.h"

namespace zb {

// Draws the cards when the record is a non-empty object holding "spieler_namen".
void zeichne_lobby_karten(SDL_Surface* surface, const Json& spielstand,
                          const std::optional<std::string>& meine_farbe, Font& font_status,
                          Font& font_sub);

// Whether the cards show: the record is a non-empty object with the key "spieler_namen".
bool lobby_karten_sichtbar(const Json& spielstand);

// The name on card i: the record's name for that colour when it is a text, else "Spieler i+1".
std::string karten_name(const Json& spielstand, int i);

// The status line of card i: "DU (Mensch)", "Spieler (Bereit)" or "KI / Bot" with its colour.
TextZeile karten_status(const Json& spielstand, const std::optional<std::string>& meine_farbe,
                        int i);

} // namespace zb
