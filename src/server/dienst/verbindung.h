// SPDX-License-Identifier: MIT
// One game connection: it takes the requests off its transport (length-prefixed frames on the
// game port, one text message each over a WebSocket), hands each checked one to the Verwaltung,
// and writes the replies back in order. Both transports are handled alike from there on. It
// watches its own deadlines (silence, a frame begun, replies not taken) and what it owes, and
// tells the server of both. Internal to the game server.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "server/dienst/antworten.h"
#include "server/dienst/eingang.h"
#include "server/dienst/nachricht.h"
#include "server/dienst/server.h"

namespace zb::server {

class Verbindung : public std::enable_shared_from_this<Verbindung> {
  public:
    using Uhr = std::chrono::steady_clock;
    using WebSocket = boost::beast::websocket::stream<boost::asio::ip::tcp::socket>;

    // A connection of the game port.
    Verbindung(Server::Impl& server, VerbindungsId id, boost::asio::ip::tcp::socket socket,
               std::string adresse, std::string netz);
    // A connection of the web side that asked to be a WebSocket with `anfrage`.
    Verbindung(Server::Impl& server, VerbindungsId id, boost::asio::ip::tcp::socket socket,
               std::string adresse, std::string netz, WsAnfrage anfrage);

    // Reads the requests; a WebSocket answers its handshake first.
    void start();

    VerbindungsId id() const { return id_; }
    // The connection's socket, under the WebSocket's framing for one.
    boost::asio::ip::tcp::socket& socket();
    const std::string& adresse() const { return adresse_; }
    const std::string& netz() const { return netz_; }

    // Closes without telling the game (used when the whole server stops).
    void kappe();
    // Drops the connection, saying why in the log: it owes too much (the server's budget of
    // unwritten replies), or let a deadline pass.
    void verwerfe(const std::string& grund);

  private:
    void lies();
    void weiter();
    bool verarbeite_sicher();
    bool verarbeite_eingang();
    void nimm_handschlag_an();
    void lies_nachricht();
    bool verarbeite_nachricht();
    std::optional<Uhr::time_point> rahmen_frist() const;
    void beende();
    bool verarbeite(std::string_view nutzlast);
    bool passt(std::size_t groesse);
    void sende(Antwort daten);
    void schreibe();
    void fehler(const std::string& grund);
    void wache();
    void schliesse();

    Server::Impl& server_;
    VerbindungsId id_;
    std::variant<boost::asio::ip::tcp::socket, WebSocket> leitung_;
    std::optional<WsAnfrage> handschlag_; // the upgrade request, until it is answered
    boost::asio::steady_timer stille_timer_;
    std::string adresse_;                 // the peer's IP address, which a left seat goes back to
    std::string netz_;                    // its network, by which the limits count
    Uhr::time_point frist_;               // of silence: something must arrive by then
    Eingang eingang_;                     // the game port's bytes, cut into frames
    boost::beast::flat_buffer nachricht_; // a WebSocket's message, as far as it has come
    std::optional<Uhr::time_point> nachricht_frist_; // a message begun is whole by then
    // How a WebSocket closes after a protocol error: with this code and a reason.
    std::optional<boost::beast::websocket::close_reason> schluss_;
    Antworten ausgang_; // the replies owed
    bool beigetreten_ = false;
    bool nachgeben_ = false; // frames are left in the buffer for the next turn
    bool schliesst_ = false; // no more reading; close once the queue is written
    bool offen_ = true;
};

} // namespace zb::server
