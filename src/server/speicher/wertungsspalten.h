// SPDX-License-Identifier: MIT
// The ratings' rows as the file holds them, read back with every check as a game's fields are
// (spalten.h): a name's standing, and the outcomes of the finished games they are counted from.
// One place for them, since three parts read them: the counting (wertungen.h), the reads of
// the record (wertungsabfragen.h) and the check that counts again (nachzaehlung.h).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "server/speicher/speicher.h"

struct sqlite3_stmt;

namespace zb::server {

// The columns of a standing, in the order stand_aus reads them and binde_stand binds them.
#define ZB_STAND_SPALTEN "mu, sigma, spiele, letzte, erste, zweite, dritte, vierte"

// The finished games' outcomes as lies_ausgaenge reads them; the caller adds which games (and
// orders each game's seats by platz).
constexpr const char* AUSGANG_SQL =
    "SELECT nummer, beendet, bot_stufe, platzierung, platz, name, mensch FROM partie JOIN platz "
    "ON partie = nummer ";

void binde_name(sqlite3_stmt* q, int stelle, const std::string& name);
// Binds `name` at 1 and its standing at 2 to 9 (ZB_STAND_SPALTEN).
void binde_stand(sqlite3_stmt* q, const std::string& name, const Spielerwertung& w);

// The standing in the current row of a query whose columns from `erste` on are
// ZB_STAND_SPALTEN; nothing when one is bad.
std::optional<Spielerwertung> stand_aus(sqlite3_stmt* q, int erste);
// Every standing a query gives whose columns are name and then ZB_STAND_SPALTEN; the query is
// reset afterwards. Nothing on failure, with the reason.
std::optional<std::vector<std::pair<std::string, Spielerwertung>>>
lies_staende(sqlite3_stmt* q, std::string& fehler);

// Reads the outcomes an AUSGANG_SQL query finds, with each game's seats in order; `jedes` sees
// each game, and false from it stops the reading (a write that failed). The reason when one is
// bad.
std::optional<std::string> lies_ausgaenge(sqlite3_stmt* q,
                                          const std::function<bool(const Ausgang&)>& jedes);

} // namespace zb::server
