// SPDX-License-Identifier: MIT
// The record of games as the web side shows it: a game's log with the boards it passed
// through, the chances along the way and the blunders; the rating list and a player's history;
// the finished games on file. Pure text-making: the callers fetch the games, this module only
// writes JSON from them, so it knows nothing of sockets or the state file's tables.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/speicher/speicher.h"
#include "server/spiel/analyse.h"
#include "server/spiel/partie.h"
#include "server/spiel/wertung.h"

namespace zb::web {

// One game to be shown step by step: the seats, its log and, for a finished game, the last
// position the log must reach (a log that does not reach it is refused).
struct Verlauf {
    server::PartieNr nummer = 0;
    std::string_view zustand; // as zustand_von gives it ("beendet" for a game from the file)
    std::array<server::Ausgang::Sitz, ANZAHL_FARBEN> plaetze;
    const std::vector<server::Aktion>* protokoll = nullptr;
    const server::Spiel* endstand = nullptr;
    // "fertig" (then `analyse` is set), "folgt" (not made yet) or "keine" (none, for a game
    // still running or one that will never be analysed).
    std::string_view analyse_stand = "keine";
    const server::Analyse* analyse = nullptr;
    // Why the log on file could not be read, when it could not (the log is then empty): the
    // replay's "fehler".
    std::string_view unlesbar;
};

// {"nummer", "zustand", "plaetze", "aktionen", "stellungen", "chancen", "bewertung", "analyse",
// "analyse_bewertung", "patzer", "fehler"}, see docs/web.md. Chat lines are left out: the steps
// count the other entries. The chances are those of `netz`.
std::string protokoll_json(const Verlauf& v, const server::Netz& netz);

// The list best first: {"spieler": [{"rang", "name", "mu", "sigma", "wert", "spiele"}]}.
std::string rangliste_json(const server::Rangliste& liste);

// One player: rating, places, the thinned series of their rating (oldest first) and one page of
// their games, newest first, each with the player's best place and its colour there; with
// `mehr`, the cursor of the page after it.
struct Spielerseite {
    std::string name;
    int rang = 0;
    server::Spielerwertung stand;
    std::vector<server::Wertungspunkt> verlauf;
    std::vector<server::BeendetePartie> spiele;
    bool mehr = false;
};
std::string spieler_json(const Spielerseite& s);

// Finished games, newest first: {"spiele": [{"nummer", "beendet_ms", "plaetze": [{"farbe",
// "name", "art", "platz"}]}], "weiter": "MS-N", the end time and number of the last game to
// ask for the page after with, or null}.
std::string beendete_json(const std::vector<server::BeendetePartie>& spiele, bool mehr);

// A name from a path segment: percent-decoded, and only when that gives UTF-8 text of at most
// `max_bytes` without control characters; nothing otherwise.
std::optional<std::string> name_aus_pfad(std::string_view segment, std::size_t max_bytes = 256);

// The colour `name` played in a finished game under its rating name, and the best place it
// took: nothing when it did not play there.
struct Teilnahme {
    int farbe = 0;
    int platz = 0;
};
std::optional<Teilnahme> teilnahme(const server::BeendetePartie& b, const std::string& name);

} // namespace zb::web
