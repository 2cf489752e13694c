// SPDX-License-Identifier: MIT
// One game connection: it cuts the byte stream into length-prefixed frames, hands each checked
// request to the Verwaltung, and writes the replies back in order. It watches its own deadlines
// (silence, a frame begun, replies not taken) and what it owes, and tells the server of both.
// Internal to the game server.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include "server/dienst/antworten.h"
#include "server/dienst/eingang.h"
#include "server/dienst/nachricht.h"
#include "server/dienst/server.h"

namespace zb::server {

class Verbindung : public std::enable_shared_from_this<Verbindung> {
  public:
    using Uhr = std::chrono::steady_clock;

    Verbindung(Server::Impl& server, VerbindungsId id, boost::asio::ip::tcp::socket socket,
               std::string adresse, std::string netz);

    void start();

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
    bool verarbeite(std::string_view nutzlast);
    bool passt(std::size_t groesse);
    void sende(Antwort daten);
    void schreibe();
    void fehler(const std::string& grund);
    void wache();
    void schliesse();

    Server::Impl& server_;
    VerbindungsId id_;
    boost::asio::ip::tcp::socket socket_;
    boost::asio::steady_timer stille_timer_;
    std::string adresse_;   // the peer's IP address, which a left seat goes back to
    std::string netz_;      // its network, by which the limits count
    Uhr::time_point frist_; // of silence: something must arrive by then
    Eingang eingang_;
    Antworten ausgang_; // the replies owed
    bool beigetreten_ = false;
    bool nachgeben_ = false; // frames are left in the buffer for the next turn
    bool schliesst_ = false; // no more reading; close once the queue is written
    bool offen_ = true;
};

} // namespace zb::server
