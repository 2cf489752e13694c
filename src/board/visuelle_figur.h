// SPDX-License-Identifier: MIT
// A piece on the board that glides to the cells the server reports.
#pragma once

#include <SDL.h>

#include <string>
#include <vector>

#include "net/record.h"
#include "shared/brett.h"

namespace zb {

struct VisuelleFigur {
    std::string spieler; // colour name
    Json figur_id;
    double curr_x = 0;
    double curr_y = 0;
    double target_x = 0;
    double target_y = 0;

    VisuelleFigur(std::string spieler_farbe, Json figur_id, Zelle haus_pos);

    void set_ziel_position(Zelle grid_pos);
    void update();
    void zeichne(SDL_Surface* surface, bool ist_am_zug = false) const;
    // Distance from (x, y) to the current centre at most RADIUS_FIGUR.
    bool getroffen(int x, int y) const;
};

// Builds one piece per entry of the record's "figuren", in order, so that a piece's list
// position is its entry's position. An entry without a usable "spieler" keeps the text it has
// (an unknown colour draws in TEXT_DARK); without a usable "haus_pos" it starts on its
// "raster_pos", and without that on the centre cell [5, 5].
std::vector<VisuelleFigur> baue_figuren(const Json& spielstand);

// The cell a piece starts on when its entry names no usable home cell or current cell.
inline constexpr Zelle ERSATZ_START = {5, 5};

// The colour on turn: "aktueller_spieler_idx" as a position in the turn order, or -1.
int aktueller_farbe(const Json& spielstand);

// One game frame for the pieces: for each piece, target from the entry at its position,
// one glide step, then drawing, ringed when the entry's colour is on turn.
void figuren_frame(std::vector<VisuelleFigur>& figuren, const Json& spielstand, int am_zug,
                   SDL_Surface* surface);

// List positions of the pieces whose hit circle holds the press at (x, y), lowest first.
std::vector<int> getroffene_figuren(const std::vector<VisuelleFigur>& figuren, int x, int y);

} // namespace zb
