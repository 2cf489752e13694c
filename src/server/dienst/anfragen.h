// SPDX-License-Identifier: MIT
// What the requests of one game connection do, apart from the bytes that carry them: the first
// must be the join; each is counted, weighed against what the connection may owe, applied to
// the Verwaltung and on disk before any reply tells of it. It is kept apart from the connection
// (verbindung.h), which reads, writes and ends and touches no game: the connection hands over
// each payload and is told what became of it, and carries that out. Internal to the game server.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <boost/beast/websocket/rfc6455.hpp>

#include "server/dienst/antworten.h"
#include "server/dienst/server.h"

namespace zb::server {

// What became of one payload, for its connection to carry out.
struct Bescheid {
    enum class Folge {
        Antwort,   // send `antwort`
        Keine,     // nothing to answer
        Fehler,    // a protocol error: the connection ends once the replies owed are written
        Verwerfen, // the connection goes at once
    };
    Folge folge = Folge::Keine;
    Antwort antwort;
    std::string grund; // Fehler, Verwerfen: why, for the log
    // How a WebSocket is told why it ends; the game port just closes.
    std::optional<boost::beast::websocket::close_reason> schluss;
    // A game may have changed: its timer is planned anew, once the reply is on its way.
    bool takt = false;
};

class Anfragen {
  public:
    // `gibt_marken`: a seat taken by this connection gets a token in the join reply (the play
    // page's WebSocket; the game port's client has no use for one, and its reply stays as it is).
    Anfragen(Server::Impl& server, VerbindungsId id, std::string adresse, bool gibt_marken)
        : server_(server), id_(id), adresse_(std::move(adresse)), gibt_marken_(gibt_marken) {}

    // One payload, with the replies the connection owes so far.
    Bescheid nimm(std::string_view nutzlast, Antworten& ausgang);
    // The connection has closed: a player who joined leaves its game, which the file and the
    // timers learn. `netz` is the peer's, for the log.
    void verlasse_spiel(const std::string& netz);

  private:
    Server::Impl& server_;
    VerbindungsId id_;
    std::string adresse_; // the peer's IP address, which a left seat goes back to
    bool gibt_marken_;
    bool beigetreten_ = false; // the join was taken (a refused one too)
};

} // namespace zb::server
