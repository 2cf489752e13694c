// SPDX-License-Identifier: MIT
#include "server/speicher/wertungsabfragen.h"

#include <sqlite3.h>

#include "server/speicher/spalten.h"
#include "server/speicher/wertungsspalten.h"

namespace zb::server {

// Reads standings, rating series and game numbers through four statements, which must be prepared
// here before a read uses them. A read binds its parameters and steps its own statement. Standings
// are decoded by stand_aus, in von directly and in alle through lies_staende, while verlauf checks
// its columns itself. Since the statements are members shared by all calls, two reads of the same
// kind cannot be interleaved on one object.
bool Wertungsabfragen::bereite_vor(std::string& fehler) {
    return bereite_anweisungen_vor(
        datei_.db(),
        {
            {&stand_, "SELECT " ZB_STAND_SPALTEN " FROM wertung WHERE name = ?1"},
            {&alle_, "SELECT name, " ZB_STAND_SPALTEN " FROM wertung"},
            {&verlauf_, "SELECT spiel, partie, beendet, platz, mu, sigma FROM wertung_verlauf "
                        "WHERE name = ?1 ORDER BY spiel"},
            // The name's games walk its key from the cursor down and stop at the limit.
            {&teilnahmen_, "SELECT partie FROM teilnahme WHERE name = ?1 AND (beendet, partie) < "
                           "(?2, ?3) ORDER BY beendet DESC, partie DESC LIMIT ?4"},
        },
        fehler);
}

std::optional<std::vector<std::pair<std::string, Spielerwertung>>>
Wertungsabfragen::alle(std::string& fehler) {
    return lies_staende(alle_.get(), fehler);
}

// Returns nothing both for a name without a row and for a failure. Only the failure sets `fehler`,
// so a caller that must tell them apart passes it in empty.
std::optional<Spielerwertung> Wertungsabfragen::von(const std::string& name, std::string& fehler) {
    sqlite3_stmt* q = stand_.get();
    binde_name(q, 1, name);
    std::optional<Spielerwertung> w;
    const int rc = sqlite3_step(q);
    if (rc == SQLITE_ROW) {
        w = stand_aus(q, 0);
        if (!w) {
            fehler = "a bad rating of " + name;
        }
    } else if (rc != SQLITE_DONE) {
        fehler = datei_.sqlite_fehler();
    }
    // Reached after a row, no row and an error alike. A statement left standing on its row would
    // refuse the next bind and keep its read open.
    sqlite3_reset(q);
    return w;
}

std::optional<std::vector<Wertungspunkt>> Wertungsabfragen::verlauf(const std::string& name,
                                                                    std::string& fehler) {
    sqlite3_stmt* q = verlauf_.get();
    binde_name(q, 1, name);
    std::vector<Wertungspunkt> punkte;
    int rc = 0;
    while ((rc = sqlite3_step(q)) == SQLITE_ROW) {
        auto spiel = zahl_von(q, 0, 1, INT64_MAX);
        auto nummer = zahl_von(q, 1, 1, INT64_MAX);
        auto beendet = zahl_von(q, 2, INT64_MIN, INT64_MAX);
        // One more than the number of colours is accepted too: with four colours a point may carry
        // place 5.
        auto platz = zahl_von(q, 3, 1, ANZAHL_FARBEN + 1);
        // The types are asked first because sqlite3_column_double turns a NULL into 0.0, which
        // would pass for a real rating. SQLite stores a NaN as NULL, so that is caught here as
        // well.
        if (!spiel || !nummer || !beendet || !platz || sqlite3_column_type(q, 4) != SQLITE_FLOAT ||
            sqlite3_column_type(q, 5) != SQLITE_FLOAT) {
            fehler = "a bad point in the rating history of " + name;
            sqlite3_reset(q);
            return std::nullopt;
        }
        punkte.push_back({*spiel,
                          *nummer,
                          *beendet,
                          static_cast<int>(*platz),
                          {sqlite3_column_double(q, 4), sqlite3_column_double(q, 5)}});
    }
    sqlite3_reset(q);
    if (rc != SQLITE_DONE) {
        fehler = datei_.sqlite_fehler();
        return std::nullopt;
    }
    // A name without points gives an empty series, not nothing; nothing means failure.
    return punkte;
}

std::optional<std::vector<PartieNr>> Wertungsabfragen::teilnahmen(const std::string& name,
                                                                  std::size_t grenze,
                                                                  std::optional<BeendetVor> vor,
                                                                  std::string& fehler) {
    sqlite3_stmt* q = teilnahmen_.get();
    // Without a cursor the largest possible pair stands in, so the first page starts at the newest
    // game. The comparison is strict and goes by end, then number: after (500, 7) comes a game
    // (500, 6), then those that ended before 500.
    const BeendetVor v = vor.value_or(BeendetVor{INT64_MAX, INT64_MAX});
    binde_name(q, 1, name);
    sqlite3_bind_int64(q, 2, v.beendet_ms);
    sqlite3_bind_int64(q, 3, v.nummer);
    binde_grenze(q, 4, grenze);
    return lies_nummern(q, fehler);
}

} // namespace zb::server
