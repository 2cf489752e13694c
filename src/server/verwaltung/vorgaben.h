// SPDX-License-Identifier: MIT
// The settings of the lobby and game manager (verwaltung.h), apart so that its parts can read
// them without the whole manager.
#pragma once

#include <cstddef>
#include <cstdint>

#include "server/verwaltung/adressnetz.h"

namespace zb::server {

struct Vorgaben {
    std::int64_t bot_pause_ms = 700;   // before each bot action
    std::int64_t zug_frist_ms = 45000; // a human on turn who does nothing this long loses the turn
    // A started game nobody is connected to waits this long for a human of it to come back.
    std::int64_t rejoin_fenster_ms = 1800000;
    // A left seat goes back to a joiner of its name from any address, not only from the address
    // it was last played from (for players whose address changes).
    bool rejoin_jede_adresse = false;
    // A lobby with two humans or more whose first seat has not started it this long after the
    // second human joined starts by itself.
    std::int64_t lobby_frist_ms = 120000;
    // Games held at once: lobbies, running games and those waiting for their humans. At most
    // half of them may be waiting; beyond either, the game that has waited longest is given
    // up. Running games and lobbies are never given up for room, so a server full of them
    // refuses a join that would need a new lobby. 1000 games played to their end with their
    // players there and chats full of 4-byte characters take about 340 MB, within the 512 MB the
    // packaged service may use with room to spare (docs/server.md).
    std::size_t max_partien = 1000;
    // An IPv6 peer counts by this many leading bits of its address (see adressnetz.h).
    int ipv6_praefix = STANDARD_IPV6_PRAEFIX;
    // The wall clock (ms since the epoch) at this manager's time 0: the games' logs carry wall
    // time, and the manager still reads no clock of its own.
    std::int64_t wanduhr_ab_ms = 0;
};

} // namespace zb::server
