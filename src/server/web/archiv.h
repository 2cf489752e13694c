// SPDX-License-Identifier: MIT
// The record of games as the web side writes it: a game's replay, the rating list and a
// player's history, the finished games on file. Only the writing: the callers fetch the games,
// the game layer replays them and works out the chances (wiedergabe.h), and this module turns
// those values into JSON, knowing nothing of sockets, the state file or the rules.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/speicher/speicher.h"
#include "server/spiel/partie.h"
#include "server/spiel/wertung.h"
#include "server/spiel/wiedergabe.h"

namespace zb::web {

// One game shown step by step: its number, its state as zustand_von gives it ("beendet" for a
// game from the file), its seats and its replay.
struct Verlauf {
    server::PartieNr nummer = 0;
    std::string_view zustand;
    std::array<server::Ausgang::Sitz, ANZAHL_FARBEN> plaetze;
    server::Wiedergabe wiedergabe;
};

// {"nummer", "zustand", "plaetze", "aktionen", "stellungen", "chancen", "bewertung", "analyse",
// "analyse_bewertung", "patzer", "fehler"}, see docs/web.md.
std::string protokoll_json(const Verlauf& v);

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
