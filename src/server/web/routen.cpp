// SPDX-License-Identifier: MIT
#include "server/web/routen.h"

#include <charconv>

#include "server/speicher/speicher.h"
#include "server/web/metriken.h"
#include "server/web/seiten.h"
#include "server/web/web_impl.h"

namespace zb::web {

namespace {

namespace http = boost::beast::http;
using server::PartieNr;

constexpr std::string_view HTML = "text/html; charset=utf-8";
constexpr std::string_view JSON = "application/json";

bool zahl(std::string_view s, PartieNr& n) {
    if (s.empty() || s.size() > 18 || s[0] == '0') {
        return false;
    }
    auto [ende, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    return ec == std::errc() && ende == s.data() + s.size() && n > 0;
}

enum class Modus { Live, Verlauf };
// How /spiel/N shows the game: live while the server holds it unfinished, else as a replay
// (from memory, or from the file once the server let it go); nothing for a game unknown.
std::optional<Modus> spiel_modus(Web::Impl& web, PartieNr n) {
    if (auto stand = web.live->stand_von(n)) {
        return stand->beendet ? Modus::Verlauf : Modus::Live;
    }
    std::string fehler;
    if (server::Speicher* s = web.server.speicher(); s && s->beendete_partie(n, fehler)) {
        return Modus::Verlauf;
    }
    return std::nullopt;
}

// JSON that is there for what was asked, or a 404 counted as unknown.
void antworte_json(Web::Impl& web, Sitzung& sitzung, Route route, std::optional<std::string> text) {
    web.zaehle(text ? route : Route::Unbekannt);
    if (text) {
        sitzung.antworte(http::status::ok, JSON, std::move(*text));
    } else {
        sitzung.antworte_fehlt();
    }
}

// Where the page of /api/beendete goes on: `?vor=MS-N`, the cursor the page before gave as
// "weiter" (after the game N that ended at MS), or `?vor=MS`, before that millisecond; the
// newest page for anything else.
std::optional<server::BeendetVor> vor_aus(std::string_view ziel) {
    auto q = ziel.find("?vor=");
    if (q == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view wert = ziel.substr(q + 5);
    const auto strich = wert.find('-');
    server::BeendetVor vor;
    if (!zahl(wert.substr(0, strich), vor.beendet_ms) ||
        (strich != std::string_view::npos && !zahl(wert.substr(strich + 1), vor.nummer))) {
        return std::nullopt;
    }
    return vor;
}

// The rating routes: the list and a player, as pages and as JSON. Without a state file
// there is nothing to rate (404 with a page saying so); a file that could not be read whole
// gives 503.
void wertung(Web::Impl& web, Sitzung& sitzung, std::string_view ziel) {
    const bool api = ziel.starts_with("/api/");
    const bool liste = ziel == "/rangliste" || ziel == "/api/rangliste";
    const Route route = liste ? (api ? Route::ApiRangliste : Route::Rangliste)
                              : (api ? Route::ApiSpieler : Route::Spieler);
    if (web.auskunft.wertungen() == Auskunft::Wertungen::OhneDatei) {
        web.zaehle(Route::Unbekannt);
        sitzung.antworte(http::status::not_found, HTML, seite_ohne_archiv());
        return;
    }
    if (web.auskunft.wertungen() == Auskunft::Wertungen::Kaputt) {
        web.zaehle(route);
        sitzung.antworte(http::status::service_unavailable, "text/plain; charset=utf-8",
                         "503 Die Rangliste ist nicht verfügbar: das Archiv war nicht lesbar.\n");
        return;
    }
    if (liste) {
        web.zaehle(route);
        if (api) {
            sitzung.antworte(http::status::ok, JSON, web.auskunft.rangliste_text());
        } else {
            sitzung.antworte(http::status::ok, HTML, seite_rangliste());
        }
        return;
    }
    auto name = name_aus_pfad(ziel.substr(api ? 13 : 9));
    if (!name || !web.auskunft.kennt(*name)) {
        web.zaehle(Route::Unbekannt);
        sitzung.antworte_fehlt();
        return;
    }
    web.zaehle(route);
    if (api) {
        sitzung.antworte(http::status::ok, JSON, *web.auskunft.spieler(*name));
    } else {
        sitzung.antworte(http::status::ok, HTML, seite_spieler());
    }
}

} // namespace

void beantworte(Web::Impl& web, Sitzung& sitzung, const Sitzung::Anfrage& anfrage) {
    const std::string_view ganz(anfrage.target().data(), anfrage.target().size());
    const std::string_view ziel = ganz.substr(0, ganz.find('?'));
    PartieNr n = 0;
    std::optional<Modus> modus;
    if (ziel == "/") {
        web.zaehle(Route::Start);
        sitzung.antworte(http::status::ok, HTML, seite_start());
    } else if (ziel.starts_with("/spiel/") && zahl(ziel.substr(7), n) &&
               (modus = spiel_modus(web, n))) {
        web.zaehle(Route::Spiel);
        sitzung.antworte(http::status::ok, HTML, seite_spiel(n, *modus == Modus::Verlauf));
    } else if (auto d = datei(ziel)) {
        web.zaehle(Route::Datei);
        sitzung.antworte(http::status::ok, d->typ, std::string(d->inhalt), "public, max-age=60");
    } else if (ziel == "/api/spiele") {
        web.zaehle(Route::ApiSpiele);
        sitzung.antworte(http::status::ok, JSON, web.live->liste());
    } else if (ziel.starts_with("/api/spiel/") && ziel.ends_with("/protokoll") &&
               zahl(ziel.substr(11, ziel.size() - 11 - 10), n)) {
        antworte_json(web, sitzung, Route::ApiProtokoll, web.auskunft.protokoll(n));
    } else if (ziel == "/rangliste" || ziel == "/api/rangliste" || ziel.starts_with("/spieler/") ||
               ziel.starts_with("/api/spieler/")) {
        wertung(web, sitzung, ziel);
    } else if (ziel == "/api/beendete") {
        antworte_json(web, sitzung, Route::ApiBeendete, web.auskunft.beendete_seite(vor_aus(ganz)));
    } else if (ziel.starts_with("/api/spiel/") && zahl(ziel.substr(11), n)) {
        auto stand = web.live->stand_von(n);
        antworte_json(web, sitzung, Route::ApiSpiel,
                      stand ? std::optional<std::string>(*stand->daten) : std::nullopt);
    } else if (ziel == "/live/spiele") {
        web.zaehle(Route::LiveSpiele);
        sitzung.beginne_live(0, anfrage);
    } else if (ziel.starts_with("/live/spiel/") && zahl(ziel.substr(12), n) &&
               web.live->stand_von(n)) {
        web.zaehle(Route::LiveSpiel);
        sitzung.beginne_live(n, anfrage);
    } else if (ziel == "/metrics") {
        web.zaehle(Route::Metriken); // before the text, which counts this request too
        sitzung.antworte(http::status::ok, "text/plain; version=0.0.4; charset=utf-8",
                         metriken_text(web.server, web.zahlen));
    } else {
        web.zaehle(Route::Unbekannt);
        sitzung.antworte_fehlt();
    }
}

} // namespace zb::web
