// SPDX-License-Identifier: MIT
// The game-state record as the clients read it: one JSON object with every field, the same
// bytes for every player of a game.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "server/spiel/partie.h"

namespace zb::server {

// The record as JSON text.
std::string baue_record(const Partie& p);

// The cached record, built now if the game changed since the last call.
std::shared_ptr<const std::string> record_von(const Partie& p);

// Marks the cached record stale after any change of the game, seats or chat.
inline void geaendert(Partie& p) {
    p.record.reset();
}

// {"state": <record>, "meine_farbe": colour, "spieler_idx": seat}, and "token": the seat's
// token when it has one (see Sitzindex::gib_marke).
std::string baue_beitritt_antwort(const Partie& p, int platz, std::string_view marke = {});

} // namespace zb::server
