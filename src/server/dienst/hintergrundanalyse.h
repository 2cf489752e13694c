// SPDX-License-Identifier: MIT
// The analyses of finished games, made in the background: a few moves per turn of the loop, so
// that players' requests are served in between, and kept in the state file once done. Games
// without one come first; then those whose analysis other weights made (older servers, or
// weights since replaced) are analysed again, once, and keep their old analysis until then.
// Internal to the game server.
#pragma once

#include <deque>
#include <optional>
#include <unordered_set>
#include <utility>

#include "server/dienst/server.h"
#include "server/spiel/analyse.h"

namespace zb::server {

class Hintergrundanalyse {
  public:
    explicit Hintergrundanalyse(Server::Impl& kern) : kern_(kern) {}

    // A game just written as finished goes to the front: its players may look at it next.
    void spaeter(PartieNr n);
    // Goes on with the analyses, at the latest with the next turn of the loop.
    void plane();
    // The game's analysis was tried and will not be made in this run (its log does not replay
    // or could not be read, or the file did not take the result).
    bool aufgegeben(PartieNr n) const { return nicht_analysierbar_.contains(n); }

  private:
    void stueck();
    void schliesse_ab();
    bool naechste();
    bool fuelle_nach();
    bool nimm_veraltete();
    void melde_veraltete();

    Server::Impl& kern_;
    // Finished games whose analysis is still to be made, the next first; the one under way; and
    // those whose log did not replay (said once in the log, not tried again in this run).
    std::deque<PartieNr> zu_analysieren_;
    std::optional<std::pair<PartieNr, Analyselauf>> analyse_;
    std::unordered_set<PartieNr> nicht_analysierbar_;
    // The pass over the finished games without an analysis, newest first: where it goes on, and
    // whether it is through. Made once: a game finishing later comes through spaeter.
    std::optional<PartieNr> ohne_vor_;
    bool ohne_durch_ = false;
    // The pass over the analyses made by other weights, in the order of the games: where it
    // goes on, and whether it is through. The weights stay the same for the whole run, so a
    // game it passed is either analysed again or given up, and the pass is made once.
    PartieNr veraltet_nach_ = 0;
    bool veraltete_durch_ = false;
    std::size_t veraltete_ = 0; // taken by the pass and not yet reported done
    bool geplant_ = false;
};

} // namespace zb::server
