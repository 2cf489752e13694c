// SPDX-License-Identifier: MIT
// The replies one game connection owes, each behind its 4-byte length on the game port (a
// WebSocket frames them itself), and the server's account
// of them (see Server::Impl::schulde). The account is kept exact: the server learns every change
// of what the connection owes, and at the close that it owes nothing, while a write under way
// still holds its bytes here until it completes. Internal to the game server.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include <boost/asio/ip/tcp.hpp>

#include "server/dienst/rueckstand.h"
#include "server/dienst/server.h"

namespace zb::server {

class Antworten {
  public:
    Antworten(Server::Impl& server, VerbindungsId id, bool mit_laenge)
        : server_(server), id_(id), mit_laenge_(mit_laenge) {}

    // Nothing when `groesse` more bytes stay within what one connection may owe. Otherwise the
    // refusal is counted, and the reason for the log given.
    std::optional<std::string> weist_ab(std::size_t groesse);
    // Queues a reply and tells the server.
    void stelle_an(Antwort daten);
    // Tells the server what is owed now; after a write, while the connection is open.
    void melde() { melde(rueckstand_.bytes()); }
    // At the close: what was owed goes at once, but a write under way keeps its buffer until its
    // handler has run; the server's account drops to nothing.
    void verwirf() {
        rueckstand_.verwirf();
        melde(0);
    }

    // Writes the oldest reply unless a write is under way (see Rueckstand::schreibe).
    template <class Fertig> void schreibe(boost::asio::ip::tcp::socket& socket, Fertig fertig) {
        rueckstand_.schreibe(socket, std::move(fertig));
    }
    template <class WebSocket, class Fertig> void schreibe_nachricht(WebSocket& ws, Fertig fertig) {
        rueckstand_.schreibe_nachricht(ws, std::move(fertig));
    }
    bool leer() const { return rueckstand_.leer(); }
    bool schreibt() const { return rueckstand_.schreibt(); }
    std::size_t bytes() const { return rueckstand_.bytes(); }
    Rueckstand::Uhr::time_point seit() const { return rueckstand_.seit(); }

  private:
    void melde(std::size_t bytes);

    Server::Impl& server_;
    VerbindungsId id_;
    bool mit_laenge_;
    Rueckstand rueckstand_;
    std::size_t gemeldet_ = 0; // what the server's account holds for this connection
};

} // namespace zb::server
