// SPDX-License-Identifier: MIT
// What a spectator may see of a game, as JSON: seats, whose turn, the die, the pieces and the
// placings. Never the chat: the players never agreed to be read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "server/spiel/partie.h"

namespace zb::web {

// "lobby", "laeuft", "wartet" (no human connected), "beendet".
std::string_view zustand_von(const server::Partie& p);

// One game, with its pieces: {"nummer", "zustand", "seit_s", "plaetze": [{"farbe", "name",
// "art"}], "am_zug", "wuerfel", "figuren": [{"farbe", "pos": [column, row]}],
// "platzierungen": [{"platz", "farbe", "name"}]}. `jetzt` is the manager's clock.
std::string spiel_json(const server::Partie& p, std::int64_t jetzt);

// One game's entry in the list: spiel_json without "wuerfel", "figuren" and "platzierungen".
std::string eintrag_json(const server::Partie& p, std::int64_t jetzt);

// How much of the list of games goes out at most: games, and bytes of the whole text.
struct Listengrenze {
    std::size_t spiele;
    std::size_t bytes;
};

// The list of games, newest first: {"spiele": [...], "weitere": N}, each as eintrag_json gives
// it. `beendete` are entries of finished games the server no longer holds, newest first; they
// follow the games it holds. When not all fit `grenze`, running games are taken first, then
// lobbies, then games waiting for their players, then finished ones, each newest first; the
// rest are counted in "weitere".
std::string spiele_json(const std::map<server::PartieNr, server::Partie>& partien,
                        const std::vector<std::string>& beendete, std::int64_t jetzt,
                        Listengrenze grenze);

} // namespace zb::web
