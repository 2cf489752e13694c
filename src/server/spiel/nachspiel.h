// SPDX-License-Identifier: MIT
// Replays a game from its log with the rules engine: the board after any number of its actions.
// Pure, like the engine: a log in, positions or the reason it does not replay out.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "server/spiel/partie.h"

namespace zb::server {

struct Nachspiel {
    // stellungen[k]: the game after its first k actions (k = 0 .. number of actions); entries
    // that are no roll or move leave it as it was. Empty when the log does not replay.
    std::vector<Spiel> stellungen;
    // Why the log does not replay, naming the first entry at fault; empty when it does.
    std::string fehler;
    bool ok() const { return fehler.empty(); }
};

// Replays `protokoll` from the opening position: rolls through wuerfeln_mit, moves through ziehe.
// A roll when none is due, a move the rules do not allow or that does not go where the entry
// says, a capture or finish that the moves do not bring (or one they bring that is missing), and,
// when `endstand` is given, a last position other than it: each makes the whole log refused, so
// that nobody is shown a board that did not happen.
Nachspiel spiele_nach(const std::vector<Aktion>& protokoll, const Spiel* endstand = nullptr);

} // namespace zb::server
