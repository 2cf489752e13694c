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

// Adds one action at the wall time `wand_ms` to the game's record.
void protokolliere(Partie& p, std::int64_t wand_ms, Aktion::Art art, int farbe, int a = 0,
                   int b = 0, int c = 0, std::string text = {});

// Adds what one step of the rules engine did, from the game before it and its events.
void protokolliere_aenderung(Partie& p, const Spiel& vorher,
                             const std::vector<Ereignis>& ereignisse, std::int64_t wand_ms);

} // namespace zb::server
