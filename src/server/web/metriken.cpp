// SPDX-License-Identifier: MIT
#include "server/web/metriken.h"

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include <prometheus/counter.h>
#include <prometheus/gauge.h>
#include <prometheus/histogram.h>
#include <prometheus/registry.h>
#include <prometheus/text_serializer.h>

#include "server/web/sicht.h"

// The figures are counted as things happen in the server's own plain structs (Messwerte,
// WebZahlen); a scrape copies them into a Registry made for that scrape alone and lets the
// library write the text. A fresh registry is the simplest way that is right: the library's
// counters can only grow and its histograms cannot be reset, so a registry kept between scrapes
// would have to be fed differences. Each value here is set once, from zero. A scrape costs some
// hundred microseconds of the loop, most of it the library writing the text, which a registry
// kept between scrapes would spend as well; Prometheus scrapes every few seconds at the most.
//
// Nothing the library throws can reach the event loop, by construction rather than by a catch:
// it throws for a metric or label name it does not accept (every name here is a literal, and the
// tests build the whole exposition through this same code), for a name registered twice with
// another type (each is registered once), for bucket bounds that do not strictly rise and for
// bucket counts that do not match the bounds (both checked at compile time below). What is left is
// running out of memory, as with any string the server builds.

namespace zb::web {

namespace {

using prometheus::Registry;
using server::Verteilung;

static_assert(std::adjacent_find(Verteilung::GRENZEN.begin(), Verteilung::GRENZEN.end(),
                                 std::greater_equal<>()) == Verteilung::GRENZEN.end(),
              "the library refuses bucket bounds that do not strictly rise");
static_assert(std::tuple_size_v<decltype(Verteilung::anzahl)> == Verteilung::GRENZEN.size() + 1,
              "one count per bound and one beyond them, as the library's +Inf bucket");

double als_wert(std::uint64_t n) {
    return static_cast<double>(n);
}

// A counter family with a single series and no labels.
void zaehler(Registry& r, const std::string& name, const std::string& hilfe, std::uint64_t n) {
    prometheus::BuildCounter().Name(name).Help(hilfe).Register(r).Add({}).Increment(als_wert(n));
}

// A gauge family with a single series and no labels.
void pegel(Registry& r, const std::string& name, const std::string& hilfe, std::uint64_t n) {
    prometheus::BuildGauge().Name(name).Help(hilfe).Register(r).Add({}).Set(als_wert(n));
}

// A counter family with one series for each value of a fixed label: the count of each value in
// `namen` (a table in_folge, so werte[k] belongs to its entry k) under that value's name, every
// one of them, zero or not, so that a graph never has gaps.
template <typename E, std::size_t N>
void zaehler_je(Registry& r, const std::string& name, const std::string& hilfe,
                const std::string& label, const std::array<std::uint64_t, N>& werte,
                const std::array<Benannt<E>, N>& namen) {
    auto& familie = prometheus::BuildCounter().Name(name).Help(hilfe).Register(r);
    for (std::size_t i = 0; i < N; ++i) {
        familie.Add({{label, std::string(namen[i].name)}}).Increment(als_wert(werte[i]));
    }
}

// A histogram over Verteilung's bounds. Verteilung keeps a count per bucket, not cumulative,
// which is what ObserveMultiple takes; the library sums them up and adds the count.
void histogramm(Registry& r, const std::string& name, const std::string& hilfe,
                const Verteilung& v) {
    static const prometheus::Histogram::BucketBoundaries grenzen(Verteilung::GRENZEN.begin(),
                                                                 Verteilung::GRENZEN.end());
    const std::vector<double> anzahl(v.anzahl.begin(), v.anzahl.end());
    prometheus::BuildHistogram()
        .Name(name)
        .Help(hilfe)
        .Register(r)
        .Add({}, grenzen)
        .ObserveMultiple(anzahl, v.summe);
}

// The version, the open connections and who is connected or watching.
void verbindungen(Registry& r, const MetrikenStand& stand) {
    const server::Messwerte& s = stand.server;
    const WebZahlen& w = stand.web;
    prometheus::BuildGauge()
        .Name("zwirbelbahn_build_info")
        .Help("The running version; always 1.")
        .Register(r)
        .Add({{"version", ZB_VERSION}})
        .Set(1);
    pegel(r, "zwirbelbahn_game_connections",
          "Game connections open, over the game port and the web side's WebSocket.",
          s.verbindungen_offen);
    zaehler(r, "zwirbelbahn_game_connections_accepted_total",
            "Game connections accepted (those refused at once not counted).",
            s.verbindungen_angenommen);
    zaehler(r, "zwirbelbahn_game_websockets_accepted_total",
            "Game connections accepted over the web side's WebSocket (browser players).",
            s.websocket_angenommen);
    pegel(r, "zwirbelbahn_http_connections", "HTTP connections open.", w.verbindungen_offen);
    zaehler(r, "zwirbelbahn_http_connections_accepted_total",
            "HTTP connections accepted (those refused at once not counted).", w.verbindungen_total);
    pegel(r, "zwirbelbahn_players_connected", "Humans with a live connection to a lobby or a game.",
          stand.spieler);
    auto& zuschauer = prometheus::BuildGauge()
                          .Name("zwirbelbahn_spectators")
                          .Help("Open live streams: stream=spiel of one game's board, "
                                "stream=liste of the list of games.")
                          .Register(r);
    zuschauer.Add({{"stream", "spiel"}}).Set(als_wert(w.zuschauer));
    zuschauer.Add({{"stream", "liste"}}).Set(als_wert(w.listen_leser));
    pegel(r, "zwirbelbahn_http_owed_bytes",
          "Bytes of answers and live updates owed to HTTP readers and not yet written; a text "
          "owed to several counts once.",
          w.ausgang_bytes);
    zaehler(r, "zwirbelbahn_live_events_total",
            "Live updates queued to readers of the live streams.", w.ereignisse_total);
}

// The games by state, and the requests and refusals on both ports by kind.
void partien_und_anfragen(Registry& r, const MetrikenStand& stand) {
    const server::Messwerte& s = stand.server;
    const WebZahlen& w = stand.web;
    auto& partien = prometheus::BuildGauge()
                        .Name("zwirbelbahn_games")
                        .Help("Games the server holds, by state: lobby, laeuft (running), wartet "
                              "(waiting for its humans to come back), beendet (finished).")
                        .Register(r);
    for (std::size_t i = 0; i < ZUSTAENDE.size(); ++i) {
        partien.Add({{"state", std::string(ZUSTAENDE[i])}}).Set(als_wert(stand.partien[i]));
    }
    zaehler_je(r, "zwirbelbahn_game_requests_total",
               "Requests on the game port, by type; ungueltig are payloads that are no request.",
               "type", s.anfragen, server::ANFRAGEART_NAMEN);
    zaehler_je(r, "zwirbelbahn_http_requests_total",
               "HTTP requests answered, by route; unbekannt are those answered 404.", "route",
               w.anfragen, ROUTEN_NAMEN);
    zaehler_je(r, "zwirbelbahn_game_refusals_total",
               "Game port connections refused or dropped, and chat lines not added, by reason.",
               "reason", s.abgewiesen, server::ABWEISUNGSGRUND_NAMEN);
    zaehler_je(r, "zwirbelbahn_http_refusals_total",
               "HTTP connections or requests refused, and live readers dropped, by reason.",
               "reason", w.abgewiesen, ABWEISUNG_NAMEN);
}

// The costly answers built and kept, the faults the web side went on after, the finished games
// pruned from the file (each prune is a new version of the rating answers), and the chat lines
// left out of the games' logs.
void vorrat_und_stoerungen(Registry& r, const MetrikenStand& stand) {
    const WebZahlen& w = stand.web;
    zaehler_je(r, "zwirbelbahn_http_answers_built_total",
               "Costly answers built anew, by route (the others came from the store).", "route",
               w.gebaut, ROUTEN_NAMEN);
    zaehler(r, "zwirbelbahn_http_answer_store_hits_total",
            "Costly answers sent from the store of answers built before.", w.vorrat_treffer);
    pegel(r, "zwirbelbahn_http_answer_store_bytes", "Bytes held by the store of built answers.",
          w.vorrat_bytes);
    zaehler(r, "zwirbelbahn_http_handler_failures_total",
            "Exceptions caught in the web side's handlers (a request answered 500, a connection "
            "dropped) and in passing on a change of a game (its live readers dropped).",
            w.stoerungen);
    zaehler(r, "zwirbelbahn_finished_games_removed_total",
            "Finished games taken off the state file once past their time.",
            stand.server.beendete_entfernt);
    zaehler(r, "zwirbelbahn_chat_lines_unlogged_total",
            "Chat lines the players saw that their game's log left out, past its cap.",
            stand.server.chat_ausgelassen);
}

// The state file's writes, and the three durations the server times.
void schreiben_und_zeiten(Registry& r, const server::Messwerte& s) {
    zaehler(r, "zwirbelbahn_state_writes_total",
            "Writes of the state file: a game written whole, or taken off it.", s.schreibvorgaenge);
    zaehler(r, "zwirbelbahn_state_write_failures_total",
            "Writes of the state file that failed (the game goes on in memory).", s.schreibfehler);
    histogramm(r, "zwirbelbahn_state_write_duration_seconds",
               "Time of one write of the state file, failed ones included.", s.schreibdauer);
    histogramm(r, "zwirbelbahn_event_loop_lag_seconds",
               "How late the event loop runs a timer due every 100 ms: how long a ready event "
               "waits behind the work before it.",
               s.verzug);
    histogramm(r, "zwirbelbahn_bot_decision_duration_seconds",
               "Time of one bot's choice of a move (rolls excluded), timed by the server around "
               "each choice.",
               s.bot_denkzeit);
}

} // namespace

std::string metriken_text(const MetrikenStand& stand) {
    Registry registry;
    verbindungen(registry, stand);
    partien_und_anfragen(registry, stand);
    vorrat_und_stoerungen(registry, stand);
    schreiben_und_zeiten(registry, stand.server);
    return prometheus::TextSerializer().Serialize(registry.Collect());
}

std::string metriken_text(const server::Server& server, const WebZahlen& web) {
    MetrikenStand stand{server.messwerte(), web};
    for (const auto& [nummer, p] : server.verwaltung().partien()) {
        const std::string_view zustand = zustand_von(p);
        for (std::size_t i = 0; i < ZUSTAENDE.size(); ++i) {
            if (ZUSTAENDE[i] == zustand) {
                ++stand.partien[i];
            }
        }
        for (const auto& platz : p.plaetze) {
            stand.spieler += platz.verbindung ? 1 : 0;
        }
    }
    return metriken_text(stand);
}

} // namespace zb::web
