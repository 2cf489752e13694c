// SPDX-License-Identifier: MIT
// Lobbies and games: who sits where, what a request does, when bots act. A pure state machine
// over Partie values: no sockets, and the time always comes in as a parameter (milliseconds of
// a monotonic clock), so tests can drive it step by step.
//
// No request and no tick walks over all games: joins find their seat through indexes, and the
// deadlines of all games wait in one ordered set, earliest first.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "server/spiel/bot.h"
#include "server/dienst/netz.h"
#include "server/spiel/partie.h"

namespace zb::server {

struct Vorgaben {
    std::int64_t bot_pause_ms = 700;   // before each bot action
    std::int64_t zug_frist_ms = 45000; // a human on turn who does nothing this long loses the turn
    // A started game nobody is connected to waits this long for a human of it to come back.
    std::int64_t rejoin_fenster_ms = 1800000;
    // A left seat goes back to a joiner of its name from any address, not only from the address
    // it was last played from (for players whose address changes).
    bool rejoin_jede_adresse = false;
    // A lobby with two humans or more whose first seat has not started it this long after the
    // second human joined starts by itself.
    std::int64_t lobby_frist_ms = 120000;
    // An IPv6 peer counts by this many leading bits of its address (see netz.h).
    int ipv6_praefix = STANDARD_IPV6_PRAEFIX;
    // The wall clock (ms since the epoch) at this manager's time 0: the games' logs carry wall
    // time, and the manager still reads no clock of its own.
    std::int64_t wanduhr_ab_ms = 0;
};

// One seat adds at most this many chat lines within any CHAT_FENSTER_MS, and one network at most
// CHAT_ZEILEN_PRO_NETZ (room for a household of players behind one address); every poll of a
// game carries its whole chat, so a flood would cost every player of it. Both are kept apart
// from connections, so that reconnecting does not start a new window.
inline constexpr std::size_t CHAT_ZEILEN_PRO_FENSTER = 5;
inline constexpr std::size_t CHAT_ZEILEN_PRO_NETZ = 20;
inline constexpr std::int64_t CHAT_FENSTER_MS = 10000;

// The client shows the first 32 code points of a chat line: the server's own lines fit in that,
// cutting a long name to make them.
inline constexpr std::size_t CHAT_ZEILE_SICHTBAR = 32;
// The chat tells a seat's leaving at most once in this time, and a waiting game's going on at
// most once; in between it stays silent, so that a peer leaving and rejoining in a loop cannot
// fill the game's chat, of which every player sees only the last few lines.
inline constexpr std::int64_t KOMMEN_GEHEN_ABSTAND_MS = 60000;

// Games one network can leave waiting for it; leaving one more gives up the one that has waited
// longest. Without a cap, a peer that starts a game and leaves, again and again, would fill
// memory and the file with games nobody comes back to.
inline constexpr std::size_t MAX_WARTENDE_PRO_ADRESSE = 16;

// Receives one event for the log: the game's number (0 for none), the text, and the network
// (netz_von) of the peer whose request caused it, empty for the server's own events. The
// network lets the log hold back a flood caused by one peer.
using Protokoll =
    std::function<void(PartieNr partie, const std::string& text, const std::string& netz)>;

using Antwort = std::shared_ptr<const std::string>;

class Verwaltung {
  public:
    // `bot_stufe` plays every bot seat and the turn of a human who timed out.
    Verwaltung(Vorgaben vorgaben, std::uint64_t seed, Protokoll protokoll,
               Spielweise bot_stufe = Spielweise::Normal);

    struct Beitritt {
        PartieNr partie = 0;
        int platz = 0;
        Antwort antwort; // the join reply
    };

    // A join from the IP address `adresse`: a rejoin by name (and address) into a running
    // game, else the newest lobby with a free seat, else a new lobby.
    Beitritt beitreten(VerbindungsId id, std::string_view name, std::string_view adresse,
                       std::int64_t jetzt);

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
    using BotMessung = std::function<bool(const std::function<bool()>& entscheidung)>;
    void miss_bots(BotMessung messung) { bot_messung_ = std::move(messung); }

    // Every game by number, for those who only look (the web side).
    const std::map<PartieNr, Partie>& partien() const { return partien_; }
    std::size_t anzahl_partien() const { return partien_.size(); }

  private:
    struct Sitz {
        PartieNr partie = 0;
        int platz = 0;
        std::string netz; // of the connection's address
    };

    std::string netz(std::string_view adresse) const;
    std::string verlassen_schluessel(const std::string& name, std::string_view adresse) const;
    bool chat_erlaubt(Partie& p, int platz, const std::string& netz, std::int64_t jetzt);
    Partie* finde(VerbindungsId id, int* platz);
    Partie* finde_verlassen(const std::string& name, std::string_view adresse, int* platz);
    void markiere(Partie& p);
    void neu_planen(Partie& p);
    void plane_alle();
    void plane(Partie& p);
    void pflege_lobby(const Partie& p);
    void merke_verlassen(const Partie& p, int platz);
    void vergiss_verlassen(const Partie& p, int platz);
    void entferne(Partie& p, const std::string& grund, const std::string& von = {});
    void warte(Partie& p, const std::string& adresse, std::int64_t jetzt);
    void begrenze_wartende(const std::string& netz);
    void ende_warten(Partie& p);
    Partie& neue_lobby();
    Beitritt setze(Partie& p, int platz, VerbindungsId id, std::string name, std::string adresse,
                   bool zurueck, std::int64_t jetzt);
    void starte(Partie& p, std::int64_t jetzt, const char* grund, const std::string& von = {});
    bool aendere(Partie& p, std::int64_t jetzt,
                 const std::function<bool(std::vector<Ereignis>&)>& f);
    void melde(Partie& p, const std::vector<Ereignis>& ereignisse);
    void chat_zeile(Partie& p, std::string zeile);
    void sage_gegangen(Partie& p, int platz, std::int64_t jetzt);
    void sage_weiter(Partie& p, std::int64_t jetzt);
    void spiele_aus_wenn_noetig(Partie& p, std::int64_t jetzt);
    std::optional<std::int64_t> frist_von(const Partie& p) const;
    std::optional<std::int64_t> regel_frist(const Partie& p) const;
    bool bot_spielt(Partie& p, std::vector<Ereignis>& ereignisse);
    void schritt(Partie& p, std::int64_t jetzt);
    void faellig(Partie& p, std::int64_t jetzt);
    void faellig_sicher(PartieNr nummer, std::int64_t jetzt);
    void log(const Partie& p, const std::string& text, const std::string& netz = {}) const;
    void protokolliere(Partie& p, std::int64_t jetzt, Aktion::Art art, int farbe, int a = 0,
                       int b = 0, int c = 0, std::string text = {});
    void protokolliere_aenderung(Partie& p, const Spiel& vorher,
                                 const std::vector<Ereignis>& ereignisse, std::int64_t jetzt);

    Vorgaben vorgaben_;
    Rng rng_; // seeds each new game's own generator
    Spielweise bot_stufe_;
    Protokoll protokoll_;
    BotMessung bot_messung_; // see miss_bots
    PartieNr letzte_nummer_ = 0;
    std::map<PartieNr, Partie> partien_; // by number, so the newest comes last
    std::unordered_map<VerbindungsId, Sitz> sitze_;
    std::int64_t ohne_menschen_seit_ms_ = 0; // while sitze_ is empty
    // Lobbies with a free seat; a join takes the newest, the last.
    std::set<PartieNr> offene_lobbies_;
    // Seats of running games left by their humans, by name and network (verlassen_schluessel),
    // each list ordered by game: where a join may go back to, newest game first. However many
    // seats share a name, a join looks at its own network's few.
    std::unordered_map<std::string, std::set<std::pair<PartieNr, int>>> verlassene_;
    // Every game's next deadline with its number, earliest first; Partie::geplant_ms says
    // which entry is a game's, so it can be found and replaced.
    std::set<std::pair<std::int64_t, PartieNr>> fristen_;
    std::vector<PartieNr> zu_planen_; // games whose deadline may have changed
    // Waiting games by the network whose leaving made them wait, longest waiting first.
    std::unordered_map<std::string, std::set<std::pair<std::int64_t, PartieNr>>> wartende_;
    // Chat lines of the last CHAT_FENSTER_MS, oldest first, with the network that sent them,
    // and their count per network.
    std::deque<std::pair<std::int64_t, std::string>> chat_zeilen_;
    std::unordered_map<std::string, std::size_t> chat_pro_netz_;
    std::vector<PartieNr> geaenderte_; // in the order of their first change since nimm_geaenderte()
    std::unordered_set<PartieNr> geaendert_;
};

// Text of a bot seat, by seat.
std::string bot_name(int platz);

// The humans whose seats a game keeps for them, for the log: "Anna" (GELB), "Bernd" (ROT).
std::string wartet_auf(const Partie& p);

} // namespace zb::server
