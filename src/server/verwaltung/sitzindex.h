// SPDX-License-Identifier: MIT
// Where a join of the lobby and game manager finds its seat without walking over all games:
// the lobbies with a free seat, the seats of running games left by their humans, and the seats'
// tokens.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "server/spiel/partie.h"
#include "server/verwaltung/vorgaben.h"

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

    // The seat's token (none: empty), filed under the seat's name as it is now; the one it had
    // goes. A seat's token is its human's until they leave a lobby or a finished game, or the
    // seat is taken anew. Kept here, in memory only: it is never written to the state file, and
    // after a restart every seat counts as left anyway and goes back by name and address.
    void gib_marke(const Partie& p, int platz, std::string marke);
    // The seat's token; empty for none.
    const std::string& marke(PartieNr nummer, int platz) const;
    // The seat of this name whose token `marke` is, among `partien`: held by a connection, or
    // left in a running game.
    Partie* finde_marke(std::map<PartieNr, Partie>& partien, const std::string& name,
                        std::string_view marke, int* platz) const;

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
    // The seats' tokens, by game and seat, with the name each is filed under.
    struct Marke {
        std::string name;
        std::string wert;
    };
    std::map<std::pair<PartieNr, int>, Marke> marken_;
    // The seats with a token, by name. A join's name picks the few seats it may mean, and only
    // then is the token it shows compared with theirs, each in constant time: a lookup by the
    // token itself would let the time a join takes tell a guesser how near it came.
    std::unordered_map<std::string, std::set<std::pair<PartieNr, int>>> mit_marke_;
};

} // namespace zb::server
