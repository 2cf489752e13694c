// SPDX-License-Identifier: MIT
// Lobbies and games: who sits where, what a request does, when bots act. A pure state machine
// over Partie values: no sockets, and the time always comes in as a parameter (milliseconds of
// a monotonic clock), so tests can drive it step by step.
//
// No request and no tick walks over all games: joins find their seat through indexes, and the
// deadlines of all games wait in one ordered set, earliest first.
//
// This class holds the connections and answers the requests; what happens in a game is the
// Spielleitung's (verwaltung_leitung.h), the games and their books are the Bestand's
// (verwaltung_bestand.h), and the timer's side is in verwaltung_takt.h.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "server/spiel/bot.h"
#include "server/spiel/partie.h"
#include "server/verwaltung/bestand.h"
#include "server/verwaltung/chat.h"
#include "server/verwaltung/leitung.h"
#include "server/verwaltung/plaetze.h"
#include "server/verwaltung/vorgaben.h"

namespace zb::server {

using Antwort = std::shared_ptr<const std::string>;

class Verwaltung {
  public:
    // `bot_stufe` plays every bot seat and the turn of a human who timed out; at the strong
    // level it judges by `netz`, which whoever holds the manager keeps alive as long.
    Verwaltung(Vorgaben vorgaben, std::uint64_t seed, Protokoll protokoll, const Netz& netz,
               Spielweise bot_stufe = Spielweise::Normal);

    struct Beitritt {
        PartieNr partie = 0; // 0 when the join is refused
        int platz = 0;
        Antwort antwort; // the join reply; none when refused
        // The connection that held the seat until this join took it over by its token: it no
        // longer plays and should go, and the game need not hear of it.
        std::optional<VerbindungsId> abgeloest;
    };

    // The seat tokens of a join (see Sitzindex::gib_marke): the one it shows, if any, and the one a
    // seat it takes anew gets (none: empty, and the reply carries none).
    struct Marken {
        std::string_view gezeigt;
        std::string neu;
    };

    // A join from the IP address `adresse`: back to the seat of its name whose token it shows,
    // at once, from any address, even while another connection still holds it; else a rejoin
    // by name (and address) into a running game, else the newest lobby with a free seat, else
    // a new lobby. A token that is no seat's of the name counts for nothing. A new lobby needs
    // room: with Vorgaben::max_partien games held, the game that has waited longest for its
    // humans is given up for it, and when none waits the join is refused.
    Beitritt beitreten(VerbindungsId id, std::string_view name, std::string_view adresse,
                       std::int64_t jetzt, Marken marken = {});

    // The requests with a reply return the record; nullptr only for an unknown connection.
    Antwort zustand(VerbindungsId id) const;
    // A line beyond the connection's chat rate is not added; the record comes back all the same.
    Antwort chat(VerbindungsId id, std::string_view text, std::int64_t jetzt);
    Antwort starten(VerbindungsId id, std::int64_t jetzt);

    // Requests without a reply; anything not allowed right now is ignored.
    void wuerfeln(VerbindungsId id, std::int64_t jetzt);
    void ziehen(VerbindungsId id, int figur_idx, std::int64_t jetzt);

    // The connection is gone: its lobby seat frees, its game seat goes to a bot. A started game
    // left without any human connected waits for one to come back.
    void trennen(VerbindungsId id, std::int64_t jetzt);

    // Takes in games read back from the state file: every human seat counts as left and each
    // game waits for its humans from `jetzt` on, charged to the network it was last left from
    // under the waiting-games cap. New games are numbered after letzte_nummer.
    void stelle_wieder_her(std::vector<Partie> partien, PartieNr letzte_nummer, std::int64_t jetzt);

    // The numbers of the games changed or removed since the last call, each once. The caller
    // keeps the state file in step with them before it answers anybody.
    std::vector<PartieNr> nimm_geaenderte();

    // Earliest time at which takt() has something to do, if anything.
    std::optional<std::int64_t> naechste_frist();
    // Plays every bot action, turn time-out and lobby time-out that is due at `jetzt`, and
    // removes the waiting games whose rejoin window has passed; at most `hoechstens` games in
    // one call, earliest deadline first (the rest stay due, for the next call). Each game is
    // handled on its own: one whose handling throws is logged and tried again later, with a
    // growing pause, and the others keep their deadlines.
    void takt(std::int64_t jetzt, std::size_t hoechstens = SIZE_MAX);

    // Since when no human has been connected (joined, in a lobby or a game); nothing while one
    // is. Before anybody has joined, since the manager was made (time 0).
    std::optional<std::int64_t> ohne_menschen_seit() const;

    // Game number of a connection, 0 when it has not joined.
    PartieNr partie_von(VerbindungsId id) const;
    const Partie* partie(PartieNr nummer) const;
    // Runs one bot's choice of a move and returns its result. The server passes one that times
    // the choice for its figures: the manager itself never reads a clock. A roll is no choice
    // and goes past it.
    using BotMessung = server::BotMessung;
    void miss_bots(BotMessung messung) { leitung_.miss_bots(std::move(messung)); }

    // Every game by number, for those who only look (the web side).
    const std::map<PartieNr, Partie>& partien() const { return leitung_.bestand().partien(); }
    std::size_t anzahl_partien() const { return partien().size(); }

  private:
    struct Sitz {
        PartieNr partie = 0;
        int platz = 0;
        std::string netz; // of the connection's address
    };

    Bestand& bestand() { return leitung_.bestand(); }
    Partie* finde(VerbindungsId id, int* platz);
    Beitritt setze(Partie& p, int platz, VerbindungsId id, std::string name, std::string adresse,
                   bool zurueck, std::int64_t jetzt, std::string marke);
    Beitritt mit_marke(Partie& p, int platz, VerbindungsId id, std::string adresse,
                       std::int64_t jetzt);
    Beitritt antwort(const Partie& p, int platz, std::optional<VerbindungsId> abgeloest);

    Spielleitung leitung_;
    Chatgrenze chat_grenze_;
    std::unordered_map<VerbindungsId, Sitz> sitze_;
    std::int64_t ohne_menschen_seit_ms_ = 0; // while sitze_ is empty
};

} // namespace zb::server
