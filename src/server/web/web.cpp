// SPDX-License-Identifier: MIT
#include "server/web/web.h"

#include <charconv>
#include <deque>
#include <iostream>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "server/dienst/netz.h"
#include "server/speicher/speicher.h"
#include "server/web/archiv.h"
#include "server/web/metriken.h"
#include "server/web/seiten.h"
#include "server/web/sicht.h"

namespace zb::web {

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;
using server::PartieNr;
using Uhr = std::chrono::steady_clock;
using Text = std::shared_ptr<const std::string>;

// Finished games on one page of /api/beendete, and the games a player's page lists.
constexpr std::size_t BEENDETE_JE_SEITE = 50;
constexpr std::size_t LETZTE_SPIELE = 20;
// A finished game stays on the list this long after the server let go of it, at most this many.
constexpr std::chrono::minutes BEENDET_SICHTBAR{10};
constexpr std::size_t MAX_BEENDETE = 20;
// The list's live stream sends at most this often, however many games change.
constexpr std::chrono::milliseconds LISTEN_TAKT{500};
// Live updates written in one turn of the loop; the rest wait for the next turn, so that a move
// watched by a thousand spectators never holds up a player's request for long. Each write costs
// some 10 µs of kernel time on loopback, and a request arriving meanwhile waits up to two turns:
// 16 keeps that well under a millisecond (64 cost players 1-2 ms at the 99th percentile).
constexpr std::size_t SENDUNGEN_JE_RUNDE = 16;

// No inline script, nothing from elsewhere: a name that slipped into the markup could run
// nothing.
constexpr const char* CSP = "default-src 'none'; script-src 'self'; style-src 'self'; "
                            "img-src 'self'; connect-src 'self'; base-uri 'none'; "
                            "form-action 'none'; frame-ancestors 'none'";

bool zahl(std::string_view s, PartieNr& n) {
    if (s.empty() || s.size() > 18 || s[0] == '0') {
        return false;
    }
    auto [ende, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    return ec == std::errc() && ende == s.data() + s.size() && n > 0;
}

// A game as the spectators last saw it: the event's id and data.
struct Stand {
    std::string id;
    Text daten;
    bool beendet = false;
};

struct Beendet {
    Uhr::time_point seit;
    Text eintrag; // for the list
};

class Sitzung;

} // namespace

struct Web::Impl : std::enable_shared_from_this<Web::Impl> {
    Impl(server::Server& s, WebEinstellungen e)
        : server(s), io(s.io()), einstellungen(std::move(e)), acceptor(io), listen_timer(io),
          puls_timer(io),
          lauf(std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                  std::chrono::system_clock::now().time_since_epoch())
                                  .count())) {}

    void annehmen();
    void nimm_an(tcp::socket socket);
    void ende(std::uint64_t id, const std::string& netz);
    void geaendert(const std::vector<PartieNr>& nummern);
    void veroeffentliche(PartieNr n, Stand stand);
    std::optional<Stand> stand_von(PartieNr n);
    void liste_senden();
    void plane_liste();
    void plane_puls();
    void sende(std::vector<std::uint64_t> an, Text daten);
    void sende_weiter();
    Text liste();
    void baue_wertungen();
    void trage_ein(PartieNr n);
    std::optional<std::string> protokoll(PartieNr n);
    Text rangliste_text();
    std::optional<std::string> spieler(const std::string& name);
    std::optional<std::string> beendete_seite(std::optional<std::int64_t> vor);
    void log(const std::string& text) const;
    void zaehle(Abweisung a) { ++zahlen.abgewiesen[static_cast<std::size_t>(a)]; }
    std::string naechste_id() { return lauf + "-" + std::to_string(++ereignis_nummer); }

    server::Server& server;
    net::io_context& io;
    WebEinstellungen einstellungen;
    tcp::acceptor acceptor;
    net::steady_timer listen_timer;
    net::steady_timer puls_timer;
    WebZahlen zahlen;
    bool gestoppt = false;
    std::uint64_t naechste_sitzung = 1;
    std::unordered_map<std::uint64_t, std::shared_ptr<Sitzung>> sitzungen;
    std::unordered_map<std::string, std::size_t> pro_netz;
    // Live readers: of each game, and of the list.
    std::unordered_map<PartieNr, std::unordered_set<std::uint64_t>> zuschauer;
    std::unordered_set<std::uint64_t> listen_leser;
    // What the readers of each watched game saw last.
    std::unordered_map<PartieNr, Stand> staende;
    // Finished games the server has let go of: their last state, newest last.
    std::map<PartieNr, Stand> beendet_stand;
    std::deque<std::pair<PartieNr, Beendet>> beendete;
    bool liste_geaendert = true;
    bool liste_geplant = false;
    Text letzte_liste;
    Text gesendete_liste; // the last list the live readers got
    // Event ids are this run's start time and a count, so that a reader coming back after a
    // restart of the server never takes an old id for a current one.
    std::string lauf;
    std::uint64_t ereignis_nummer = 0;
    // Updates still to write: to whom, what, and how far along.
    struct Sendung {
        std::vector<std::uint64_t> an;
        Text daten;
        std::size_t weiter = 0;
    };
    std::deque<Sendung> sendungen;
    bool sende_geplant = false;
    // The ratings: derived from the finished games on file at the start, then fed each game as
    // it finishes. Without a state file there is nothing to rate; when the file could not be
    // read whole, the rating routes answer 503 rather than show a list missing games.
    enum class Wertungen { OhneDatei, Bereit, Kaputt };
    Wertungen wertungen = Wertungen::OhneDatei;
    server::Rangliste rangliste;
    // The list as JSON and each name's rank, made on the first request after a change.
    Text rangliste_fertig;
    std::unordered_map<std::string, int> raenge;
};

namespace {

class Sitzung : public std::enable_shared_from_this<Sitzung> {
  public:
    Sitzung(Web::Impl& web, std::uint64_t id, tcp::socket socket, std::string netz)
        : web_(web), id_(id), stream_(std::move(socket)), netz_(std::move(netz)) {}

    void start() { lies(); }

    // Closes at once (the whole web side stops, or the reader is dropped).
    void schliesse() {
        if (!offen_) {
            return;
        }
        offen_ = false;
        boost::system::error_code ignoriert;
        stream_.socket().shutdown(tcp::socket::shutdown_both, ignoriert);
        stream_.close();
        web_.ende(id_, netz_);
    }

    // One live update; a reader that owes too much is dropped instead.
    void sende(const Text& daten) {
        if (!offen_ || !live_) {
            return;
        }
        if (geschuldet_ + daten->size() > web_.einstellungen.max_rueckstand) {
            web_.zaehle(Abweisung::Rueckstand);
            schliesse();
            return;
        }
        geschuldet_ += daten->size();
        ausgang_.push_back(daten);
        ++web_.zahlen.ereignisse_total;
        if (!schreibt_) {
            schreibe();
        }
    }

  private:
    void lies() {
        parser_.emplace();
        parser_->header_limit(static_cast<std::uint32_t>(web_.einstellungen.max_kopf));
        stream_.expires_after(web_.einstellungen.kopf_frist);
        auto self = shared_from_this();
        http::async_read_header(
            stream_, puffer_, *parser_,
            [self](const beast::error_code& ec, std::size_t) { self->gelesen(ec); });
    }

    void gelesen(const beast::error_code& ec) {
        if (!offen_) {
            return;
        }
        if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
            web_.zaehle(Abweisung::KopfZuGross);
            antworte_fehler(http::status::request_header_fields_too_large);
            return;
        }
        if (ec == beast::error::timeout) {
            if (parser_->got_some() || puffer_.size() > 0) {
                web_.zaehle(Abweisung::Zeitablauf);
            }
            schliesse();
            return;
        }
        if (ec == http::error::end_of_stream || ec == net::error::eof ||
            ec == net::error::connection_reset || ec == net::error::operation_aborted) {
            schliesse();
            return;
        }
        if (ec) {
            web_.zaehle(Abweisung::Fehlerhaft);
            antworte_fehler(http::status::bad_request);
            return;
        }
        const auto& anfrage = parser_->get();
        const auto methode = anfrage.method();
        if (methode != http::verb::get && methode != http::verb::head) {
            web_.zaehle(Abweisung::Methode);
            antworte_fehler(http::status::method_not_allowed);
            return;
        }
        if (parser_->chunked() || parser_->content_length().value_or(0) > 0) {
            web_.zaehle(Abweisung::MitKoerper);
            antworte_fehler(http::status::payload_too_large);
            return;
        }
        kopf_ = methode == http::verb::head;
        halten_ = anfrage.keep_alive();
        beantworte(anfrage);
    }

    void beantworte(const http::request<http::empty_body>& anfrage) {
        std::string_view ziel(anfrage.target().data(), anfrage.target().size());
        ziel = ziel.substr(0, ziel.find('?'));
        PartieNr n = 0;
        std::optional<Modus> modus;
        auto zaehle = [&](Route r) { ++web_.zahlen.anfragen[static_cast<std::size_t>(r)]; };
        if (ziel == "/") {
            zaehle(Route::Start);
            antworte(http::status::ok, "text/html; charset=utf-8", seite_start());
        } else if (ziel.starts_with("/spiel/") && zahl(ziel.substr(7), n) &&
                   (modus = spiel_modus(n))) {
            zaehle(Route::Spiel);
            antworte(http::status::ok, "text/html; charset=utf-8",
                     seite_spiel(n, *modus == Modus::Verlauf));
        } else if (auto d = datei(ziel)) {
            zaehle(Route::Datei);
            antworte(http::status::ok, d->typ, std::string(d->inhalt), "public, max-age=60");
        } else if (ziel == "/api/spiele") {
            zaehle(Route::ApiSpiele);
            antworte(http::status::ok, "application/json", *web_.liste());
        } else if (ziel.starts_with("/api/spiel/") && ziel.ends_with("/protokoll") &&
                   zahl(ziel.substr(11, ziel.size() - 11 - 10), n)) {
            auto text = web_.protokoll(n);
            zaehle(text ? Route::ApiProtokoll : Route::Unbekannt);
            if (text) {
                antworte(http::status::ok, "application/json", std::move(*text));
            } else {
                antworte_fehlt();
            }
        } else if (ziel == "/rangliste" || ziel == "/api/rangliste" ||
                   ziel.starts_with("/spieler/") || ziel.starts_with("/api/spieler/")) {
            wertung(ziel);
        } else if (ziel == "/api/beendete") {
            std::optional<std::int64_t> vor;
            std::string_view ganz(anfrage.target().data(), anfrage.target().size());
            if (auto q = ganz.find("?vor="); q != std::string_view::npos) {
                PartieNr ms = 0;
                if (zahl(ganz.substr(q + 5), ms)) {
                    vor = ms;
                }
            }
            auto text = web_.beendete_seite(vor);
            zaehle(text ? Route::ApiBeendete : Route::Unbekannt);
            if (text) {
                antworte(http::status::ok, "application/json", std::move(*text));
            } else {
                antworte_fehlt();
            }
        } else if (ziel.starts_with("/api/spiel/") && zahl(ziel.substr(11), n)) {
            auto stand = web_.stand_von(n);
            zaehle(stand ? Route::ApiSpiel : Route::Unbekannt);
            if (stand) {
                antworte(http::status::ok, "application/json", *stand->daten);
            } else {
                antworte_fehlt();
            }
        } else if (ziel == "/live/spiele") {
            zaehle(Route::LiveSpiele);
            beginne_live(0, anfrage);
        } else if (ziel.starts_with("/live/spiel/") && zahl(ziel.substr(12), n) &&
                   web_.stand_von(n)) {
            zaehle(Route::LiveSpiel);
            beginne_live(n, anfrage);
        } else if (ziel == "/metrics") {
            zaehle(Route::Metriken);
            antworte(http::status::ok, "text/plain; version=0.0.4; charset=utf-8",
                     metriken_text(web_.server, web_.zahlen));
        } else {
            zaehle(Route::Unbekannt);
            antworte_fehlt();
        }
    }

    static void sicherheit(http::fields& f) {
        f.set("Content-Security-Policy", CSP);
        f.set("X-Content-Type-Options", "nosniff");
        f.set("Referrer-Policy", "no-referrer");
        f.set("X-Frame-Options", "DENY");
    }

    void antworte(http::status status, std::string_view typ, std::string koerper,
                  std::string_view cache = "no-store") {
        auto antwort = std::make_shared<http::response<http::string_body>>(status, 11);
        antwort->set(http::field::server, "zwirbelbahn-server");
        antwort->set(http::field::content_type, typ);
        antwort->set(http::field::cache_control, cache);
        sicherheit(*antwort);
        if (status == http::status::method_not_allowed) {
            antwort->set(http::field::allow, "GET, HEAD");
        }
        antwort->keep_alive(halten_);
        antwort->content_length(koerper.size());
        if (!kopf_) {
            antwort->body() = std::move(koerper);
        }
        stream_.expires_after(web_.einstellungen.kopf_frist);
        auto self = shared_from_this();
        http::async_write(stream_, *antwort,
                          [self, antwort](const beast::error_code& ec, std::size_t) {
                              if (!self->offen_) {
                                  return;
                              }
                              if (ec || !self->halten_) {
                                  self->schliesse();
                                  return;
                              }
                              self->lies();
                          });
    }

    enum class Modus { Live, Verlauf };
    // How /spiel/N shows the game: live while the server holds it unfinished, else as a replay
    // (from memory, or from the file once the server let it go); nothing for a game unknown.
    std::optional<Modus> spiel_modus(PartieNr n) {
        if (auto stand = web_.stand_von(n)) {
            return stand->beendet ? Modus::Verlauf : Modus::Live;
        }
        std::string fehler;
        if (server::Speicher* s = web_.server.speicher(); s && s->beendete_partie(n, fehler)) {
            return Modus::Verlauf;
        }
        return std::nullopt;
    }

    // The rating routes: the list and a player, as pages and as JSON. Without a state file
    // there is nothing to rate (404 with a page saying so); a file that could not be read whole
    // gives 503.
    void wertung(std::string_view ziel) {
        auto zaehle = [&](Route r) { ++web_.zahlen.anfragen[static_cast<std::size_t>(r)]; };
        const bool api = ziel.starts_with("/api/");
        const bool liste = ziel == "/rangliste" || ziel == "/api/rangliste";
        if (web_.wertungen == Web::Impl::Wertungen::OhneDatei) {
            zaehle(Route::Unbekannt);
            antworte(http::status::not_found, "text/html; charset=utf-8", seite_ohne_archiv());
            return;
        }
        if (web_.wertungen == Web::Impl::Wertungen::Kaputt) {
            zaehle(liste ? (api ? Route::ApiRangliste : Route::Rangliste)
                         : (api ? Route::ApiSpieler : Route::Spieler));
            antworte(http::status::service_unavailable, "text/plain; charset=utf-8",
                     "503 Die Rangliste ist nicht verfügbar: das Archiv war nicht lesbar.\n");
            return;
        }
        if (liste) {
            zaehle(api ? Route::ApiRangliste : Route::Rangliste);
            if (api) {
                antworte(http::status::ok, "application/json", *web_.rangliste_text());
            } else {
                antworte(http::status::ok, "text/html; charset=utf-8", seite_rangliste());
            }
            return;
        }
        auto name = name_aus_pfad(ziel.substr(api ? 13 : 9));
        if (!name || !web_.rangliste.spieler.contains(*name)) {
            zaehle(Route::Unbekannt);
            antworte_fehlt();
            return;
        }
        zaehle(api ? Route::ApiSpieler : Route::Spieler);
        if (api) {
            antworte(http::status::ok, "application/json", *web_.spieler(*name));
        } else {
            antworte(http::status::ok, "text/html; charset=utf-8", seite_spieler());
        }
    }

    // A refused request ends its connection: what follows its head cannot be trusted.
    void antworte_fehler(http::status status) {
        halten_ = false;
        kopf_ = false;
        antworte(status, "text/plain; charset=utf-8",
                 std::to_string(static_cast<unsigned>(status)) + " " +
                     std::string(http::obsolete_reason(status)) + "\n");
    }

    void antworte_fehlt() {
        antworte(http::status::not_found, "text/html; charset=utf-8", seite_fehlt());
    }

    // A live stream of one game (nummer > 0) or of the list (0): the head, then an update at
    // once unless the reader's Last-Event-ID says it has seen the latest, then every change.
    void beginne_live(PartieNr nummer, const http::request<http::empty_body>& anfrage) {
        std::string kopf = "HTTP/1.1 200 OK\r\n"
                           "Server: zwirbelbahn-server\r\n"
                           "Content-Type: text/event-stream; charset=utf-8\r\n"
                           "Cache-Control: no-store\r\n"
                           "Content-Security-Policy: " +
                           std::string(CSP) +
                           "\r\n"
                           "X-Content-Type-Options: nosniff\r\n"
                           "Connection: keep-alive\r\n\r\n";
        if (kopf_) {
            halten_ = false;
            auto text = std::make_shared<const std::string>(std::move(kopf));
            auto self = shared_from_this();
            stream_.expires_after(web_.einstellungen.kopf_frist);
            net::async_write(
                stream_, net::buffer(*text),
                [self, text](const beast::error_code&, std::size_t) { self->schliesse(); });
            return;
        }
        // The reader's reconnect delay: soon, since a watcher wants the board back quickly.
        kopf += "retry: 1000\n\n";
        live_ = true;
        nummer_ = nummer;
        stream_.expires_never();
        // A live reader is sent little at a time: the game port's small buffer is enough, and a
        // thousand readers that stop reading tie up little kernel memory.
        if (web_.server.einstellungen().sende_puffer > 0) {
            beast::error_code ignoriert;
            stream_.socket().set_option(
                net::socket_base::send_buffer_size(web_.server.einstellungen().sende_puffer),
                ignoriert);
        }
        sende(std::make_shared<const std::string>(std::move(kopf)));
        if (nummer == 0) {
            web_.listen_leser.insert(id_);
            ++web_.zahlen.listen_leser;
            sende(ereignis("", *web_.liste()));
        } else {
            // Filed first, so that the state sent now is the one the next change compares with.
            web_.zuschauer[nummer].insert(id_);
            ++web_.zahlen.zuschauer;
            auto stand = web_.stand_von(nummer);
            std::string_view gesehen;
            if (auto it = anfrage.find("Last-Event-ID"); it != anfrage.end()) {
                gesehen = std::string_view(it->value().data(), it->value().size());
            }
            if (stand && gesehen != stand->id) {
                sende(ereignis(stand->id, *stand->daten));
            }
        }
        // The reader sends nothing more; reading shows when it has gone.
        warte_auf_ende();
    }

    void warte_auf_ende() {
        auto self = shared_from_this();
        stream_.socket().async_read_some(net::buffer(muell_),
                                         [self](const beast::error_code& ec, std::size_t) {
                                             if (!self->offen_) {
                                                 return;
                                             }
                                             if (ec) {
                                                 self->schliesse();
                                                 return;
                                             }
                                             self->warte_auf_ende();
                                         });
    }

    void schreibe() {
        schreibt_ = true;
        auto self = shared_from_this();
        net::async_write(stream_.socket(), net::buffer(*ausgang_.front()),
                         [self](const beast::error_code& ec, std::size_t) {
                             self->schreibt_ = false;
                             if (!self->offen_) {
                                 return;
                             }
                             if (ec) {
                                 self->schliesse();
                                 return;
                             }
                             self->geschuldet_ -= self->ausgang_.front()->size();
                             self->ausgang_.pop_front();
                             if (!self->ausgang_.empty()) {
                                 self->schreibe();
                             }
                         });
    }

  public:
    static Text ereignis(const std::string& id, const std::string& daten) {
        std::string e;
        e.reserve(daten.size() + id.size() + 16);
        if (!id.empty()) {
            e += "id: ";
            e += id;
            e += '\n';
        }
        e += "data: ";
        e += daten; // one line: JSON as dumped holds no newline
        e += "\n\n";
        return std::make_shared<const std::string>(std::move(e));
    }

    PartieNr nummer() const { return nummer_; }
    bool live() const { return live_; }

  private:
    Web::Impl& web_;
    std::uint64_t id_;
    beast::tcp_stream stream_;
    std::string netz_;
    beast::flat_buffer puffer_{16 * 1024};
    std::optional<http::request_parser<http::empty_body>> parser_;
    bool offen_ = true;
    bool kopf_ = false;
    bool halten_ = false;
    bool live_ = false;
    PartieNr nummer_ = 0;
    std::deque<Text> ausgang_;
    std::size_t geschuldet_ = 0;
    bool schreibt_ = false;
    std::array<char, 512> muell_{};
};

} // namespace

void Web::Impl::annehmen() {
    auto self = shared_from_this();
    acceptor.async_accept([self](const boost::system::error_code& ec, tcp::socket socket) {
        if (self->gestoppt) {
            return;
        }
        if (!ec) {
            self->nimm_an(std::move(socket));
        }
        self->annehmen();
    });
}

void Web::Impl::nimm_an(tcp::socket socket) {
    std::string netz =
        server::netz_von(server::adresse_von(socket), server.einstellungen().vorgaben.ipv6_praefix);
    boost::system::error_code ignoriert;
    if (sitzungen.size() >= einstellungen.max_klienten) {
        zaehle(Abweisung::ServerVoll);
        socket.close(ignoriert);
        return;
    }
    std::size_t& von_hier = pro_netz[netz];
    if (von_hier >= einstellungen.max_pro_netz) {
        zaehle(Abweisung::NetzVoll);
        socket.close(ignoriert);
        return;
    }
    ++von_hier;
    socket.set_option(tcp::no_delay(true), ignoriert);
    if (einstellungen.sende_puffer > 0) {
        socket.set_option(net::socket_base::send_buffer_size(einstellungen.sende_puffer),
                          ignoriert);
    }
    std::uint64_t id = naechste_sitzung++;
    auto s = std::make_shared<Sitzung>(*this, id, std::move(socket), std::move(netz));
    sitzungen.emplace(id, s);
    ++zahlen.verbindungen_total;
    zahlen.verbindungen_offen = sitzungen.size();
    s->start();
}

void Web::Impl::ende(std::uint64_t id, const std::string& netz) {
    auto it = sitzungen.find(id);
    if (it == sitzungen.end()) {
        return;
    }
    if (it->second->live()) {
        PartieNr n = it->second->nummer();
        if (n == 0) {
            listen_leser.erase(id);
            --zahlen.listen_leser;
        } else {
            auto z = zuschauer.find(n);
            if (z != zuschauer.end()) {
                z->second.erase(id);
                if (z->second.empty()) {
                    zuschauer.erase(z);
                    staende.erase(n);
                }
            }
            --zahlen.zuschauer;
        }
    }
    sitzungen.erase(it);
    zahlen.verbindungen_offen = sitzungen.size();
    auto p = pro_netz.find(netz);
    if (p != pro_netz.end() && --p->second == 0) {
        pro_netz.erase(p);
    }
}

// What a game looks like now: from the server while it holds the game, else the last state of a
// finished game it has let go of; nothing for a game unknown or given up.
std::optional<Stand> Web::Impl::stand_von(PartieNr n) {
    if (const server::Partie* p = server.verwaltung().partie(n)) {
        auto daten = std::make_shared<const std::string>(spiel_json(*p, server.jetzt()));
        auto it = staende.find(n);
        if (it != staende.end() && *it->second.daten == *daten) {
            return it->second;
        }
        Stand s{naechste_id(), std::move(daten), p->spiel.beendet};
        if (zuschauer.contains(n)) {
            staende[n] = s;
        }
        return s;
    }
    auto it = beendet_stand.find(n);
    if (it != beendet_stand.end()) {
        return it->second;
    }
    return std::nullopt;
}

// Every change: the list is due for its next round, and each watched game's readers get the new
// state (unless only what they do not see, the chat, changed). A finished game's last state is
// kept for a while after the server lets it go.
void Web::Impl::geaendert(const std::vector<PartieNr>& nummern) {
    if (gestoppt) {
        return;
    }
    liste_geaendert = true;
    plane_liste();
    const std::int64_t jetzt = server.jetzt();
    for (PartieNr n : nummern) {
        const server::Partie* p = server.verwaltung().partie(n);
        if (!p || p->spiel.beendet) {
            trage_ein(n);
        }
        if (p && p->spiel.beendet && !beendet_stand.contains(n)) {
            Stand s{naechste_id(), std::make_shared<const std::string>(spiel_json(*p, jetzt)),
                    true};
            beendet_stand[n] = s;
            beendete.push_back(
                {n, {Uhr::now(), std::make_shared<const std::string>(eintrag_json(*p, jetzt))}});
            while (beendete.size() > MAX_BEENDETE) {
                beendet_stand.erase(beendete.front().first);
                beendete.pop_front();
            }
        }
        auto z = zuschauer.find(n);
        if (z == zuschauer.end()) {
            continue;
        }
        std::string alte_id;
        if (auto alt = staende.find(n); alt != staende.end()) {
            alte_id = alt->second.id;
        }
        std::optional<Stand> neu = stand_von(n);
        if (!neu) {
            // Given up: its readers learn it once, and the stream ends with them.
            auto daten = std::make_shared<const std::string>("{\"nummer\":" + std::to_string(n) +
                                                             ",\"zustand\":\"entfernt\"}");
            neu = Stand{naechste_id(), daten, false};
        }
        if (neu->id == alte_id) {
            continue; // nothing they see has changed (the chat, say)
        }
        staende[n] = *neu;
        sende(std::vector<std::uint64_t>(z->second.begin(), z->second.end()),
              Sitzung::ereignis(neu->id, *neu->daten));
    }
}

Text Web::Impl::liste() {
    if (!liste_geaendert && letzte_liste) {
        return letzte_liste;
    }
    const auto jetzt_uhr = Uhr::now();
    while (!beendete.empty() && jetzt_uhr - beendete.front().second.seit > BEENDET_SICHTBAR) {
        beendet_stand.erase(beendete.front().first);
        beendete.pop_front();
    }
    std::vector<std::string> weg;
    const auto& partien = server.verwaltung().partien();
    for (auto it = beendete.rbegin(); it != beendete.rend(); ++it) {
        if (!partien.contains(it->first)) {
            weg.push_back(*it->second.eintrag);
        }
    }
    letzte_liste = std::make_shared<const std::string>(spiele_json(partien, weg, server.jetzt()));
    liste_geaendert = false;
    return letzte_liste;
}

void Web::Impl::log(const std::string& text) const {
    const std::string zeile = server::log_zeile(0, text);
    if (server.einstellungen().log_ausgabe) {
        server.einstellungen().log_ausgabe(zeile);
    } else {
        std::cerr << zeile << '\n' << std::flush;
    }
}

// Every finished game on file, in the order they finished: the same games in the same order
// give the same ratings, so the list survives a restart without being kept anywhere.
void Web::Impl::baue_wertungen() {
    server::Speicher* speicher = server.speicher();
    if (!speicher) {
        wertungen = Wertungen::OhneDatei;
        return;
    }
    const auto anfang = Uhr::now();
    std::size_t spiele = 0;
    std::string fehler;
    const bool ok = speicher->alle_ausgaenge(
        [&](const server::Ausgang& a) {
            ++spiele;
            rangliste.trage_ein(a);
        },
        fehler);
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(Uhr::now() - anfang).count();
    if (!ok) {
        wertungen = Wertungen::Kaputt;
        log("cannot rate the finished games of " + speicher->pfad() + " (stopped after " +
            std::to_string(spiele) + " games, " + std::to_string(ms) + " ms): " + fehler +
            "; the rating pages answer 503");
        return;
    }
    wertungen = Wertungen::Bereit;
    log("ratings from " + std::to_string(spiele) + " finished games in " + std::to_string(ms) +
        " ms");
}

// A game that finished (or went): once it is on file as finished, its placings enter the
// ratings. The list takes each game once, so a later change of the same game adds nothing.
void Web::Impl::trage_ein(PartieNr n) {
    server::Speicher* speicher = server.speicher();
    if (wertungen != Wertungen::Bereit || !speicher || rangliste.gezaehlt.contains(n)) {
        return;
    }
    std::string fehler;
    auto b = speicher->beendete_partie(n, fehler);
    if (!b) {
        if (!fehler.empty()) {
            log("cannot read finished game " + std::to_string(n) + " for the ratings: " + fehler);
        }
        return;
    }
    if (rangliste.trage_ein(b->ausgang())) {
        rangliste_fertig.reset();
    }
}

Text Web::Impl::rangliste_text() {
    if (!rangliste_fertig) {
        rangliste_fertig = std::make_shared<const std::string>(rangliste_json(rangliste));
        raenge.clear();
        int rang = 0;
        for (const auto* e : rangliste.rangfolge()) {
            raenge.emplace(e->first, ++rang);
        }
    }
    return rangliste_fertig;
}

// One player's page data: their history from the list, and their last games read from the
// file by number (a bot level plays under no typed name, so its games are found this way too).
std::optional<std::string> Web::Impl::spieler(const std::string& name) {
    auto it = rangliste.spieler.find(name);
    if (it == rangliste.spieler.end()) {
        return std::nullopt;
    }
    rangliste_text();
    const auto& verlauf = it->second.verlauf;
    std::vector<server::BeendetePartie> letzte;
    if (server::Speicher* speicher = server.speicher()) {
        for (auto p = verlauf.rbegin(); p != verlauf.rend() && letzte.size() < LETZTE_SPIELE; ++p) {
            std::string fehler;
            if (auto b = speicher->beendete_partie(p->nummer, fehler)) {
                letzte.push_back(std::move(*b));
            } else if (!fehler.empty()) {
                log("cannot read finished game " + std::to_string(p->nummer) + ": " + fehler);
                break;
            }
        }
    }
    return spieler_json(name, raenge[name], it->second, letzte);
}

std::optional<std::string> Web::Impl::beendete_seite(std::optional<std::int64_t> vor) {
    server::Speicher* speicher = server.speicher();
    if (!speicher) {
        return std::nullopt;
    }
    std::string fehler;
    auto spiele = speicher->beendete(BEENDETE_JE_SEITE + 1, vor, fehler);
    if (!spiele) {
        log("cannot read the finished games: " + fehler);
        return std::nullopt;
    }
    const bool mehr = spiele->size() > BEENDETE_JE_SEITE;
    spiele->resize(std::min(spiele->size(), BEENDETE_JE_SEITE));
    return beendete_json(*spiele, mehr);
}

// A game's log with its boards: a game the server holds from memory (running ones show their
// past), one it has let go of from the file. Nothing for a game unknown here.
std::optional<std::string> Web::Impl::protokoll(PartieNr n) {
    server::Speicher* speicher = server.speicher();
    Verlauf v;
    v.nummer = n;
    std::optional<server::Analyse> analyse;
    std::string fehler;
    auto analyse_holen = [&] {
        if (!speicher) {
            return;
        }
        analyse = speicher->analyse(n, fehler);
        if (analyse) {
            v.analyse_stand = "fertig";
            v.analyse = &*analyse;
        } else if (fehler.empty()) {
            v.analyse_stand = "folgt";
        } else {
            log("cannot read the analysis of game " + std::to_string(n) + ": " + fehler);
        }
    };
    if (const server::Partie* p = server.verwaltung().partie(n)) {
        v.zustand = zustand_von(*p);
        for (int f = 0; f < ANZAHL_FARBEN; ++f) {
            const server::Platz& pl = p->plaetze[static_cast<std::size_t>(f)];
            v.plaetze[static_cast<std::size_t>(f)] = {pl.name, !pl.ist_bot() || pl.verlassen ||
                                                                   !pl.adresse.empty()};
        }
        v.protokoll = &p->protokoll;
        if (p->spiel.beendet) {
            v.endstand = &p->spiel;
            analyse_holen();
        }
        return protokoll_json(v);
    }
    if (!speicher) {
        return std::nullopt;
    }
    auto b = speicher->beendete_partie(n, fehler);
    if (!b) {
        if (!fehler.empty()) {
            log("cannot read finished game " + std::to_string(n) + ": " + fehler);
        }
        return std::nullopt;
    }
    auto log_auf_datei = speicher->protokoll(n, fehler);
    if (!log_auf_datei) {
        log("cannot read the log of game " + std::to_string(n) + ": " + fehler);
        return std::nullopt;
    }
    v.zustand = "beendet";
    v.plaetze = b->plaetze;
    v.protokoll = &*log_auf_datei;
    v.endstand = &b->endstand;
    analyse_holen();
    return protokoll_json(v);
}

void Web::Impl::plane_liste() {
    if (liste_geplant || listen_leser.empty() || gestoppt) {
        return;
    }
    liste_geplant = true;
    listen_timer.expires_after(LISTEN_TAKT);
    auto self = shared_from_this();
    listen_timer.async_wait([self](const boost::system::error_code& ec) {
        self->liste_geplant = false;
        if (ec || self->gestoppt || self->listen_leser.empty()) {
            return;
        }
        self->liste_senden();
    });
}

void Web::Impl::liste_senden() {
    // Lists carry the time each game has run, so they are never alike: sent only on a change.
    // Compared with the list sent last, not with liste_geaendert: a request for /api/spiele in
    // between has built the new list already and cleared that flag.
    Text aktuell = liste();
    if (aktuell == gesendete_liste) {
        return;
    }
    gesendete_liste = aktuell;
    Text daten = Sitzung::ereignis("", *aktuell);
    sende(std::vector<std::uint64_t>(listen_leser.begin(), listen_leser.end()), daten);
}

// A comment on every live stream now and then: a reader that has gone shows by a failed write.
void Web::Impl::plane_puls() {
    puls_timer.expires_after(einstellungen.puls);
    auto self = shared_from_this();
    puls_timer.async_wait([self](const boost::system::error_code& ec) {
        if (ec || self->gestoppt) {
            return;
        }
        std::vector<std::uint64_t> alle;
        for (const auto& [id, s] : self->sitzungen) {
            if (s->live()) {
                alle.push_back(id);
            }
        }
        if (!alle.empty()) {
            self->sende(std::move(alle), std::make_shared<const std::string>(":\n\n"));
        }
        self->plane_puls();
    });
}

void Web::Impl::sende(std::vector<std::uint64_t> an, Text daten) {
    sendungen.push_back({std::move(an), std::move(daten), 0});
    sende_weiter();
}

// Writes the queued updates, SENDUNGEN_JE_RUNDE readers per turn of the loop.
void Web::Impl::sende_weiter() {
    std::size_t n = 0;
    while (!sendungen.empty() && n < SENDUNGEN_JE_RUNDE) {
        Sendung& s = sendungen.front();
        while (s.weiter < s.an.size() && n < SENDUNGEN_JE_RUNDE) {
            auto it = sitzungen.find(s.an[s.weiter++]);
            ++n;
            if (it != sitzungen.end()) {
                auto sitzung = it->second; // sende may end it
                sitzung->sende(s.daten);
            }
        }
        if (s.weiter == s.an.size()) {
            sendungen.pop_front();
        }
    }
    if (!sendungen.empty() && !sende_geplant) {
        sende_geplant = true;
        auto self = shared_from_this();
        net::post(io, [self] {
            self->sende_geplant = false;
            if (!self->gestoppt) {
                self->sende_weiter();
            }
        });
    }
}

Web::Web(server::Server& server, WebEinstellungen einstellungen)
    : impl_(std::make_shared<Impl>(server, std::move(einstellungen))) {}

Web::~Web() {
    stoppe();
}

bool Web::starte(std::string& fehler) {
    boost::system::error_code ec;
    auto adresse = net::ip::make_address(impl_->einstellungen.adresse, ec);
    if (ec) {
        fehler = "bad HTTP address " + impl_->einstellungen.adresse;
        return false;
    }
    tcp::endpoint ep(adresse, impl_->einstellungen.port);
    auto& a = impl_->acceptor;
    a.open(ep.protocol(), ec);
    if (!ec) {
        a.set_option(tcp::acceptor::reuse_address(true), ec);
        a.bind(ep, ec);
    }
    if (!ec) {
        a.listen(net::socket_base::max_listen_connections, ec);
    }
    if (ec) {
        fehler = "cannot listen for HTTP on " + impl_->einstellungen.adresse + " port " +
                 std::to_string(impl_->einstellungen.port) + ": " + ec.message();
        boost::system::error_code ignoriert;
        a.close(ignoriert);
        return false;
    }
    impl_->baue_wertungen();
    std::weak_ptr<Impl> schwach = impl_;
    impl_->server.bei_aenderung([schwach](const std::vector<PartieNr>& nummern) {
        if (auto impl = schwach.lock()) {
            impl->geaendert(nummern);
        }
    });
    impl_->annehmen();
    impl_->plane_puls();
    return true;
}

std::uint16_t Web::port() const {
    boost::system::error_code ec;
    auto ep = impl_->acceptor.local_endpoint(ec);
    return ec ? 0 : ep.port();
}

void Web::stoppe() {
    if (impl_->gestoppt) {
        return;
    }
    impl_->gestoppt = true;
    impl_->server.bei_aenderung({});
    boost::system::error_code ignoriert;
    impl_->acceptor.close(ignoriert);
    impl_->listen_timer.cancel();
    impl_->puls_timer.cancel();
    auto sitzungen = impl_->sitzungen; // schliesse() takes each out of the map
    for (auto& [id, s] : sitzungen) {
        s->schliesse();
    }
    impl_->sendungen.clear();
}

const WebZahlen& Web::zahlen() const {
    return impl_->zahlen;
}

std::string_view route_name(Route r) {
    static constexpr std::array<std::string_view, static_cast<std::size_t>(Route::Anzahl)> namen = {
        "start",         "spiel",       "datei",        "api_spiele", "api_spiel",
        "live_spiele",   "live_spiel",  "rangliste",    "spieler",    "api_protokoll",
        "api_rangliste", "api_spieler", "api_beendete", "metrics",    "unbekannt"};
    return namen[static_cast<std::size_t>(r)];
}

std::string_view abweisung_name(Abweisung a) {
    static constexpr std::array<std::string_view, static_cast<std::size_t>(Abweisung::Anzahl)>
        namen = {"server_voll", "netz_voll",  "kopf_zu_gross", "methode",
                 "mit_koerper", "fehlerhaft", "zeitablauf",    "rueckstand"};
    return namen[static_cast<std::size_t>(a)];
}

} // namespace zb::web
