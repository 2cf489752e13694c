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

#include "server/bot.h"
#include "server/partie.h"

namespace zb::server {

struct Zeiten {
    std::int64_t bot_pause_ms = 700;   // before each bot action
    std::int64_t zug_frist_ms = 45000; // a human on turn who does nothing this long loses the turn
};

// Receives one event for the log: the game's number (0 for none) and the text.
using Protokoll = std::function<void(int partie, const std::string& text)>;

using Antwort = std::shared_ptr<const std::string>;

class Verwaltung {
  public:
    // `bot_stufe` plays every bot seat and the turn of a human who timed out.
    Verwaltung(Zeiten zeiten, std::uint64_t seed, Protokoll protokoll,
               Spielweise bot_stufe = Spielweise::Normal);

    struct Beitritt {
        int partie = 0;
        int platz = 0;
        Antwort antwort; // the join reply
    };

    // A join: a rejoin by name into a running game, else the newest lobby with a free seat,
    // else a new lobby.
    Beitritt beitreten(VerbindungsId id, std::string_view name, std::int64_t jetzt);

    // The requests with a reply return the record; nullptr only for an unknown connection.
    Antwort zustand(VerbindungsId id) const;
    Antwort chat(VerbindungsId id, std::string_view text, std::int64_t jetzt);
    Antwort starten(VerbindungsId id, std::int64_t jetzt);

    // Requests without a reply; anything not allowed right now is ignored.
    void wuerfeln(VerbindungsId id, std::int64_t jetzt);
    void ziehen(VerbindungsId id, int figur_idx, std::int64_t jetzt);

    // The connection is gone: its lobby seat frees, its game seat goes to a bot.
    void trennen(VerbindungsId id, std::int64_t jetzt);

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
    Partie& neue_lobby();
    Beitritt setze(Partie& p, int platz, VerbindungsId id, std::string name, bool zurueck,
                   std::int64_t jetzt);
    void starte(Partie& p, std::int64_t jetzt, const char* grund);
    bool aendere(Partie& p, std::int64_t jetzt,
                 const std::function<bool(std::vector<Ereignis>&)>& f);
    void melde(Partie& p, const std::vector<Ereignis>& ereignisse);
    void chat_zeile(Partie& p, std::string zeile);
    void spiele_aus_wenn_noetig(Partie& p, std::int64_t jetzt);
    std::optional<std::int64_t> frist_von(const Partie& p) const;
    void schritt(Partie& p, std::int64_t jetzt);
    void log(const Partie& p, const std::string& text) const;

    Zeiten zeiten_;
    Rng rng_; // seeds each new game's own generator
    Spielweise bot_stufe_;
    Protokoll protokoll_;
    int letzte_nummer_ = 0;
    std::map<int, Partie> partien_; // by number, so the newest comes last
    std::unordered_map<VerbindungsId, Sitz> sitze_;
};

// Text of a bot seat, by seat.
std::string bot_name(int platz);

} // namespace zb::server
