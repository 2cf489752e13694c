// A game looked at afterwards: who had which chance to finish first, and what a move cost its
// player against the best the roll allowed. Both come from the strong bot's race estimate and
// look-ahead (vorausschau.cpp), so the analysis judges moves as that bot would.
#pragma once

#include <array>
#include <vector>

#include "server/regeln.h"

namespace zb::server {

// Each colour's chance to finish first in this position; the four add up to one. Once a colour
// has finished first it holds all of it.
std::array<double, ANZAHL_FARBEN> sieg_chancen(const Spiel& s);

struct Zugwert {
    int figur = 0;       // 0..3 within the colour on turn
    double chance = 0.0; // of the colour on turn to finish first after this move, looked ahead
};

// For a position where a move is owed: every legal move with its worth, best first (equal ones
// in the order of the pieces). Empty when no move is owed.
std::vector<Zugwert> zug_chancen(const Spiel& s);

} // namespace zb::server
