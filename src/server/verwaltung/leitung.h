// SPDX-License-Identifier: MIT
// What happens in one game of the lobby and game manager: a seat taken or left, the start, a
// roll or move, and the bots that play the seats no human holds. The games themselves and their
// books are in the Bestand it keeps; the timer's side is in verwaltung_takt.h.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "server/spiel/bot.h"
#include "server/spiel/partie.h"
#include "server/verwaltung/bestand.h"
#include "server/verwaltung/chat.h"

namespace zb::server {

// Runs one bot's choice of a move and returns its result (see Verwaltung::miss_bots).
using BotMessung = std::function<bool(const std::function<bool()>& entscheidung)>;

class Spielleitung {
  public:
    // A whole game of bots takes a few hundred actions; far more means the rules engine is
    // stuck, and the loop must not hang the server on it.
    static constexpr int MAX_AKTIONEN = 100000;

    Spielleitung(const Vorgaben& vorgaben, std::uint64_t seed, Protokoll protokoll,
                 const Netz& netz, Spielweise bot_stufe)
        : bestand_(vorgaben, seed, std::move(protokoll)), netz_(&netz), bot_stufe_(bot_stufe) {}

    Bestand& bestand() { return bestand_; }
    const Bestand& bestand() const { return bestand_; }
    Spielweise bot_stufe() const { return bot_stufe_; }
    void miss_bots(BotMessung messung) { bot_messung_ = std::move(messung); }

    // A human sits down on the seat, new or `zurueck` to a seat left before, with the token
    // `marke` for the seat (none: empty).
    void besetze(Partie& p, int platz, VerbindungsId id, std::string name, std::string adresse,
                 bool zurueck, std::int64_t jetzt, std::string marke);
    // The seat's human comes back on the connection `id`, from `adresse`, while the connection
    // `alt` still holds the seat: the seat is simply theirs on the new one. The game sees no
    // leaving and no return, so neither its log nor its chat tells of one.
    void uebernimm(Partie& p, int platz, VerbindungsId id, std::string adresse, VerbindungsId alt);
    // The seat's human has gone, from the network `von`: a bot takes the seat.
    void verlasse(Partie& p, int platz, const std::string& von, std::int64_t jetzt);
    void starte(Partie& p, std::int64_t jetzt, const char* grund, const std::string& von = {});

    // One step of the rules engine by `f`, which says whether there was one; if so, the game
    // records it, tells the chat and the log, and the step counts as the game's last action.
    bool aendere(Partie& p, std::int64_t jetzt,
                 const std::function<bool(std::vector<Ereignis>&)>& f);
    // One action of the bot on turn.
    bool bot_spielt(Partie& p, std::vector<Ereignis>& ereignisse);
    // Bot actions until the game ends, or while `farbe` is on turn, or nothing is left to do.
    void bots_spielen(Partie& p, std::int64_t jetzt, std::optional<int> farbe = std::nullopt);
    void spiele_aus_wenn_noetig(Partie& p, std::int64_t jetzt);
    // Tells the chat that the seat's human has left, unless it is kept owed (gegangen_zeilen).
    void sage_gegangen(Partie& p, int platz, std::int64_t jetzt) {
        bestand_.chat_zeilen(p, gegangen_zeilen(p, platz, jetzt));
    }

  private:
    void verlasse_lobby(Partie& p, int platz, const std::string& von);
    void verlasse_spiel(Partie& p, int platz, bool wartet, const std::string& von,
                        std::int64_t jetzt);

    Bestand bestand_;
    const Netz* netz_;     // what the strong level judges by; the manager's owner holds it
    Spielweise bot_stufe_; // plays every bot seat and the turn of a human who timed out
    BotMessung bot_messung_;
};

} // namespace zb::server
