// SPDX-License-Identifier: MIT
// When each game of the lobby and game manager next has something due: a bot's action, a turn's
// or a lobby's time-out, or the end of a wait. No tick walks over all games: their deadlines
// wait in one ordered set, earliest first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "server/verwaltung/vorgaben.h"
#include "server/spiel/partie.h"

namespace zb::server {

// The game's next deadline: what its own state asks for, but not before the pause after a
// failed handling (Partie::nicht_vor_ms).
std::optional<std::int64_t> frist_von(const Partie& p, const Vorgaben& vorgaben);

// A handling of the game failed at `jetzt`: it is tried again after a pause that doubles with
// each failure in a row, up to a minute. Returns the pause.
std::int64_t merke_fehlschlag(Partie& p, std::int64_t jetzt);
// A handling of the game went well: whether it ends a run of failures.
bool vergiss_fehlschlaege(Partie& p);

class Fristen {
  public:
    explicit Fristen(const Vorgaben& vorgaben) : vorgaben_(vorgaben) {}

    // Deadlines are worked out once a request or tick is done, not at every small change on
    // the way; a game may be listed here more than once.
    void neu_planen(PartieNr nummer) { zu_planen_.push_back(nummer); }
    void plane_alle(std::map<PartieNr, Partie>& partien);
    // The game goes away: so does its deadline.
    void vergiss(const Partie& p);

    // The earliest deadline, once the listed games are planned.
    std::optional<std::int64_t> naechste(std::map<PartieNr, Partie>& partien);
    // Takes out the games due at `jetzt`, at most `hoechstens`, earliest first; each is planned
    // again when listed with neu_planen.
    std::vector<PartieNr> nimm_faellige(std::map<PartieNr, Partie>& partien, std::int64_t jetzt,
                                        std::size_t hoechstens);

  private:
    void plane(Partie& p);

    Vorgaben vorgaben_;
    // Every game's next deadline with its number, earliest first; Partie::geplant_ms says
    // which entry is a game's, so it can be found and replaced.
    std::set<std::pair<std::int64_t, PartieNr>> fristen_;
    std::vector<PartieNr> zu_planen_; // games whose deadline may have changed
};

} // namespace zb::server
