// SPDX-License-Identifier: MIT
// The server's web side: live boards for spectators, the games as JSON, the page to play from
// and the operator's metrics, over HTTP on the game server's own event loop. A player's
// WebSocket is handed to the game side, which plays it as any game connection; everything else
// here only reads: a spectator or a scrape never changes a game, and no game waits for one.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server/dienst/server.h"
#include "shared/namen.h"

namespace zb::web {

struct WebEinstellungen {
    std::string adresse = "127.0.0.1"; // an IPv4 or IPv6 address
    std::uint16_t port = 5580;         // 0 picks a free port, see Web::port()
    std::size_t max_klienten = 1024;   // open HTTP connections in all
    std::size_t max_pro_netz = 64;     // open HTTP connections of one network (see adressnetz.h)
    // A request head must be whole within this time of its first byte (and an idle kept-alive
    // connection goes after it).
    std::chrono::milliseconds kopf_frist{10000};
    std::size_t max_kopf = 8 * 1024; // bytes of a request head; beyond, 431
    // Live updates owed to one reader and not yet taken; beyond, it is dropped.
    std::size_t max_rueckstand = 256 * 1024;
    // Answers and live updates owed to all readers and not yet written, a text that several of
    // them owe counted once; beyond, the connection owing most is dropped (see schuldbuch.h).
    // Apart from the game port's budget, so that spectators never cost a player their
    // connection, and the server's worst case is the sum of the two.
    std::size_t max_ausgang_gesamt = 32 * 1024 * 1024;
    // The same for the readers of one network, so that one network cannot use up the total.
    std::size_t max_ausgang_pro_netz = 8 * 1024 * 1024;
    // Live streams open at once, in all and from one network; one more is answered 503 or 429.
    // A stream holds its connection for as long as the page is open: the total stays well under
    // max_klienten, so that pages and JSON always find a connection.
    std::size_t max_live = 512;
    std::size_t max_live_pro_netz = 16;
    // The kernel's send buffer of a connection while it is sent pages and JSON (SO_SNDBUF; 0
    // keeps the system's default). Below one loopback segment (64 KiB) every write would wait
    // for the peer's delayed acknowledgement: a replay of 500 KB took 300 ms with 32 KiB.
    // A connection that turns into a live stream gets the game port's smaller buffer.
    int sende_puffer = 128 * 1024;
    // Bytes a connection's kernel queue may hold that are not yet sent (TCP_NOTSENT_LOWAT; 0
    // leaves it unset). The large buffer above is then room for bytes on their way, while a
    // peer that stops reading leaves only this much waiting in the kernel: the rest stays in
    // the answer, where the budget above sees it.
    int ungesendet = 16 * 1024;
    // A comment line on every live stream this often, so that a dead peer shows.
    std::chrono::milliseconds puls{15000};
    // The costly answers kept once built (a finished game's replay, a player's history), in
    // bytes; the least recently asked for go first.
    std::size_t vorrat_bytes = 64 * 1024 * 1024;
    // Costly requests (the replays, the players, the rating list and the finished games as
    // JSON) of one network: this many at once, refilled at this rate; beyond, 429.
    double teuer_vorrat = 40;
    double teuer_je_sekunde = 2;
    // Names the server is reached by besides its IP addresses, localhost and the machine's own
    // name (a DNS name, the name a proxy in front passes on); a request for any other is
    // answered 421 (see rechnername.h).
    std::vector<std::string> host_namen;
};

// Requests by what they asked for, and refusals by reason: bounded sets, for the metrics.
enum class Route {
    Start,        // the list of games
    Spiel,        // one game's board
    Datei,        // style sheet and scripts
    ApiSpiele,    // the list as JSON
    ApiSpiel,     // one game as JSON
    LiveSpiele,   // the list's live stream
    LiveSpiel,    // one game's live stream
    Rangliste,    // the rating list's page
    Spieler,      // a player's page
    ApiProtokoll, // a game's log with its boards and chances
    ApiRangliste,
    ApiSpieler,
    ApiBeendete, // the finished games on file
    Metriken,
    Spielen,   // the page to play from
    SpielenWs, // a player's WebSocket, handed to the game port's handling
    Unbekannt, // 404
    Anzahl
};
enum class Abweisung {
    ServerVoll,   // max_klienten reached
    NetzVoll,     // max_pro_netz reached
    KopfZuGross,  // 431
    Methode,      // 405
    MitKoerper,   // 413: requests carry no body here
    Fehlerhaft,   // 400
    Zeitablauf,   // head not whole in time
    Rueckstand,   // a live reader that does not read
    Budget,       // dropped as the largest debtor of its network's or the total budget
    LiveVoll,     // 503: max_live streams open
    LiveNetzVoll, // 429: max_live_pro_netz streams open from the network
    ZuViele,      // 429: the network's costly requests are used up for now
    Ursprung,     // 403: a WebSocket asked for by a page of another origin
    KeinUpgrade,  // 400: the WebSocket's address without a valid upgrade request
    HostFremd,    // 421: a request for a name that is not this server's
    HostFehlt,    // 400: a request without a Host
    HostFalsch,   // 400: a Host that is no host[:port], or more than one
    Anzahl
};

// The label values the metrics show.
inline constexpr std::array<Benannt<Route>, static_cast<std::size_t>(Route::Anzahl)> ROUTEN_NAMEN =
    {{
        {Route::Start, "start"},
        {Route::Spiel, "spiel"},
        {Route::Datei, "datei"},
        {Route::ApiSpiele, "api_spiele"},
        {Route::ApiSpiel, "api_spiel"},
        {Route::LiveSpiele, "live_spiele"},
        {Route::LiveSpiel, "live_spiel"},
        {Route::Rangliste, "rangliste"},
        {Route::Spieler, "spieler"},
        {Route::ApiProtokoll, "api_protokoll"},
        {Route::ApiRangliste, "api_rangliste"},
        {Route::ApiSpieler, "api_spieler"},
        {Route::ApiBeendete, "api_beendete"},
        {Route::Metriken, "metrics"},
        {Route::Spielen, "spielen"},
        {Route::SpielenWs, "spielen_ws"},
        {Route::Unbekannt, "unbekannt"},
    }};
static_assert(in_folge(ROUTEN_NAMEN));

inline constexpr std::array<Benannt<Abweisung>, static_cast<std::size_t>(Abweisung::Anzahl)>
    ABWEISUNG_NAMEN = {{
        {Abweisung::ServerVoll, "server_voll"},
        {Abweisung::NetzVoll, "netz_voll"},
        {Abweisung::KopfZuGross, "kopf_zu_gross"},
        {Abweisung::Methode, "methode"},
        {Abweisung::MitKoerper, "mit_koerper"},
        {Abweisung::Fehlerhaft, "fehlerhaft"},
        {Abweisung::Zeitablauf, "zeitablauf"},
        {Abweisung::Rueckstand, "rueckstand"},
        {Abweisung::Budget, "budget"},
        {Abweisung::LiveVoll, "live_voll"},
        {Abweisung::LiveNetzVoll, "live_netz_voll"},
        {Abweisung::ZuViele, "zu_viele"},
        {Abweisung::Ursprung, "ursprung"},
        {Abweisung::KeinUpgrade, "kein_upgrade"},
        {Abweisung::HostFremd, "host_fremd"},
        {Abweisung::HostFehlt, "host_fehlt"},
        {Abweisung::HostFalsch, "host_falsch"},
    }};
static_assert(in_folge(ABWEISUNG_NAMEN));

// The web side's own figures, for the metrics.
struct WebZahlen {
    std::uint64_t verbindungen_offen = 0;
    std::uint64_t verbindungen_total = 0;
    std::uint64_t zuschauer = 0;        // open live streams of a game
    std::uint64_t listen_leser = 0;     // open live streams of the list
    std::uint64_t ereignisse_total = 0; // live updates written
    std::uint64_t ausgang_bytes = 0;    // owed to readers and not yet written (schuldbuch.h)
    std::array<std::uint64_t, static_cast<std::size_t>(Route::Anzahl)> anfragen{};
    std::array<std::uint64_t, static_cast<std::size_t>(Abweisung::Anzahl)> abgewiesen{};
    // Costly answers built anew by route, those served from the store instead, and its size.
    std::array<std::uint64_t, static_cast<std::size_t>(Route::Anzahl)> gebaut{};
    std::uint64_t vorrat_treffer = 0;
    std::uint64_t vorrat_bytes = 0;
    // Exceptions caught in a request's handling (answered 500) or in passing on a change (that
    // game's live readers dropped): each a fault the server went on after.
    std::uint64_t stoerungen = 0;
};

// A seam for tests only; the server never sets it. When set, the web side calls it where a
// fault would cost most, so that a test can throw there and see the server go on.
enum class WebTestpunkt {
    Anfrage,   // a request is about to be routed
    Aenderung, // a change of a game is about to reach the ratings and the live readers
    Bau,       // a costly answer is being built, on the builder's thread
};
extern std::function<void(WebTestpunkt)> web_testpunkt;

class Web {
  public:
    Web(server::Server& server, WebEinstellungen einstellungen);
    ~Web();
    Web(const Web&) = delete;
    Web& operator=(const Web&) = delete;

    // Binds and listens on the server's io_context; on failure `fehler` says why.
    bool starte(std::string& fehler);
    std::uint16_t port() const;
    // Closes the listener and every connection.
    void stoppe();
    const WebZahlen& zahlen() const;

    struct Impl;

  private:
    std::shared_ptr<Impl> impl_;
};

} // namespace zb::web
