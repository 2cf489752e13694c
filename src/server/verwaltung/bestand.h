// SPDX-License-Identifier: MIT
// The games the lobby and game manager keeps, by number, with their books: which changed since
// the state file was last brought in step, when each has something due, where a join finds its
// seat, and which wait for their humans to come back. Every change of a game is marked here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "server/spiel/bot.h"
#include "server/spiel/partie.h"
#include "server/verwaltung/fristen.h"
#include "server/verwaltung/sitzindex.h"
#include "server/verwaltung/vorgaben.h"

namespace zb::server {

// Games one network can leave waiting for it; leaving one more gives up the one that has waited
// longest. Without a cap, a peer that starts a game and leaves, again and again, would fill
// memory and the file with games nobody comes back to.
inline constexpr std::size_t MAX_WARTENDE_PRO_ADRESSE = 16;

// Receives one event for the log: the game's number (0 for none), the text, and the network
// (netz_von) of the peer whose request caused it, empty for the server's own events. The
// network lets the log hold back a flood caused by one peer.
using Protokoll =
    std::function<void(PartieNr partie, const std::string& text, const std::string& netz)>;

class Bestand {
  public:
    Bestand(const Vorgaben& vorgaben, std::uint64_t seed, Protokoll protokoll);

    const Vorgaben& vorgaben() const { return vorgaben_; }
    // The wall clock at the manager's time `jetzt`, for the games' own records.
    std::int64_t wanduhr(std::int64_t jetzt) const { return vorgaben_.wanduhr_ab_ms + jetzt; }
    // The network of an address, as every rule per peer counts it.
    std::string netz(std::string_view adresse) const;
    void log(const Partie& p, const std::string& text, const std::string& netz = {}) const;

    const std::map<PartieNr, Partie>& partien() const { return partien_; }
    Partie* partie(PartieNr nummer);
    const Partie* partie(PartieNr nummer) const;
    Partie& neue_lobby(Spielweise bot_stufe);
    void entferne(Partie& p, const std::string& grund, const std::string& von = {});

    Sitzindex& sitzindex() { return index_; }
    Partie* finde_verlassen(const std::string& name, std::string_view adresse, int* platz) {
        return index_.finde_verlassen(partien_, name, adresse, platz);
    }
    Partie* finde_marke(const std::string& name, std::string_view marke, int* platz) {
        return index_.finde_marke(partien_, name, marke, platz);
    }
    Partie* offene_lobby();

    void markiere(Partie& p);
    std::vector<PartieNr> nimm_geaenderte();
    void chat_zeile(Partie& p, std::string zeile);
    void chat_zeilen(Partie& p, std::vector<std::string> zeilen);

    void neu_planen(const Partie& p) { fristen_.neu_planen(p.nummer); }
    void plane_alle() { fristen_.plane_alle(partien_); }
    std::optional<std::int64_t> naechste_frist() { return fristen_.naechste(partien_); }
    std::vector<PartieNr> nimm_faellige(std::int64_t jetzt, std::size_t hoechstens) {
        return fristen_.nimm_faellige(partien_, jetzt, hoechstens);
    }

    // The game's last human has left from `adresse`: it waits for one to come back.
    void warte(Partie& p, const std::string& adresse, std::int64_t jetzt);
    void ende_warten(Partie& p);
    // Room for one more game, for a join from the network `von`: when the server holds
    // max_partien, the game that has waited longest is given up. False when none waits and
    // so no room can be made.
    bool mache_platz(const std::string& von);

    // Takes in games read back from the state file (see Verwaltung::stelle_wieder_her).
    void nimm_auf(std::vector<Partie> partien, PartieNr letzte_nummer, std::int64_t jetzt);

  private:
    void nimm_auf(Partie& p, std::int64_t jetzt);
    void begrenze_wartende(const std::string& netz);
    void begrenze_alle_wartenden(const std::string& von);
    void gib_laengstwartende_auf(const std::string& grund, const std::string& von);

    Vorgaben vorgaben_;
    Rng rng_; // seeds each new game's own generator
    Protokoll protokoll_;
    PartieNr letzte_nummer_ = 0;
    std::map<PartieNr, Partie> partien_; // by number, so the newest comes last
    Fristen fristen_;
    Sitzindex index_;
    // Waiting games by the network whose leaving made them wait, longest waiting first.
    std::unordered_map<std::string, std::set<std::pair<std::int64_t, PartieNr>>> wartende_;
    // All waiting games, longest waiting first: the first given up when room is needed.
    std::set<std::pair<std::int64_t, PartieNr>> alle_wartenden_;
    std::vector<PartieNr> geaenderte_; // in the order of their first change since nimm_geaenderte()
    std::unordered_set<PartieNr> geaendert_;
};

} // namespace zb::server
