// SPDX-License-Identifier: MIT
// What each address of the web side answers: the pages, the games and the record as JSON, the
// live streams and the metrics. Every request is counted by the route it took.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "server/speicher/speicher.h"
#include "server/web/sitzung.h"
#include "server/web/web.h"

namespace zb::web {

// What a request's target asks for, read from the target alone: the route and its arguments.
// Whether that game or player exists is for the router to find out (a Spiel, ApiSpiel,
// LiveSpiel or Spieler route may still be answered 404).
struct Ziel {
    Route route = Route::Unbekannt;
    server::PartieNr nummer = 0; // the game of /spiel/N, /api/spiel/N[/protokoll], /live/spiel/N
    std::string name;            // the player of /spieler/NAME, /api/spieler/NAME, decoded
    // /api/beendete?vor=MS-N or ?vor=MS, and the same after /api/spieler/NAME
    std::optional<server::BeendetVor> vor;
    // A query that these pages cannot read: a `vor` that is neither cursor (answered 400).
    bool vor_falsch = false;
};
Ziel ziel_von(std::string_view target);

// The routes whose answers cost the server most to make or to send; one network may ask for
// them only so often (WebEinstellungen::teuer_vorrat).
bool ist_teuer(Route route);

// The event id a returning live reader says it saw last (Last-Event-ID), empty for none.
std::string_view gesehen_von(const Sitzung::Anfrage& anfrage);

// Answers `anfrage`, a GET or HEAD without a body, on `sitzung`: at once, or once a costly
// answer is built. A fault inside is answered 500 and logged; the server goes on.
void beantworte(Web::Impl& web, Sitzung& sitzung, const Sitzung::Anfrage& anfrage);

} // namespace zb::web
