// SPDX-License-Identifier: MIT
// What the lobby and game manager asks of one game's seats, and how it adds to the game's own
// record of actions (Partie::protokoll). Free functions: none needs more than the game.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/spiel/partie.h"

namespace zb::server {

// Text of a bot seat, by seat.
std::string bot_name(int platz);

// The humans whose seats a game keeps for them, for the log: "Anna" (GELB), "Bernd" (ROT).
std::string wartet_auf(const Partie& p);

// A colour as the log and the chat name it: "GELB".
std::string farbe_text(int farbe);

// A seat for the log: "Anna" seat 2 GRUEN.
std::string seat_text(const Partie& p, int platz);

// Whether the colour has finished, that is has its place.
bool hat_platz(const Spiel& s, int farbe);

// How many seats humans hold, connected now.
int menschen(const Partie& p);

// The first seat a bot holds, which a joiner may take.
std::optional<int> freier_platz(const Partie& p);

// "45 s", for the log.
std::string sekunden(std::int64_t ms);

// The log line of a game's end: "finish: 1. GELB "Anna" 2. ...".
std::string ende_text(const Partie& p);

// Adds one action to the game's record. A seat's join, leaving or bot take-over replaces the
// seat's earlier ones since the last game action (start, roll, move, capture, finish; chat lines
// are none): a player who reconnects in a loop would otherwise grow the log, the state file and
// every replay without bound. What the entries mean is kept: the replay never looks at them, and
// who played a move (a human, or the bot after a take-over) depends only on the seat's latest
// entry before that move. A take-over stays with the leaving it follows, so a left seat keeps
// both.
void protokolliere(Partie& p, Aktion aktion);

// Adds what one step of the rules engine did, from the game before it and its events.
void protokolliere_aenderung(Partie& p, const Spiel& vorher,
                             const std::vector<Ereignis>& ereignisse, std::int64_t wand_ms);

} // namespace zb::server
