// SPDX-License-Identifier: MIT
// A game looked at afterwards: who had which chance to finish first, and what a move cost its
// player against the best the roll allowed. Both come from the learned evaluation (bewertung.h)
// and the strong bot's look-ahead (vorausschau.cpp), so the analysis judges moves as that bot
// would, by the network it is handed.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "server/spiel/bewertung.h"
#include "server/spiel/partie.h"
#include "server/spiel/regeln.h"

namespace zb::server {

struct Netz; // the evaluation's network, see bewertungsnetz.h

// Each colour's chance to finish first in this position; the four add up to one. Once a colour
// has finished first it holds all of it.
std::array<double, ANZAHL_FARBEN> sieg_chancen(const Netz& netz, const Spiel& s);

struct Zugwert {
    int figur = 0;       // 0..3 within the colour on turn
    double chance = 0.0; // of the colour on turn to finish first after this move, looked ahead
};

// For a position where a move is owed: every legal move with its worth, best first (equal ones
// in the order of the pieces), those whose worth is not a number (weights whose estimates
// overflow) last. Empty when no move is owed.
std::vector<Zugwert> zug_chancen(const Netz& netz, const Spiel& s);

// A human's move that cost its player at least this much chance to finish first against the
// best move of the same roll is marked as a blunder. With the learned evaluation a player who
// moves a random piece makes some five such moves a game, a `normal` bot four, the strong bot
// almost none (60 games each against `normal` bots).
inline constexpr double PATZER_SCHWELLE = 0.03;

struct Patzer {
    std::size_t aktion = 0; // index of the move in the game's log
    int farbe = 0;
    int figur = 0;       // the piece moved
    int besser = 0;      // the piece the best move would have moved
    double chance = 0.0; // the mover's chance after the move made, looked ahead
    double beste = 0.0;  // the same after the best move
    friend bool operator==(const Patzer&, const Patzer&) = default;
};

// What is kept of a finished game's analysis: the blunders, in the order they were made, and
// the evaluation that judged them. The chances along the game are cheap and are worked out from
// the log when asked for.
struct Analyse {
    std::vector<Patzer> patzer;
    // netz_kennung() of the weights it was made with; empty for an analysis made by the
    // hand-made race estimate of older servers. One made by other weights than the loaded ones
    // is made again.
    std::string bewertung;
    friend bool operator==(const Analyse&, const Analyse&) = default;
};

// Each colour's chance to finish first at each of these positions of a game, in order, by
// `netz`.
std::vector<std::array<double, ANZAHL_FARBEN>>
chancen_verlauf(const Netz& netz, const std::vector<Spiel>& stellungen);

// An analysis made a few moves at a time, so that the event loop never waits long for it.
struct Analyselauf {
    std::vector<Aktion> protokoll;
    std::vector<Spiel> stellungen;            // from the replay of protokoll
    std::array<bool, ANZAHL_FARBEN> mensch{}; // seats a human plays at the entry reached
    std::size_t naechste = 0;                 // the next entry to look at
    Analyse ergebnis;
    // Human moves with a choice that were not judged, as the worth of the move made or of the
    // best one was not a number: said when the analysis is kept, not lost in silence.
    std::size_t ohne_wert = 0;
    std::string fehler; // the log does not replay: nothing to analyse
};

// Replays the log and readies the analysis by `netz`, whose name the result records; `fehler`
// is set when the log does not replay.
Analyselauf beginne_analyse(const Netz& netz, std::vector<Aktion> protokoll);
// Rates up to `zuege` more human moves by `netz`, the network the analysis was begun with; true
// once the whole log is done (or it failed).
bool analysiere_weiter(const Netz& netz, Analyselauf& lauf, std::size_t zuege);

} // namespace zb::server
