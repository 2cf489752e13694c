// SPDX-License-Identifier: MIT
// The pages and the files they load, built into the binary: nothing comes from outside, so a
// LAN without internet shows them whole. Player names never appear in these texts: the pages'
// own script fetches the games as JSON and puts names in as text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "server/spiel/partie.h"

namespace zb::web {

struct Datei {
    std::string_view inhalt;
    std::string_view typ; // Content-Type
};

// A style sheet or script under /static/, by its path; nothing for any other path.
std::optional<Datei> datei(std::string_view pfad);

// The HTML of "/" (the games of this server) and of "/spiel/N" (one board).
std::string seite_start();
// A finished game's page opens as a replay (`verlauf`), a running one live.
std::string seite_spiel(server::PartieNr nummer, bool verlauf = false);
// The rating list and a player's page; the script reads the player's name from the address.
std::string seite_rangliste();
std::string seite_spielen();
std::string seite_spieler();
// The 404 of the rating pages on a server that keeps no finished games (--state none).
std::string seite_ohne_archiv();
// The HTML of a 404.
std::string seite_fehlt();

} // namespace zb::web
