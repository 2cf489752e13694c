// SPDX-License-Identifier: MIT
// The operator's figures in the Prometheus text format (version 0.0.4), written by prometheus-cpp:
// every family with its HELP and TYPE lines, names prefixed zwirbelbahn_, base units, counters
// ending in _total. No label takes a value from a peer: the sets are fixed in messwerte.h and
// web.h.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "server/dienst/messwerte.h"
#include "server/dienst/server.h"
#include "server/web/web.h"

namespace zb::web {

// The states a game can be in, as the JSON names them (see zustand_von).
inline constexpr std::array<std::string_view, 4> ZUSTAENDE = {"lobby", "laeuft", "wartet",
                                                              "beendet"};

// What one scrape publishes, gathered from the server and the web side at that moment.
struct MetrikenStand {
    const server::Messwerte& server;
    const WebZahlen& web;
    std::array<std::uint64_t, ZUSTAENDE.size()> partien{}; // games held, by state
    std::uint64_t spieler = 0;                             // humans connected to a lobby or a game
};

std::string metriken_text(const MetrikenStand& stand);

// Walks the server's games for the figures that are not counted as they happen, then formats.
std::string metriken_text(const server::Server& server, const WebZahlen& web);

} // namespace zb::web
