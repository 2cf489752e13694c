// SPDX-License-Identifier: MIT
// The list of games as the web shows it: the games the server holds, and the finished games it
// has let go of, kept visible for a while with their last state.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "server/dienst/server.h"
#include "server/web/stand.h"

namespace zb::web {

class Spielliste {
  public:
    // The list as text holds at most some `max_bytes` (see Listengrenze).
    Spielliste(server::Server& server, std::size_t max_bytes)
        : server_(server), max_bytes_(max_bytes) {}

    // Something changed: the next text() is built anew.
    void geaendert() { geaendert_ = true; }
    bool kennt_beendet(server::PartieNr n) const { return beendet_stand_.contains(n); }
    // Keeps the finished game `p` on the list, and its last state under the event id `id`.
    void behalte(server::PartieNr n, const server::Partie& p, std::string id, std::int64_t jetzt);
    // The last state of a finished game the server has let go of.
    std::optional<Stand> beendet(server::PartieNr n) const;
    // The list as JSON, built on the first call after a change: the games that fit, and how
    // many more there are.
    Text text();

  private:
    using Uhr = std::chrono::steady_clock;
    struct Beendet {
        Uhr::time_point seit;
        Text eintrag; // for the list
    };
    void vergiss_aeltestes();

    server::Server& server_;
    std::size_t max_bytes_;
    // Finished games the server has let go of: their last state, newest last.
    std::map<server::PartieNr, Stand> beendet_stand_;
    std::deque<std::pair<server::PartieNr, Beendet>> beendete_;
    bool geaendert_ = true;
    Text letzte_;
};

} // namespace zb::web
