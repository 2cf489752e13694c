// SPDX-License-Identifier: MIT
#include "server/web/metriken.h"

#include <charconv>
#include <initializer_list>
#include <utility>

#include "server/web/sicht.h"

namespace zb::web {

namespace {

using Label = std::pair<std::string_view, std::string_view>;

// Writes the exposition family by family; the text grows in one string.
class Exposition {
  public:
    Exposition() { text_.reserve(16 * 1024); }

    void familie(std::string_view name, std::string_view typ, std::string_view hilfe) {
        text_ += "# HELP ";
        text_ += name;
        text_ += ' ';
        // In HELP only backslash and newline are special.
        for (char c : hilfe) {
            if (c == '\\') {
                text_ += "\\\\";
            } else if (c == '\n') {
                text_ += "\\n";
            } else {
                text_ += c;
            }
        }
        text_ += "\n# TYPE ";
        text_ += name;
        text_ += ' ';
        text_ += typ;
        text_ += '\n';
    }

    void probe(std::string_view name, std::initializer_list<Label> labels, std::uint64_t wert) {
        kopf(name, labels);
        text_ += std::to_string(wert);
        text_ += '\n';
    }

    void probe(std::string_view name, std::initializer_list<Label> labels, double wert) {
        kopf(name, labels);
        zahl(wert);
        text_ += '\n';
    }

    // One family with a single value and no labels.
    void einzeln(std::string_view name, std::string_view typ, std::string_view hilfe,
                 std::uint64_t wert) {
        familie(name, typ, hilfe);
        probe(name, {}, wert);
    }

    // A histogram: the buckets cumulative, as the format wants them, then sum and count.
    void histogramm(std::string_view name, std::string_view hilfe, const server::Verteilung& v) {
        familie(name, "histogram", hilfe);
        const std::string eimer = std::string(name) + "_bucket";
        std::uint64_t bisher = 0;
        char grenze[32];
        for (std::size_t i = 0; i < server::Verteilung::GRENZEN.size(); ++i) {
            bisher += v.anzahl[i];
            // Written out, not as 1e-05: easier to read, and the same in every scrape.
            auto [ende, ec] =
                std::to_chars(grenze, grenze + sizeof grenze, server::Verteilung::GRENZEN[i],
                              std::chars_format::fixed);
            probe(eimer,
                  {{"le", std::string_view(grenze, static_cast<std::size_t>(ende - grenze))}},
                  bisher);
        }
        bisher += v.anzahl.back();
        probe(eimer, {{"le", "+Inf"}}, bisher);
        probe(std::string(name) + "_sum", {}, v.summe);
        probe(std::string(name) + "_count", {}, bisher);
    }

    std::string nimm() { return std::move(text_); }

  private:
    void kopf(std::string_view name, std::initializer_list<Label> labels) {
        text_ += name;
        if (labels.size() > 0) {
            text_ += '{';
            bool erstes = true;
            for (const auto& [k, w] : labels) {
                if (!erstes) {
                    text_ += ',';
                }
                erstes = false;
                text_ += k;
                text_ += "=\"";
                text_ += label_wert(w);
                text_ += '"';
            }
            text_ += '}';
        }
        text_ += ' ';
    }

    void zahl(double wert) {
        char puffer[32];
        auto [ende, ec] = std::to_chars(puffer, puffer + sizeof puffer, wert);
        text_.append(puffer, ende);
    }

    std::string text_;
};

} // namespace

std::string label_wert(std::string_view wert) {
    std::string aus;
    aus.reserve(wert.size());
    for (char c : wert) {
        if (c == '\\') {
            aus += "\\\\";
        } else if (c == '"') {
            aus += "\\\"";
        } else if (c == '\n') {
            aus += "\\n";
        } else {
            aus += c;
        }
    }
    return aus;
}

std::string metriken_text(const MetrikenStand& stand) {
    using server::Abweisungsgrund;
    using server::Anfrageart;
    const server::Messwerte& s = stand.server;
    const WebZahlen& w = stand.web;
    Exposition e;

    e.familie("zwirbelbahn_build_info", "gauge", "The running version; always 1.");
    e.probe("zwirbelbahn_build_info", {{"version", ZB_VERSION}}, std::uint64_t{1});

    e.einzeln("zwirbelbahn_game_connections", "gauge", "Game port connections open.",
              s.verbindungen_offen);
    e.einzeln("zwirbelbahn_game_connections_accepted_total", "counter",
              "Game port connections accepted (those refused at once not counted).",
              s.verbindungen_angenommen);
    e.einzeln("zwirbelbahn_http_connections", "gauge", "HTTP connections open.",
              w.verbindungen_offen);
    e.einzeln("zwirbelbahn_http_connections_accepted_total", "counter",
              "HTTP connections accepted (those refused at once not counted).",
              w.verbindungen_total);

    e.einzeln("zwirbelbahn_players_connected", "gauge",
              "Humans with a live connection to a lobby or a game.", stand.spieler);
    e.familie("zwirbelbahn_spectators", "gauge",
              "Open live streams: stream=spiel of one game's board, stream=liste of the list of "
              "games.");
    e.probe("zwirbelbahn_spectators", {{"stream", "spiel"}}, w.zuschauer);
    e.probe("zwirbelbahn_spectators", {{"stream", "liste"}}, w.listen_leser);
    e.einzeln("zwirbelbahn_live_events_total", "counter",
              "Live updates queued to readers of the live streams.", w.ereignisse_total);

    e.familie("zwirbelbahn_games", "gauge",
              "Games the server holds, by state: lobby, laeuft (running), wartet (waiting for "
              "its humans to come back), beendet (finished).");
    for (std::size_t i = 0; i < ZUSTAENDE.size(); ++i) {
        e.probe("zwirbelbahn_games", {{"state", ZUSTAENDE[i]}}, stand.partien[i]);
    }

    e.familie("zwirbelbahn_game_requests_total", "counter",
              "Requests on the game port, by type; ungueltig are payloads that are no request.");
    for (std::size_t i = 0; i < server::ANFRAGEARTEN; ++i) {
        e.probe("zwirbelbahn_game_requests_total",
                {{"type", server::anfrageart_name(static_cast<Anfrageart>(i))}}, s.anfragen[i]);
    }
    e.familie("zwirbelbahn_http_requests_total", "counter",
              "HTTP requests answered, by route; unbekannt are those answered 404.");
    for (std::size_t i = 0; i < static_cast<std::size_t>(Route::Anzahl); ++i) {
        e.probe("zwirbelbahn_http_requests_total", {{"route", route_name(static_cast<Route>(i))}},
                w.anfragen[i]);
    }

    e.familie("zwirbelbahn_game_refusals_total", "counter",
              "Game port connections refused or dropped, and chat lines not added, by reason.");
    for (std::size_t i = 0; i < server::ABWEISUNGSGRUENDE; ++i) {
        e.probe("zwirbelbahn_game_refusals_total",
                {{"reason", server::abweisungsgrund_name(static_cast<Abweisungsgrund>(i))}},
                s.abgewiesen[i]);
    }
    e.familie("zwirbelbahn_http_refusals_total", "counter",
              "HTTP connections or requests refused, and live readers dropped, by reason.");
    for (std::size_t i = 0; i < static_cast<std::size_t>(Abweisung::Anzahl); ++i) {
        e.probe("zwirbelbahn_http_refusals_total",
                {{"reason", abweisung_name(static_cast<Abweisung>(i))}}, w.abgewiesen[i]);
    }

    e.einzeln("zwirbelbahn_state_writes_total", "counter",
              "Writes of the state file: a game written whole, or taken off it.",
              s.schreibvorgaenge);
    e.einzeln("zwirbelbahn_state_write_failures_total", "counter",
              "Writes of the state file that failed (the game goes on in memory).",
              s.schreibfehler);
    e.histogramm("zwirbelbahn_state_write_duration_seconds",
                 "Time of one write of the state file, failed ones included.", s.schreibdauer);
    e.histogramm("zwirbelbahn_event_loop_lag_seconds",
                 "How late the event loop runs a timer due every 100 ms: how long a ready event "
                 "waits behind the work before it.",
                 s.verzug);
    e.histogramm("zwirbelbahn_bot_decision_duration_seconds",
                 "Time of one bot's choice of a move (rolls excluded), timed by the server around "
                 "each choice.",
                 s.bot_denkzeit);
    return e.nimm();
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
