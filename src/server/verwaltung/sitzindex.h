// SPDX-License-Identifier: MIT
// Where a join of the lobby and game manager finds its seat without walking over all games:
// the lobbies with a free seat, and the seats of running games left by their humans.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "server/verwaltung/vorgaben.h"
#include "server/spiel/partie.h"

namespace zb::server {

class Sitzindex {
  public:
    explicit Sitzindex(const Vorgaben& vorgaben)
        : jede_adresse_(vorgaben.rejoin_jede_adresse), ipv6_praefix_(vorgaben.ipv6_praefix) {}

    // Files the game as an open lobby while it is one, that is not started with a free seat.
    void pflege_lobby(const Partie& p);
    // The newest open lobby, which a join takes.
    std::optional<PartieNr> neueste_lobby() const;

    // The seat's human has left the running game; the seat waits for them under their name.
    void merke_verlassen(const Partie& p, int platz);
    // The seat is taken again, or its game goes away.
    void vergiss_verlassen(const Partie& p, int platz);
    // The game goes away: its lobby and its left seats.
    void vergiss(const Partie& p);

    // The seat a join of this name from this address goes back to, if any, among `partien`.
    Partie* finde_verlassen(std::map<PartieNr, Partie>& partien, const std::string& name,
                            std::string_view adresse, int* platz) const;

  private:
    std::string schluessel(const std::string& name, std::string_view adresse) const;

    bool jede_adresse_;
    int ipv6_praefix_;
    // Lobbies with a free seat; a join takes the newest, the last.
    std::set<PartieNr> offene_lobbies_;
    // Seats of running games left by their humans, by name and network (schluessel), each list
    // ordered by game: where a join may go back to, newest game first. However many seats
    // share a name, a join looks at its own network's few.
    std::unordered_map<std::string, std::set<std::pair<PartieNr, int>>> verlassene_;
};

} // namespace zb::server
