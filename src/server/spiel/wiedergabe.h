// SPDX-License-Identifier: MIT
// A game shown again step by step, as a value: the entries a reader steps through, the board
// after each, each colour's chance along the way and the blunders with the better move. Made
// from a game's record (its log, for a finished game its last position, its analysis) by the
// rules engine and the evaluation; whoever shows it only writes it out.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "server/spiel/analyse.h"
#include "server/spiel/bewertung.h"
#include "server/spiel/partie.h"

namespace zb::server {

// Where a finished game's analysis stands: made, still to come, or none (a game still running,
// one that will never be analysed, one whose log does not replay).
enum class Analysestand { Keine, Folgt, Fertig };

// Its name in exports ("keine", "folgt", "fertig").
const char* stand_name(Analysestand stand);

// What a replay is made from, as the caller gathered it from memory or the state file.
struct Aufzeichnung {
    std::vector<Aktion> protokoll;
    // A finished game's last position: a log that does not reach it is refused.
    std::optional<Spiel> endstand;
    Analysestand analyse_stand = Analysestand::Keine;
    std::optional<Analyse> analyse; // when analyse_stand is Fertig
    // Why the log on file could not be read, when it could not (the log is then empty).
    std::string unlesbar;
};

// One board as a reader sees it.
struct Brett {
    int am_zug = -1;            // the colour on turn; -1 before the start and after the end
    std::optional<int> wuerfel; // the die, once first rolled
    std::array<Zelle, ANZAHL_FARBEN * FIGUREN_PRO_FARBE> figuren; // colour by colour, piece order
};

// A blunder where the reader can see it: the step of the move, the piece the best move of the
// roll would have moved and where to, and the chances both leave the mover, looked ahead.
struct GezeigterPatzer {
    std::size_t schritt = 0;
    int farbe = 0;
    int figur = 0;
    int besser = 0;
    Zelle besser_nach;
    double chance = 0.0;
    double beste = 0.0;
    double verlust = 0.0; // beste - chance
};

struct Wiedergabe {
    // The entries a reader steps through: the log without the chat.
    std::vector<Aktion> aktionen;
    // The board before the first step and after each one; empty when the log does not replay.
    std::vector<Brett> bretter;
    // Each colour's chance to finish first at each board.
    std::vector<std::array<double, ANZAHL_FARBEN>> chancen;
    // The weights the chances come from (netz_kennung); the blunders were found by those of the
    // analysis, which may be older ones while it waits to be made again.
    std::string bewertung;
    Analysestand analyse = Analysestand::Keine;
    std::optional<std::string> analyse_bewertung; // with a finished analysis
    std::vector<GezeigterPatzer> patzer;
    // Why there are no boards: the log could not be read, or the rules refuse it.
    std::optional<std::string> fehler;
};

// Replays the record's log with the rules engine and works out the chances by `netz`. A log
// that does not replay keeps its entries but shows no board, and is never analysed; a blunder
// the log does not hold as a move (kept for another log than this one) is left out.
Wiedergabe spiele_wieder(Aufzeichnung aufzeichnung, const Netz& netz);

} // namespace zb::server
