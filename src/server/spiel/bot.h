// SPDX-License-Identifier: MIT
// Computer players: how a seat without a human picks its move. Every strategy reads a Spiel and
// answers with a piece; none changes the game, and the look-ahead works on copies. The strong
// level judges by the evaluation's network, which its caller hands in; the others go by rules
// of thumb and chance alone.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "server/spiel/regeln.h"

namespace zb::server {

struct Netz; // the evaluation's network, see bewertungsnetz.h

// The ways a computer player can choose. A server's bots play one of the three levels;
// `Zufall` is the yardstick the simulation measures them against.
enum class Spielweise { Zufall, Leicht, Normal, Stark };

// The name on the command line ("random", "easy", "normal", "strong"), and back.
std::string_view spielweise_name(Spielweise w);
std::optional<Spielweise> spielweise_aus(std::string_view name);

// Each returns a piece among the legal moves of the owed roll, or nothing when no move is owed.
// `normal`: a fixed priority list (capture, lane entry, leaving the yard, a safe field, the
// leading piece), ties broken by the generator.
std::optional<int> bot_waehle(const Spiel& s, Rng& rng);
// The same rules of thumb with ties going to the piece furthest ahead, no chance involved: what
// the look-ahead expects an opponent to play.
std::optional<int> faustregel_zug(const Spiel& s);
// A uniformly random legal move.
std::optional<int> zufall_waehle(const Spiel& s, Rng& rng);
// `strong`: looks ahead over the coming rolls and scores what it sees by `netz`; see
// vorausschau.cpp. Uses no randomness. Where no move gets a worth that is a number (weights
// whose estimates overflow), it plays faustregel_zug's move, so that a move owed is always made.
std::optional<int> stark_waehle(const Netz& netz, const Spiel& s);

// The choice of level `w`, the only way to `easy` (a beginner's, see bot.cpp); only the strong
// level reads `netz`.
std::optional<int> waehle(Spielweise w, const Netz& netz, const Spiel& s, Rng& rng);
// The same for the levels that need no network (all but the strong one, which gets nothing).
std::optional<int> waehle_ohne_netz(Spielweise w, const Spiel& s, Rng& rng);

// Plays the colour on turn's next action (a roll, or a move when one is owed) the way `w`
// chooses. Returns false when the game is over.
bool bot_aktion(Spiel& s, Rng& rng, Spielweise w, const Netz& netz,
                std::vector<Ereignis>* ereignisse = nullptr);

} // namespace zb::server
