// SPDX-License-Identifier: MIT
#include "server/web/routen.h"

#include <charconv>
#include <chrono>

#include "server/speicher/speicher.h"
#include "server/web/antwortkopf.h"
#include "server/web/archiv.h"
#include "server/web/metriken.h"
#include "server/web/seiten.h"
#include "server/web/spielzugang.h"
#include "server/web/web_impl.h"

namespace zb::web {

namespace {

namespace http = boost::beast::http;
using server::PartieNr;

// Turns one HTTP request into one answer. beantworte is the way in and catches what the handling
// throws; leite has ziel_von parse the target into a Ziel, lets zu_viele refuse a costly route
// beyond its share, and then switches on the route. Most routes are answered before leite returns,
// while the game protocol and a player's JSON are handed to Auskunft with a callback from
// antwort_an, which may answer after the request's handling is over. A request is counted where
// its outcome is known, so one for something unknown counts as Route::Unbekannt and not under the
// route it asked for.
constexpr std::string_view HTML = "text/html; charset=utf-8";
constexpr std::string_view JSON = "application/json";

// A whole number above 0 as we write it: no sign, no leading zero, no more than fits.
bool zahl(std::string_view s, PartieNr& n) {
    if (s.empty() || s[0] == '0') {
        return false;
    }
    auto [ende, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    return ec == std::errc() && ende == s.data() + s.size() && n > 0;
}

// The game number that `pfad` holds between `vorne` and `hinten`, when that is all it holds.
std::optional<PartieNr> nummer_in(std::string_view pfad, std::string_view vorne,
                                  std::string_view hinten = "") {
    PartieNr n = 0;
    // The length is checked first because prefix and suffix could otherwise share a character:
    // "/api/spiel/protokoll" (20 characters) starts with the one (11) and ends with the other
    // (10), and 20 - 11 - 10 would wrap around in the unsigned length below. For
    // "/api/spiel/7/protokoll" it is 22 - 11 - 10 = 1, which leaves "7".
    if (pfad.size() < vorne.size() + hinten.size() || !pfad.starts_with(vorne) ||
        !pfad.ends_with(hinten) ||
        !zahl(pfad.substr(vorne.size(), pfad.size() - vorne.size() - hinten.size()), n)) {
        return std::nullopt;
    }
    return n;
}

// Where the page of /api/beendete or of a player's games goes on: `?vor=MS-N`, the cursor the
// page before gave as "weiter" (after the game N that ended at MS), or `?vor=MS`, before that
// millisecond; without a `vor`, the newest page. Any other `vor`, or more than one, is refused
// rather than answered with the newest page: a script paging on would take that for the list
// starting over. Other parameters are left alone, as on every route.
void vor_aus(std::string_view ganz, Ziel& z) {
    const auto q = ganz.find('?');
    std::string_view rest = q == std::string_view::npos ? "" : ganz.substr(q + 1);
    while (!rest.empty()) {
        const auto und = rest.find('&');
        const std::string_view parameter = rest.substr(0, und);
        rest = und == std::string_view::npos ? "" : rest.substr(und + 1);
        if (parameter != "vor" && !parameter.starts_with("vor=")) {
            continue;
        }
        const std::string_view wert = parameter == "vor" ? "" : parameter.substr(4);
        const auto strich = wert.find('-');
        server::BeendetVor vor;
        if (z.vor || !zahl(wert.substr(0, strich), vor.beendet_ms) ||
            (strich != std::string_view::npos && !zahl(wert.substr(strich + 1), vor.nummer))) {
            z.vor.reset();
            z.vor_falsch = true;
            return;
        }
        z.vor = vor;
    }
}

enum class Modus { Live, Verlauf };
// How /spiel/N shows the game: live while the server holds it unfinished, else as a replay
// (from memory, or from the file once the server let it go); nothing for a game unknown.
std::optional<Modus> spiel_modus(Web::Impl& web, PartieNr n) {
    if (auto stand = web.live->stand_von(n)) {
        return stand->beendet ? Modus::Verlauf : Modus::Live;
    }
    std::string fehler;
    // Asked only when memory does not know the game; without a Speicher the pointer is null and
    // the game counts as unknown.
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

// Where a costly answer goes once it is there; the connection may have gone meanwhile. A fault
// in answering ends that connection alone.
Werkstatt::Antwort antwort_an(Web::Impl& web, Sitzung& sitzung, Route route) {
    // The session is held weakly, so a waiting answer does not keep a closed connection alive;
    // `web` is held by reference and must outlive the callback.
    return [&web, schwach = sitzung.weak_from_this(), route](const Werkstatt::Ergebnis& e) {
        auto s = schwach.lock();
        if (!s) {
            return;
        }
        // The callback may run after beantworte has returned, whose catch then no longer covers
        // it.
        try {
            // A result with neither text nor `fehlt` is a failed build: it is counted under its
            // own route and answered 500.
            web.zaehle(e.fehlt ? Route::Unbekannt : route);
            if (e.text) {
                s->antworte(http::status::ok, JSON, e.text);
            } else if (e.fehlt) {
                s->antworte_fehlt();
            } else {
                s->antworte_fehler(http::status::internal_server_error);
            }
        } catch (const std::exception& x) {
            web.stoerung(std::string("internal error sending a built answer: ") + x.what());
            s->schliesse();
        } catch (...) {
            web.stoerung("internal error sending a built answer");
            s->schliesse();
        }
    };
}

// The rating routes: the list and a player, as pages and as JSON. Without a state file
// there is nothing to rate (404 with a page saying so); a file that could not be read whole
// gives 503.
void wertung(Web::Impl& web, Sitzung& sitzung, const Ziel& ziel) {
    if (web.auskunft.wertungen() == Auskunft::Wertungen::OhneDatei) {
        web.zaehle(Route::Unbekannt);
        sitzung.antworte(http::status::not_found, HTML, seite_ohne_archiv());
        return;
    }
    if (web.auskunft.wertungen() == Auskunft::Wertungen::Kaputt) {
        web.zaehle(ziel.route);
        sitzung.antworte(http::status::service_unavailable, "text/plain; charset=utf-8",
                         "503 Die Rangliste ist nicht verfügbar: das Archiv war nicht lesbar.\n");
        return;
    }
    const bool spieler = ziel.route == Route::Spieler || ziel.route == Route::ApiSpieler;
    // Asked only after the two checks above, so an unreadable archive gives 503 for a player's
    // name and not a 404 that would deny the player.
    if (spieler && !web.auskunft.kennt(ziel.name)) {
        web.zaehle(Route::Unbekannt);
        sitzung.antworte_fehlt();
        return;
    }
    // Not counted here: antwort_an counts it once the result is there, and doing both would count
    // it twice.
    if (ziel.route == Route::ApiSpieler) {
        web.auskunft.spieler(ziel.name, ziel.vor, antwort_an(web, sitzung, ziel.route));
        return;
    }
    web.zaehle(ziel.route);
    if (ziel.route == Route::ApiRangliste) {
        sitzung.antworte(http::status::ok, JSON, web.auskunft.rangliste_text());
    } else {
        sitzung.antworte(http::status::ok, HTML, spieler ? seite_spieler() : seite_rangliste());
    }
}

void spiel(Web::Impl& web, Sitzung& sitzung, PartieNr n) {
    if (auto modus = spiel_modus(web, n)) {
        web.zaehle(Route::Spiel);
        sitzung.antworte(http::status::ok, HTML, seite_spiel(n, *modus == Modus::Verlauf));
        return;
    }
    web.zaehle(Route::Unbekannt);
    sitzung.antworte_fehlt();
}

void api_spiel(Web::Impl& web, Sitzung& sitzung, PartieNr n) {
    auto stand = web.live->stand_von(n);
    // The text is copied, since antworte_json moves its string out and the state's own text is
    // shared with the live readers.
    antworte_json(web, sitzung, Route::ApiSpiel,
                  stand ? std::optional<std::string>(*stand->daten) : std::nullopt);
}

// A live stream holds its connection as long as the page stays open: past the caps, the reader
// is told to come back later, and the connection ends.
bool lass_live_herein(Web::Impl& web, Sitzung& sitzung) {
    const server::Zugang::Urteil urteil = web.live_zugang.lass_herein(sitzung.netz());
    if (urteil == server::Zugang::Urteil::Ja) {
        return true;
    }
    const bool server_voll = urteil == server::Zugang::Urteil::ServerVoll;
    web.zaehle(server_voll ? Abweisung::LiveVoll : Abweisung::LiveNetzVoll);
    sitzung.antworte_voll(server_voll);
    return false;
}

// A live stream of one game or of the list: the head, then an update at once unless the
// reader's Last-Event-ID says it has seen the latest, then every change.
void live(Web::Impl& web, Sitzung& sitzung, const Ziel& ziel, const Sitzung::Anfrage& anfrage) {
    if (ziel.route == Route::LiveSpiel && !web.live->stand_von(ziel.nummer)) {
        web.zaehle(Route::Unbekannt);
        sitzung.antworte_fehlt();
        return;
    }
    web.zaehle(ziel.route);
    if (anfrage.method() == http::verb::head) {
        sitzung.nur_kopf(live_kopf());
        return;
    }
    if (!lass_live_herein(web, sitzung)) {
        return;
    }
    // The reader's reconnect delay: soon, since a watcher wants the board back quickly.
    sitzung.werde_live(ziel.nummer, live_kopf() + "retry: 1000\n\n");
    if (Text erstes = web.live->tritt_ein(sitzung.id(), ziel.nummer, gesehen_von(anfrage))) {
        sitzung.sende(erstes, ziel.nummer == 0);
    }
}

void datei_antwort(Web::Impl& web, Sitzung& sitzung, std::string_view ganz) {
    // `d` is used unchecked because ziel_von gives Route::Datei only when datei found this same
    // path, cut at the same '?'. Call this for that route alone.
    auto d = datei(ganz.substr(0, ganz.find('?')));
    web.zaehle(Route::Datei);
    sitzung.antworte(http::status::ok, d->typ, std::string(d->inhalt), "public, max-age=60");
}

// A costly request beyond its network's share: 429, and when to come back.
bool zu_viele(Web::Impl& web, Sitzung& sitzung, Route route) {
    if (!ist_teuer(route)) {
        return false;
    }
    auto warte = web.aufwand.frist(sitzung.netz(), std::chrono::steady_clock::now());
    if (!warte) {
        return false;
    }
    // Counted as a refusal and not under its route, as leite stops right after.
    web.zaehle(Abweisung::ZuViele);
    sitzung.antworte_zu_viele(*warte);
    return true;
}

void leite(Web::Impl& web, Sitzung& sitzung, const Sitzung::Anfrage& anfrage) {
    const std::string_view ganz(anfrage.target().data(), anfrage.target().size());
    const Ziel ziel = ziel_von(ganz);
    if (ziel.vor_falsch) {
        web.zaehle(Abweisung::Fehlerhaft);
        sitzung.antworte(http::status::bad_request, "text/plain; charset=utf-8",
                         "400 Ungültiger Cursor: vor=MS oder vor=MS-N, wie ihn \"weiter\" gibt.\n");
        return;
    }
    if (zu_viele(web, sitzung, ziel.route)) {
        return;
    }
    switch (ziel.route) {
    case Route::Start:
        web.zaehle(Route::Start);
        sitzung.antworte(http::status::ok, HTML, seite_start());
        return;
    case Route::Spiel:
        return spiel(web, sitzung, ziel.nummer);
    case Route::Datei:
        return datei_antwort(web, sitzung, ganz);
    case Route::ApiSpiele:
        web.zaehle(Route::ApiSpiele);
        sitzung.antworte(http::status::ok, JSON, web.live->liste());
        return;
    case Route::ApiSpiel:
        return api_spiel(web, sitzung, ziel.nummer);
    case Route::ApiProtokoll:
        return web.wiedergaben.protokoll(ziel.nummer, antwort_an(web, sitzung, ziel.route));
    case Route::Rangliste:
    case Route::ApiRangliste:
    case Route::Spieler:
    case Route::ApiSpieler:
        return wertung(web, sitzung, ziel);
    case Route::ApiBeendete:
        return antworte_json(web, sitzung, Route::ApiBeendete,
                             web.auskunft.beendete_seite(ziel.vor));
    case Route::LiveSpiele:
    case Route::LiveSpiel:
        return live(web, sitzung, ziel, anfrage);
    case Route::Spielen:
        web.zaehle(Route::Spielen);
        sitzung.antworte(http::status::ok, HTML, seite_spielen());
        return;
    case Route::SpielenWs:
        return werde_spieler(web, sitzung, anfrage);
    case Route::Metriken:
        web.zaehle(Route::Metriken); // before the text, which counts this request too
        sitzung.antworte(http::status::ok, "text/plain; version=0.0.4; charset=utf-8",
                         metriken_text(web.server, web.zahlen));
        return;
    case Route::Unbekannt:
    case Route::Anzahl:
        break;
    }
    web.zaehle(Route::Unbekannt);
    sitzung.antworte_fehlt();
}

// A request whose handling threw: it is answered 500 and the server goes on. Should even that
// fail (out of memory, say), the connection goes.
void scheitert(Web::Impl& web, Sitzung& sitzung, std::string_view grund) {
    web.stoerung("internal error answering a request: " + std::string(grund) + "; answered 500");
    try {
        sitzung.antworte_fehler(http::status::internal_server_error);
    } catch (...) {
        sitzung.schliesse();
    }
}

} // namespace

Ziel ziel_von(std::string_view ganz) {
    const std::string_view pfad = ganz.substr(0, ganz.find('?'));
    Ziel z;
    auto ist = [&z](Route r) {
        z.route = r;
        return z;
    };
    auto name = [&z, &pfad, &ist](std::size_t ab, Route r) {
        auto n = name_aus_pfad(pfad.substr(ab));
        if (!n) {
            return ist(Route::Unbekannt);
        }
        z.name = std::move(*n);
        return ist(r);
    };
    if (auto n = nummer_in(pfad, "/spiel/")) {
        z.nummer = *n;
        return ist(Route::Spiel);
    }
    if (auto n = nummer_in(pfad, "/api/spiel/", "/protokoll")) {
        z.nummer = *n;
        return ist(Route::ApiProtokoll);
    }
    if (auto n = nummer_in(pfad, "/api/spiel/")) {
        z.nummer = *n;
        return ist(Route::ApiSpiel);
    }
    if (auto n = nummer_in(pfad, "/live/spiel/")) {
        z.nummer = *n;
        return ist(Route::LiveSpiel);
    }
    if (pfad.starts_with("/spieler/")) {
        return name(9, Route::Spieler);
    }
    if (pfad.starts_with("/api/spieler/")) {
        Ziel spieler = name(13, Route::ApiSpieler);
        if (spieler.route == Route::ApiSpieler) {
            vor_aus(ganz, spieler);
        }
        return spieler;
    }
    if (pfad == "/api/beendete") {
        vor_aus(ganz, z);
        return ist(Route::ApiBeendete);
    }
    static constexpr std::pair<std::string_view, Route> FEST[] = {
        {"/", Route::Start},
        {"/api/spiele", Route::ApiSpiele},
        {"/rangliste", Route::Rangliste},
        {"/api/rangliste", Route::ApiRangliste},
        {"/live/spiele", Route::LiveSpiele},
        {"/metrics", Route::Metriken},
        {"/spielen", Route::Spielen},
        {"/spielen/ws", Route::SpielenWs},
    };
    for (const auto& [p, r] : FEST) {
        if (pfad == p) {
            return ist(r);
        }
    }
    return ist(datei(pfad) ? Route::Datei : Route::Unbekannt);
}

bool ist_teuer(Route route) {
    // Only JSON routes are held to the share; the pages /rangliste and /spieler/ are not. A route
    // added here must still pass through zu_viele before its work begins.
    return route == Route::ApiProtokoll || route == Route::ApiSpieler ||
           route == Route::ApiRangliste || route == Route::ApiBeendete;
}

std::string_view gesehen_von(const Sitzung::Anfrage& anfrage) {
    auto it = anfrage.find("Last-Event-ID");
    if (it == anfrage.end()) {
        return {};
    }
    // The view points into the request's header and is good only as long as `anfrage` lives
    // unchanged. The empty view for a missing header equals no id that Live hands out, since those
    // always contain a dash.
    return std::string_view(it->value().data(), it->value().size());
}

void beantworte(Web::Impl& web, Sitzung& sitzung, const Sitzung::Anfrage& anfrage) {
    try {
        // Inside the try, so that an exception thrown by the hook takes the same way as one from a
        // handler.
        if (web_testpunkt) {
            web_testpunkt(WebTestpunkt::Anfrage);
        }
        leite(web, sitzung, anfrage);
    } catch (const std::exception& e) {
        scheitert(web, sitzung, e.what());
    } catch (...) {
        scheitert(web, sitzung, "unknown exception");
    }
}

} // namespace zb::web
