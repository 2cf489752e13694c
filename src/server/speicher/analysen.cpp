// SPDX-License-Identifier: MIT
#include "server/speicher/analysen.h"

#include <sqlite3.h>

#include "server/speicher/spalten.h"

namespace zb::server {

namespace {

// The analysis method's version, kept with each analysis: a better method can tell what it has
// not yet looked at again.
constexpr int ANALYSE_VERSION = 1;

} // namespace

// Must succeed before analyse(), ohne_analyse() or veraltete_analysen() runs, since these bind and
// step the statements without checking them. They address parameters and columns by number, so
// changing the order in a query here means changing its reader too.
bool Analysen::bereite_lesen_vor(std::string& fehler) {
    return bereite_anweisungen_vor(
        datei_.db(),
        {
            {&analyse_, "SELECT version, bewertung FROM analyse WHERE partie = ?1"},
            {&patzer_, "SELECT aktion, farbe, figur, besser, chance, beste FROM patzer "
                       "WHERE partie = ?1 ORDER BY aktion"},
            // Both walk a primary key from where the window starts and stop at its end; the
            // second column says whether the game is one asked for.
            {&ohne_analyse_, "SELECT nummer, nummer NOT IN (SELECT partie FROM analyse) FROM "
                             "partie WHERE nummer < ?1 AND beendet IS NOT NULL ORDER BY nummer "
                             "DESC LIMIT ?2"},
            {&veraltet_, "SELECT partie, bewertung <> ?2 FROM analyse WHERE partie > ?1 ORDER BY "
                         "partie LIMIT ?3"},
        },
        fehler);
}

// schreibe_analyse() runs these three in the order listed, inside one transaction.
bool Analysen::bereite_schreiben_vor(std::string& fehler) {
    return bereite_anweisungen_vor(
        datei_.db(),
        {
            {&weg_patzer_, "DELETE FROM patzer WHERE partie = ?1"},
            // Only a game on file as finished gets one: a game gone meanwhile adds no row.
            {&analyse_neu_, "INSERT OR REPLACE INTO analyse (partie, version, bewertung) SELECT "
                            "nummer, ?2, ?3 FROM partie WHERE nummer = ?1 AND beendet IS NOT NULL"},
            {&patzer_neu_, "INSERT INTO patzer (partie, aktion, farbe, figur, besser, chance, "
                           "beste) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"},
        },
        fehler);
}

// Reads the blunders of the game the patzer query is bound to; the reason when one is bad.
std::optional<std::string> Analysen::lies_patzer(Analyse& analyse) {
    // analyse() has already bound the game number and resets the statement afterwards, so the
    // early returns below may leave it in mid-step.
    sqlite3_stmt* q = patzer_.get();
    int rc = 0;
    while ((rc = sqlite3_step(q)) == SQLITE_ROW) {
        // Farbe and the two figures are held to the board's ranges, so a damaged row is reported
        // here and never reaches a caller as an index out of bounds.
        auto aktion = zahl_von(q, 0, 0, INT32_MAX);
        auto farbe = zahl_von(q, 1, 0, ANZAHL_FARBEN - 1);
        auto figur = zahl_von(q, 2, 0, FIGUREN_PRO_FARBE - 1);
        auto besser = zahl_von(q, 3, 0, FIGUREN_PRO_FARBE - 1);
        // The storage type has to be looked at first, because sqlite3_column_double converts
        // silently: a NULL would read as 0.0 and pass for a real chance.
        const int tc = sqlite3_column_type(q, 4);
        const int tb = sqlite3_column_type(q, 5);
        if (!aktion || !farbe || !figur || !besser || tc != SQLITE_FLOAT || tb != SQLITE_FLOAT) {
            return std::string("a bad blunder in its analysis");
        }
        analyse.patzer.push_back({static_cast<std::size_t>(*aktion), static_cast<int>(*farbe),
                                  static_cast<int>(*figur), static_cast<int>(*besser),
                                  sqlite3_column_double(q, 4), sqlite3_column_double(q, 5)});
    }
    if (rc != SQLITE_DONE) {
        return datei_.sqlite_fehler();
    }
    return std::nullopt;
}

// An empty result has two meanings: with `fehler` untouched the game has no analysis, with
// `fehler` set reading failed. A caller that tells them apart must pass an empty `fehler`.
std::optional<Analyse> Analysen::analyse(PartieNr nummer, std::string& fehler) {
    std::optional<std::string> schlecht;
    std::optional<Analyse> analyse;
    try {
        sqlite3_bind_int64(analyse_.get(), 1, nummer);
        int rc = sqlite3_step(analyse_.get());
        if (rc == SQLITE_ROW && !ist_text(analyse_.get(), 1)) {
            schlecht = "its analysis names no evaluation";
        } else if (rc == SQLITE_ROW) {
            analyse.emplace();
            analyse->bewertung = text_von(analyse_.get(), 1);
            sqlite3_bind_int64(patzer_.get(), 1, nummer);
            schlecht = lies_patzer(*analyse);
        } else if (rc != SQLITE_DONE) {
            schlecht = datei_.sqlite_fehler();
        }
    } catch (...) {
        schlecht.emplace();
        nenne_ausnahme(*schlecht);
    }
    // Reached after an exception as well. A statement left in mid-step would keep its read open on
    // the database and could not be bound again for the next game.
    sqlite3_reset(analyse_.get());
    sqlite3_reset(patzer_.get());
    // A bad blunder also discards the evaluation already read, so a caller gets a whole analysis
    // or none.
    if (schlecht) {
        fehler = "game " + std::to_string(nummer) + ": " + *schlecht;
        return std::nullopt;
    }
    return analyse;
}

// Adds the blunders of the analysis, inside the transaction that keeps it.
bool Analysen::schreibe_patzer(PartieNr nummer, const Analyse& analyse) {
    // An analysis without blunders skips the loop and counts as success. The first insert that
    // fails ends it, and the false keeps schreibe_analyse() from confirming.
    sqlite3_stmt* q = patzer_neu_.get();
    for (const Patzer& p : analyse.patzer) {
        sqlite3_bind_int64(q, 1, nummer);
        sqlite3_bind_int64(q, 2, static_cast<sqlite3_int64>(p.aktion));
        sqlite3_bind_int(q, 3, p.farbe);
        sqlite3_bind_int(q, 4, p.figur);
        sqlite3_bind_int(q, 5, p.besser);
        sqlite3_bind_double(q, 6, p.chance);
        sqlite3_bind_double(q, 7, p.beste);
        if (!datei_.fuehre_aus(q)) {
            return false;
        }
    }
    return true;
}

bool Analysen::schreibe_analyse(PartieNr nummer, const Analyse& analyse, std::string& fehler) {
    try {
        Datei::Transaktion t(datei_);
        bool ok = t.beginne();
        sqlite3_bind_int64(weg_patzer_.get(), 1, nummer);
        // The old blunders go first so that none survive beside the new ones: replacing an
        // analysis of five blunders with one of three leaves three rows, not eight. Once `ok` is
        // false, later statements are still bound but no longer run.
        ok = ok && datei_.fuehre_aus(weg_patzer_.get());
        sqlite3_bind_int64(analyse_neu_.get(), 1, nummer);
        sqlite3_bind_int(analyse_neu_.get(), 2, ANALYSE_VERSION);
        sqlite3_bind_text(analyse_neu_.get(), 3, analyse.bewertung.data(),
                          static_cast<int>(analyse.bewertung.size()), SQLITE_TRANSIENT);
        ok = ok && datei_.fuehre_aus(analyse_neu_.get());
        // sqlite3_changes counts the rows of the latest insert, so it must be asked before
        // schreibe_patzer() inserts more. Zero means the SELECT found no finished game; the return
        // then skips bestaetige().
        if (ok && sqlite3_changes(datei_.db()) == 0) {
            fehler = "game " + std::to_string(nummer) + " is not on file as finished";
            return false;
        }
        if (ok && schreibe_patzer(nummer, analyse) && t.bestaetige()) {
            return true;
        }
        fehler = datei_.letzter_fehler();
    } catch (...) {
        nenne_ausnahme(fehler);
    }
    return false;
}

// Reads a window whose query gives a game number and whether it is asked for; the next window
// starts after its last game, unless the window was not full.
std::optional<Durchgang> Analysen::lies_fenster(sqlite3_stmt* q, std::size_t fenster,
                                                std::string& fehler) {
    Durchgang d;
    std::size_t gesehen = 0;
    PartieNr letzte = 0;
    int rc = 0;
    while ((rc = sqlite3_step(q)) == SQLITE_ROW) {
        auto n = zahl_von(q, 0, 1, INT64_MAX);
        auto gefragt = zahl_von(q, 1, 0, 1);
        if (!n || !gefragt) {
            // Borrowed as a marker so that a bad row leaves through the same error path as a
            // failed step; the message is chosen by it below.
            rc = SQLITE_CORRUPT;
            break;
        }
        // Counts games not asked for too, as the window is measured in rows walked. With a window
        // of 3 and rows 9, 8, 7 of which 8 is not asked for, `nummern` is 9 and 7 and `weiter` is
        // 7. `nummern` can even be empty while `weiter` is set, so only a missing `weiter` ends
        // the walk.
        ++gesehen;
        letzte = *n;
        if (*gefragt == 1) {
            d.nummern.push_back(*n);
        }
    }
    if (rc != SQLITE_DONE) {
        fehler = rc == SQLITE_CORRUPT ? std::string("a bad game number") : datei_.sqlite_fehler();
        sqlite3_reset(q);
        return std::nullopt;
    }
    sqlite3_reset(q);
    // A window of 0 sees 0 rows and would otherwise count as full, handing out 0 as the place to
    // go on.
    if (gesehen == fenster && fenster > 0) {
        d.weiter = letzte;
    }
    return d;
}

// Walks from the newest game down. `vor` is exclusive, so passing the last `weiter` continues
// without repeating a game; without it the walk starts at the top.
std::optional<Durchgang> Analysen::ohne_analyse(std::optional<PartieNr> vor, std::size_t fenster,
                                                std::string& fehler) {
    return ohne_ausnahme(fehler, [&] {
        sqlite3_stmt* q = ohne_analyse_.get();
        sqlite3_bind_int64(q, 1, vor.value_or(INT64_MAX));
        binde_grenze(q, 2, fenster);
        return lies_fenster(q, fenster, fehler);
    });
}

// Walks upwards, with `nach` exclusive; 0 starts at the beginning, as game numbers start at 1. An
// analysis is asked for when its stored evaluation differs from `bewertung`; the stored version
// plays no part.
std::optional<Durchgang> Analysen::veraltete_analysen(const std::string& bewertung, PartieNr nach,
                                                      std::size_t fenster, std::string& fehler) {
    return ohne_ausnahme(fehler, [&] {
        sqlite3_stmt* q = veraltet_.get();
        sqlite3_bind_int64(q, 1, nach);
        // SQLITE_TRANSIENT makes SQLite copy the text, so the binding does not depend on how long
        // the caller's string lives.
        sqlite3_bind_text(q, 2, bewertung.data(), static_cast<int>(bewertung.size()),
                          SQLITE_TRANSIENT);
        binde_grenze(q, 3, fenster);
        return lies_fenster(q, fenster, fehler);
    });
}

} // namespace zb::server
