// Lobbies and games: who sits where, what a request does, when bots act. A pure state machine
// over Partie values: no sockets, and the time always comes in as a parameter (milliseconds of
// a monotonic clock), so tests can drive it step by step.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "server/partie.h"

namespace zb::server {

struct Vorgaben {
    std::int64_t bot_pause_ms = 700;   // before each bot action
    std::int64_t zug_frist_ms = 45000; // a human on turn who does nothing this long loses the turn
    // A started game nobody is connected to waits this long for a human of it to come back.
    std::int64_t rejoin_fenster_ms = 1800000;
    // A left seat goes back to a joiner of its name from any address, not only from the address
    // it was last played from (for players whose address changes).
    bool rejoin_jede_adresse = false;
};

// Receives one event for the log: the game's number (0 for none) and the text.
using Protokoll = std::function<void(int partie, const std::string& text)>;

using Antwort = std::shared_ptr<const std::string>;

class Verwaltung {
  public:
    Verwaltung(Vorgaben vorgaben, std::uint64_t seed, Protokoll protokoll);

    struct Beitritt {
        int partie = 0;
        int platz = 0;
        Antwort antwort; // the join reply
    };

    // A join from the IP address `adresse`: a rejoin by name (and address) into a running
    // game, else the newest lobby with a free seat, else a new lobby.
    Beitritt beitreten(VerbindungsId id, std::string_view name, std::string_view adresse,
                       std::int64_t jetzt);

    // The requests with a reply return the record; nullptr only for an unknown connection.
    Antwort zustand(VerbindungsId id) const;
    Antwort chat(VerbindungsId id, std::string_view text, std::int64_t jetzt);
    Antwort starten(VerbindungsId id, std::int64_t jetzt);

    // Requests without a reply; anything not allowed right now is ignored.
    void wuerfeln(VerbindungsId id, std::int64_t jetzt);
    void ziehen(VerbindungsId id, int figur_idx, std::int64_t jetzt);

    // The connection is gone: its lobby seat frees, its game seat goes to a bot. A started game
    // left without any human connected waits for one to come back.
    void trennen(VerbindungsId id, std::int64_t jetzt);

    // Takes in games read back from the state file: every human seat counts as left and each
    // game waits for its humans from `jetzt` on. New games are numbered after letzte_nummer.
    void stelle_wieder_her(std::vector<Partie> partien, int letzte_nummer, std::int64_t jetzt);

    // The numbers of the games changed or removed since the last call, each once. The caller
    // keeps the state file in step with them before it answers anybody.
    std::vector<int> nimm_geaenderte();

    // Earliest time at which takt() has something to do, if anything.
    std::optional<std::int64_t> naechste_frist() const;
    // Plays every bot action and turn timeout that is due at `jetzt`.
    void takt(std::int64_t jetzt);

    // Game number of a connection, 0 when it has not joined.
    int partie_von(VerbindungsId id) const;
    const Partie* partie(int nummer) const;
    std::size_t anzahl_partien() const { return partien_.size(); }

  private:
    struct Sitz {
        int partie = 0;
        int platz = 0;
    };

    Partie* finde(VerbindungsId id, int* platz);
    void markiere(Partie& p);
    void entferne(Partie& p, const std::string& grund);
    Partie& neue_lobby();
    Beitritt setze(Partie& p, int platz, VerbindungsId id, std::string name, std::string adresse,
                   bool zurueck, std::int64_t jetzt);
    void starte(Partie& p, std::int64_t jetzt, const char* grund);
    bool aendere(Partie& p, std::int64_t jetzt,
                 const std::function<bool(std::vector<Ereignis>&)>& f);
    void melde(Partie& p, const std::vector<Ereignis>& ereignisse);
    void chat_zeile(Partie& p, std::string zeile);
    void spiele_aus_wenn_noetig(Partie& p, std::int64_t jetzt);
    std::optional<std::int64_t> frist_von(const Partie& p) const;
    void schritt(Partie& p, std::int64_t jetzt);
    void log(const Partie& p, const std::string& text) const;

    Vorgaben vorgaben_;
    Rng rng_; // seeds each new game's own generator
    Protokoll protokoll_;
    int letzte_nummer_ = 0;
    std::map<int, Partie> partien_; // by number, so the newest comes last
    std::unordered_map<VerbindungsId, Sitz> sitze_;
    std::vector<int> geaenderte_; // in the order of their first change since nimm_geaenderte()
    std::unordered_set<int> geaendert_;
};

// Text of a bot seat, by seat.
std::string bot_name(int platz);

} // namespace zb::server
