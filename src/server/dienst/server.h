// SPDX-License-Identifier: MIT
// The network side of the game server: one asio io_context on one thread. It accepts TCP
// connections, cuts each byte stream into length-prefixed frames, hands the checked requests
// to the Verwaltung, has every changed game written to the state file and then writes the
// replies back; it also runs the bot and turn timers and drops connections that stay silent.
// No game logic lives here.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/dienst/messwerte.h"
#include "server/spiel/bot.h"
#include "server/verwaltung/verwaltung.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>

namespace zb::server {

class Speicher;
struct Netz; // the evaluation's network, see bewertungsnetz.h

// A request to turn an HTTP connection into a WebSocket, its head as the web side read it.
using WsAnfrage = boost::beast::http::request<boost::beast::http::empty_body>;

// Whether the game port's limits take one more connection.
enum class Aufnahme { Ja, ServerVoll, NetzVoll };

struct Einstellungen {
    std::string listen = "0.0.0.0"; // an IPv4 or IPv6 address
    std::uint16_t port = 5555;      // 0 picks a free port, see Server::port()
    Vorgaben vorgaben;
    std::uint64_t seed = 0;
    // The state file that keeps started games across crashes and restarts; empty keeps
    // everything in memory only.
    std::string zustand_datei;
    // Finished games stay in the state file this many days; 0 removes them as they finish.
    int beendete_behalten_tage = 90;
    // How often the games past their days are looked for while the server runs.
    std::chrono::milliseconds aufraeum_pause{60000};
    Spielweise bot_stufe = Spielweise::Normal; // every bot of the server, and timed-out turns
    // A connection that sends nothing for this long is dropped (a dead peer).
    std::chrono::milliseconds stille{60000};
    // A frame must be whole this long after its first byte arrived, or its connection goes.
    std::chrono::milliseconds rahmen_frist{10000};
    // Replies owed to one connection and not yet written, in bytes; beyond, it is dropped, and
    // a request whose reply would pass it is not applied.
    std::size_t max_ausgang_bytes = 1024 * 1024;
    // Replies owed to all connections together; beyond, the connection owing most is dropped,
    // until the rest fit.
    std::size_t max_ausgang_gesamt = 64 * 1024 * 1024;
    // A connection that owes replies and takes none of them for this long is dropped.
    std::chrono::milliseconds sende_frist{15000};
    // The kernel's send buffer of each connection (SO_SNDBUF; Linux doubles it for its own
    // book-keeping), so that a peer that never reads ties up little kernel memory; 0 keeps the
    // system's default.
    int sende_puffer = 32 * 1024;
    // Connections beyond either limit are closed at once.
    std::size_t max_verbindungen = 4096;
    std::size_t max_pro_adresse = 64;
    // Lines one network may cause in the event log per minute; the rest are summed up in one
    // line at the end of the minute.
    std::size_t log_zeilen_pro_netz = 30;
    std::chrono::milliseconds log_fenster{60000}; // the minute above
    // Once no human has been connected for this long (counted from the start, too), the server
    // stops by itself, as after stoppe(); zero never. For a server started for one evening.
    std::chrono::milliseconds leerlauf_ende{0};
    // Called when the server has stopped by itself (see leerlauf_ende).
    std::function<void()> beim_selbst_stoppen;
    // Where finished log lines go; by default standard error.
    std::function<void(const std::string&)> log_ausgabe;
};

class Server {
  public:
    // `bewertungsnetz` (never null) is what its bots and the analyses of finished games judge
    // by; the server holds it as long as it runs.
    Server(boost::asio::io_context& io, Einstellungen einstellungen,
           std::shared_ptr<const Netz> bewertungsnetz);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds and listens, then opens the state file and takes in its games (so a port that
    // cannot be had leaves the file untouched); on failure `fehler` says why and nothing is
    // left open. `listen` must be an IP address (see listen_adresse in optionen.h for names).
    bool starte(std::string& fehler);
    // The port actually bound (useful with port 0).
    std::uint16_t port() const;
    // Closes the listener, every connection and every timer; io_context::run() then returns.
    void stoppe();

    // A player over a WebSocket: the web side hands over the connection of an upgrade request
    // it has checked (its path and its Origin). From here on it is a game connection like any
    // other, counted with those of its network under the game port's limits, and its messages
    // are the game port's, one per text frame. On Ja the socket is taken and the handshake
    // answered; otherwise the socket stays with the caller, who answers the refusal.
    Aufnahme nimm_websocket(boost::asio::ip::tcp::socket& socket, const WsAnfrage& anfrage);

    // For those who only watch (the web side), on the loop's thread: the games, the server's
    // figures, the manager's clock and the settings.
    const Verwaltung& verwaltung() const;
    const Messwerte& messwerte() const;
    std::int64_t jetzt() const;
    // The state file, for reading the finished games and their logs (on the loop's thread);
    // nullptr when games live in memory only.
    Speicher* speicher() const;
    const Einstellungen& einstellungen() const;
    // One line of the event log that concerns no game (the web side's), where the server's own
    // lines go: to the operator's log function when there is one, else to standard error.
    void log(const std::string& text) const;
    // The evaluation's network, for the chances the web side shows; shared, so that work
    // handed to another thread keeps it alive.
    const std::shared_ptr<const Netz>& bewertungsnetz() const;
    boost::asio::io_context& io() const;
    // Called with the numbers of the games changed or removed, after the state file has them
    // (or failed to take them) and before any reply goes out; and again for games whose failed
    // write a later try brought to the file. One observer.
    void bei_aenderung(std::function<void(const std::vector<PartieNr>&)> beobachter);
    // Whether the analysis of the finished game was given up in this run (see
    // Hintergrundanalyse): a game without one on file then gets none until a restart.
    bool analyse_aufgegeben(PartieNr n) const;
    // Called with the numbers of finished games taken off the file because their days had
    // passed, once the file no longer has them (not for those taken at the start, before
    // anybody is served). One observer.
    void bei_raeumung(std::function<void(const std::vector<PartieNr>&)> beobachter);

    struct Impl;

  private:
    std::shared_ptr<Impl> impl_;
};

// The peer's IP address as text, empty when it is gone; an IPv4 peer of an IPv6 listener is
// written as plain IPv4, so every listener sees the same address for the same machine.
std::string adresse_von(const boost::asio::ip::tcp::socket& socket);

// One log line: local time with milliseconds, the game number ("-" for none), the event.
std::string log_zeile(PartieNr partie, const std::string& text);

// Raises the soft limit on open files to the hard limit, so a thousand players fit, and returns
// the limit now in force (UINT64_MAX for none, or when it cannot be read).
std::uint64_t hebe_dateilimit();

// Files the server holds open besides its connections: standard streams, listeners, the event
// loop's own, the state file with its -wal and -shm files, the background analysis's.
inline constexpr std::uint64_t EIGENE_DATEIEN = 32;

// The warning for the log when the connections the caps allow (game port and web side) and the
// server's own files do not fit under the file limit `grenze`; nothing when they do. Past the
// limit accepts fail, and connections wait until others close.
std::optional<std::string> dateilimit_warnung(std::uint64_t grenze, std::size_t spiel_verbindungen,
                                              std::size_t web_verbindungen);

} // namespace zb::server
