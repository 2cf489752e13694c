// SPDX-License-Identifier: MIT
// The games this server plays, on file: read back at the start, written whole after each change,
// taken off when given up, and pruned from the record when their time is up. Their logs are
// written through Protokolle.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/speicher/datei.h"

namespace zb::server {

// Reads every started, unfinished game and the game counter, inside the opening's transaction;
// the first problem found, when there is one.
std::optional<std::string> lies_laufende(sqlite3* db, Geladen& geladen);

class Protokolle;
class Wertungen;

class Partien {
  public:
    Partien(Datei& datei, Wertungen& wertungen, Protokolle& protokolle)
        : datei_(datei), wertungen_(wertungen), protokolle_(protokolle) {}

    bool bereite_vor(std::string& fehler);
    // Notes the games read at the start as written, with what of each is on file.
    void merke(const std::vector<Partie>& gelesen);

    // See Speicher.
    bool schreibe(const Partie& p, std::string& fehler);
    bool entferne(PartieNr nummer, std::string& fehler);
    std::optional<std::size_t> raeume_auf(std::int64_t grenze_ms, std::size_t hoechstens,
                                          std::string& fehler, std::vector<PartieNr>* weg);

  private:
    // What of a game is on file.
    struct AufDatei {
        std::uint64_t chat = 0;   // the number of its newest chat line on file
        std::size_t aktionen = 0; // its log entries on file
        // The collapses of its log (Partie::protokoll_kuerzungen) the entries on file know of.
        std::uint64_t kuerzungen = 0;
        // Written as finished: its log on file is packed (aktionen entries), it was counted
        // for the ratings, and it is kept, not taken off by entferne.
        bool beendet = false;
    };

    bool schreibe_in_transaktion(const Partie& p, const AufDatei& auf_datei);
    bool schreibe_zeile(const Partie& p);
    bool schreibe_plaetze(const Partie& p);
    bool schreibe_chat(const Partie& p, std::uint64_t geschrieben);
    bool schreibe_beendete(const Partie& p, const AufDatei& auf_datei);
    bool zaehle_hoch(const Partie& p);
    bool loesche(PartieNr nummer);

    Datei& datei_;
    Wertungen& wertungen_;
    Protokolle& protokolle_;
    Anweisung partie_;
    Anweisung platz_;
    Anweisung chat_neu_;
    Anweisung chat_alt_;
    Anweisung zaehler_;
    Anweisung weg_partie_;
    Anweisung weg_plaetze_;
    Anweisung weg_analyse_;
    Anweisung weg_patzer_;
    Anweisung alte_;
    // The games on file, each with what of it is written there.
    std::unordered_map<PartieNr, AufDatei> auf_datei_;
};

} // namespace zb::server
