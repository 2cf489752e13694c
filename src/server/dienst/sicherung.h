// SPDX-License-Identifier: MIT
// Keeps the state file in step with the games: every changed game is written (or taken off the
// file) on its own, and games whose write failed are tried again on a timer until the file takes
// them. Internal to the game server.
#pragma once

#include <chrono>
#include <map>
#include <unordered_set>

#include <boost/asio/steady_timer.hpp>

#include "server/dienst/server.h"

namespace zb::server {

class Sicherung {
  public:
    explicit Sicherung(Server::Impl& kern);

    // Brings the state file in step with every game changed since the last call.
    void sichere();
    void stoppe() { timer_.cancel(); }

  private:
    void sichere_partie(PartieNr n);
    bool schreibe(PartieNr n, std::string& fehler);
    void plane_versuch();
    void versuche_wieder();

    Server::Impl& kern_;
    boost::asio::steady_timer timer_;                // tries failed writes of the state file again
    std::unordered_set<PartieNr> schreibfehler_;     // games whose last write failed, logged once
    std::map<PartieNr, Partie> ungesichert_beendet_; // finished games the file does not have yet
    std::chrono::steady_clock::duration pause_;      // before the next try of those
    bool versuch_geplant_ = false;
};

} // namespace zb::server
