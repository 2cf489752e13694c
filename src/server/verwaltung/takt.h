// SPDX-License-Identifier: MIT
// The timer's side of the games: what is due when a game's deadline has come.
#pragma once

#include <cstddef>
#include <cstdint>

#include "server/verwaltung/leitung.h"

namespace zb::server {

// Plays every bot action, turn time-out and lobby time-out that is due at `jetzt`, and removes
// the waiting games whose rejoin window has passed; at most `hoechstens` games, earliest
// deadline first (see Verwaltung::takt).
void spiele_faellige(Spielleitung& leitung, std::int64_t jetzt, std::size_t hoechstens);

} // namespace zb::server
