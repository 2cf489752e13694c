// SPDX-License-Identifier: MIT
// The running ratings on file, counted as games finish. Each finished game is counted once, in
// the transaction that writes it as finished: it gets its place in the order of counting
// (partie.gewertet), and the standing of each name it rates moves (wertung). Beside them, for
// the player pages: each name's rated games (teilnahme), and a thinned series of its rating
// after them (wertung_verlauf, some 128 to 256 points however many games). A game pruned from
// the file leaves the ratings as they are; what it gave them goes into the basis
// (wertung_basis), the standings a recount of the games still on file starts from. What the
// record's readers ask of these tables is in wertungsabfragen.h, the check that counts them
// again in nachzaehlung.h.
#pragma once

#include <optional>
#include <string>

#include "server/speicher/datei.h"

namespace zb::server {

class Wertungen {
  public:
    explicit Wertungen(Datei& datei) : datei_(datei) {}

    // The statements of the counting; a file opened for reading only needs none.
    bool bereite_vor(std::string& fehler);

    // Inside a write's transaction: counts the finished game of this outcome after every game
    // counted before, unless it was counted already. False on failure (the reason is the
    // file's).
    bool zaehle(const Ausgang& a);
    // The same for the finished game `nummer` as the file has it; the reason on failure.
    bool zaehle_von_datei(PartieNr nummer, std::string& fehler);
    // Inside a prune's transaction, before game `nummer` leaves: what it gave the ratings goes
    // into the basis, and it leaves its names' histories. False on failure.
    bool vergiss(PartieNr nummer);

  private:
    std::optional<Spielerwertung> lies(sqlite3_stmt* q, const std::string& name);
    bool schreibe(sqlite3_stmt* q, const std::string& name, const Spielerwertung& w);
    bool punkt(const std::string& name, const Spielerwertung& w, const Ausgang& a, int platz);
    bool werte_in(sqlite3_stmt* lesen, sqlite3_stmt* schreiben, const Ausgang& a, bool mit_verlauf);

    Datei& datei_;
    Anweisung gewertet_;
    Anweisung naechste_;
    Anweisung setze_gewertet_;
    Anweisung stand_;
    Anweisung stand_neu_;
    Anweisung basis_;
    Anweisung basis_neu_;
    Anweisung punkt_neu_;
    Anweisung punkt_weg_;
    Anweisung punkte_duenner_;
    Anweisung teilnahme_neu_;
    Anweisung teilnahme_weg_;
    Anweisung ausgang_;
};

// Counts every finished game on file anew, in the order of their end (and number): the order
// counts, the series, the histories and the standings are all made again from nothing. The
// upgrade to a file that keeps its ratings runs it, inside the opening's transaction, and so
// does anything that fills a file by other means. False on failure, with the reason.
bool zaehle_alle_neu(Datei& datei, std::string& fehler);

} // namespace zb::server
