// SPDX-License-Identifier: MIT
// The rules of the race game as a pure value type and functions over it.
// No sockets, no clocks: randomness comes from the generator the caller passes in.
#pragma once

#include <array>
#include <optional>
#include <random>
#include <vector>

#include "shared/brett.h"

namespace zb::server {

using Rng = std::mt19937_64;

// A piece's progress along its way, counted from its own start field:
// IM_HAUS in the yard, 0..39 on the track (0 = start field), 40..43 in the goal lane.
inline constexpr int IM_HAUS = -1;
inline constexpr int ZIEL_ANFANG = 40;
inline constexpr int ZIEL_ENDE = 43;

struct Spiel {
    std::array<std::array<int, FIGUREN_PRO_FARBE>, ANZAHL_FARBEN> schritt{
        {{IM_HAUS, IM_HAUS, IM_HAUS, IM_HAUS},
         {IM_HAUS, IM_HAUS, IM_HAUS, IM_HAUS},
         {IM_HAUS, IM_HAUS, IM_HAUS, IM_HAUS},
         {IM_HAUS, IM_HAUS, IM_HAUS, IM_HAUS}}};
    int am_zug = 0;               // colour on turn (position in the turn order)
    int wurf = 1;                 // the last roll, shown on the die
    bool zug_offen = false;       // rolled, and a move is owed
    int wuerfe = 0;               // rolls made in this turn (for the three tries)
    std::vector<int> platzierung; // colours in the order they finished
    bool beendet = false;
    friend bool operator==(const Spiel&, const Spiel&) = default;
};

// A legal move of the colour on turn for the current roll.
struct Zug {
    int figur = 0;                             // 0..3 within the colour
    int von = 0;                               // progress before
    int nach = 0;                              // progress after
    std::optional<std::pair<int, int>> schlag; // (colour, piece) sent back to its yard
    friend bool operator==(const Zug&, const Zug&) = default;
};

// What happened, for the chat's short event lines.
struct Ereignis {
    enum class Art { Schlag, Fertig } art = Art::Schlag;
    int farbe = 0;       // the mover, or the colour that finished
    int opfer_farbe = 0; // Schlag: the captured piece's colour
    int platz = 0;       // Fertig: the place taken
};

// The cell a piece of a colour stands on at a given progress; figur picks its yard cell.
Zelle raster_pos(int farbe, int figur, int schritt);

// Track index of a progress value 0..39 for a colour.
int spur_index(int farbe, int schritt);

bool ist_fertig(const Spiel& s, int farbe);

// Whether a value could have come out of play: every progress in range, no two pieces on one
// cell, a colour on turn that still plays, placings that match the finished colours, an owed
// move that exists. Used on values read back from outside before anything trusts them.
bool ist_gueltig(const Spiel& s);

// Legal moves of the colour on turn for roll `wurf` (1..6).
std::vector<Zug> legale_zuege(const Spiel& s, int wurf);

// The colour on turn rolls. Ignored (false) while a move is owed or the game is over.
// Without a legal move the turn passes, unless the three tries apply and remain.
bool wuerfeln(Spiel& s, Rng& rng, std::vector<Ereignis>* ereignisse = nullptr);
// The same with a given roll (tests, replays).
bool wuerfeln_mit(Spiel& s, int wurf, std::vector<Ereignis>* ereignisse = nullptr);

// The colour on turn moves its piece `figur` by the owed roll. Ignored (false) when no move is
// owed or the move is not legal. Captures, finishing, placings, roll-again after a 6, turn.
bool ziehe(Spiel& s, int figur, std::vector<Ereignis>* ereignisse = nullptr);

} // namespace zb::server
