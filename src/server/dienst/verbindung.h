// SPDX-License-Identifier: MIT
// One game connection: it takes the requests off its transport (length-prefixed frames on the
// game port, one text message each over a WebSocket; see transport.h), hands each payload to its
// requests' side (anfragen.h), which applies it to the Verwaltung, and writes the replies back
// in order. Both transports are handled alike from there on. It keeps its deadlines (silence, a
// frame begun, replies not taken; see wache.h) and what it owes, and tells the server of both.
// Internal to the game server.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/ip/tcp.hpp>

#include "server/dienst/anfragen.h"
#include "server/dienst/antworten.h"
#include "server/dienst/server.h"
#include "server/dienst/transport.h"
#include "server/dienst/wache.h"

namespace zb::server {

class Verbindung : public std::enable_shared_from_this<Verbindung> {
  public:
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
    boost::asio::ip::tcp::socket& socket() { return transport_.socket(); }

    // Closes without telling the game (used when the whole server stops).
    void kappe();
    // Drops the connection, saying why in the log: it owes too much (the server's budget of
    // unwritten replies), or let a deadline pass.
    void verwerfe(const std::string& grund);
    // A join has taken this connection's seat over by the seat's token (the player came back
    // on another connection while this one still seemed open): it goes without a word.
    void gib_ab();

  private:
    // What follows the handling of what was read: reading on, the other connections' turn
    // first (frames are left in the buffer for the next), or nothing more to read.
    enum class Danach { Lesen, Nachgeben, Fertig };

    void lies();
    void weiter(Danach danach);
    Danach verarbeite_sicher();
    Danach verarbeite_gelesenes();
    void nimm_handschlag_an();
    bool verarbeite(std::string_view nutzlast);
    void sende(Antwort daten);
    void schreibe();
    void fehler(const std::string& grund);
    void beende();
    void wache();
    void schliesse();

    Server::Impl& server_;
    VerbindungsId id_;
    std::string netz_; // the peer's network, by which the limits count
    Transport transport_;
    Anfragen anfragen_;
    Antworten ausgang_; // the replies owed
    Wache wache_;
    bool schliesst_ = false; // no more reading; close once the queue is written
    bool offen_ = true;
};

} // namespace zb::server
