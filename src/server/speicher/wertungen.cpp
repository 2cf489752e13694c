// SPDX-License-Identifier: MIT
#include "server/speicher/wertungen.h"

#include <sqlite3.h>

#include <map>
#include <set>

#include "server/speicher/spalten.h"
#include "server/speicher/wertungsspalten.h"

namespace zb::server {

namespace {

// Points a name's series keeps: every s-th game, s the least power of two that keeps them at
// most this many, and the latest.
constexpr std::int64_t MAX_PUNKTE = 256;

// Doubles the stride until the games fit: 256 games give 1, 257 to 512 give 2, and 513 give 4. No
// games at all give 1, so the result can always be used as a divisor.
std::int64_t schritt_fuer(std::int64_t spiele) {
    std::int64_t s = 1;
    while (spiele > MAX_PUNKTE * s) {
        s *= 2;
    }
    return s;
}

} // namespace

// The order of the placeholders is what the binding code below relies on, so a changed statement
// needs its binds changed with it. The joined text for `ausgang_` is a temporary that lives until
// this call returns, so its pointer must not be kept beyond that.
bool Wertungen::bereite_vor(std::string& fehler) {
    return bereite_anweisungen_vor(
        datei_.db(),
        {
            {&stand_, "SELECT " ZB_STAND_SPALTEN " FROM wertung WHERE name = ?1"},
            {&basis_, "SELECT " ZB_STAND_SPALTEN " FROM wertung_basis WHERE name = ?1"},
            {&ausgang_, std::string(AUSGANG_SQL)
                            .append("WHERE nummer = ?1 AND beendet IS NOT NULL ORDER BY platz")
                            .c_str()},
            {&gewertet_, "SELECT gewertet FROM partie WHERE nummer = ?1"},
            {&naechste_, "UPDATE zaehler SET wert = wert + 1 WHERE name = 'letzte_wertung' "
                         "RETURNING wert"},
            {&setze_gewertet_, "UPDATE partie SET gewertet = ?2 WHERE nummer = ?1"},
            {&stand_neu_, "INSERT OR REPLACE INTO wertung (name, " ZB_STAND_SPALTEN
                          ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"},
            {&basis_neu_, "INSERT OR REPLACE INTO wertung_basis (name, " ZB_STAND_SPALTEN
                          ") VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"},
            {&punkt_neu_, "INSERT OR REPLACE INTO wertung_verlauf (name, spiel, partie, beendet, "
                          "platz, mu, sigma) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"},
            {&punkt_weg_, "DELETE FROM wertung_verlauf WHERE name = ?1 AND spiel = ?2"},
            {&punkte_duenner_, "DELETE FROM wertung_verlauf WHERE name = ?1 AND spiel < ?2 AND "
                               "spiel % ?3 <> 0"},
            {&teilnahme_neu_,
             "INSERT OR REPLACE INTO teilnahme (name, beendet, partie) VALUES (?1, ?2, ?3)"},
            {&teilnahme_weg_, "DELETE FROM teilnahme WHERE partie = ?3 AND name = ?1 AND "
                              "beendet = ?2"},
        },
        fehler);
}

// The standing of `name` from a query bound to it at 1; a new name's when it has none, and
// nothing on failure or a bad row.
std::optional<Spielerwertung> Wertungen::lies(sqlite3_stmt* q, const std::string& name) {
    binde_name(q, 1, name);
    std::optional<Spielerwertung> w;
    // A row is parsed, and no row means a name not seen before, which starts from a default
    // standing. Any other code, or a row that does not parse, leaves `w` empty, which callers take
    // as a failure.
    const int rc = sqlite3_step(q);
    if (rc == SQLITE_ROW) {
        w = stand_aus(q, 0);
    } else if (rc == SQLITE_DONE) {
        w = Spielerwertung{};
    }
    if (!w) {
        datei_.merke_fehler();
    }
    // Runs on every path, as SQLite refuses new binds on a statement that has been stepped and not
    // reset.
    sqlite3_reset(q);
    return w;
}

bool Wertungen::schreibe(sqlite3_stmt* q, const std::string& name, const Spielerwertung& w) {
    binde_stand(q, name, w);
    return datei_.fuehre_aus(q);
}

// The rating after the name's latest game into its series, which then drops what its stride no
// longer keeps; and the game into the name's history.
bool Wertungen::punkt(const std::string& name, const Spielerwertung& w, const Ausgang& a,
                      int platz) {
    sqlite3_stmt* q = punkt_neu_.get();
    binde_name(q, 1, name);
    sqlite3_bind_int64(q, 2, w.spiele);
    sqlite3_bind_int64(q, 3, a.nummer);
    sqlite3_bind_int64(q, 4, a.beendet_ms);
    sqlite3_bind_int(q, 5, platz);
    sqlite3_bind_double(q, 6, w.wertung.mu);
    sqlite3_bind_double(q, 7, w.wertung.sigma);
    if (!datei_.fuehre_aus(q)) {
        return false;
    }
    // The newest game is always stored, so the one before it must go unless the stride keeps it.
    // At 257 games the stride becomes 2: the odd ones below 257 are deleted, leaving 128 even ones
    // and 257 itself. At 258 the stride is unchanged, and only 257 is dropped.
    const std::int64_t n = w.spiele;
    const std::int64_t s = schritt_fuer(n);
    if (n > 1 && s != schritt_fuer(n - 1)) {
        // When the stride doubles, the previous game needs no deletion of its own: its number is
        // 256 times the old stride and so a multiple of the new one.
        binde_name(punkte_duenner_.get(), 1, name);
        sqlite3_bind_int64(punkte_duenner_.get(), 2, n);
        sqlite3_bind_int64(punkte_duenner_.get(), 3, s);
        if (!datei_.fuehre_aus(punkte_duenner_.get())) {
            return false;
        }
    } else if (n > 1 && (n - 1) % s != 0) {
        binde_name(punkt_weg_.get(), 1, name);
        sqlite3_bind_int64(punkt_weg_.get(), 2, n - 1);
        if (!datei_.fuehre_aus(punkt_weg_.get())) {
            return false;
        }
    }
    // Unlike the series, the history is not thinned: each rated game keeps its entry, by which a
    // name's finished games are looked up.
    q = teilnahme_neu_.get();
    binde_name(q, 1, name);
    sqlite3_bind_int64(q, 2, a.beendet_ms);
    sqlite3_bind_int64(q, 3, a.nummer);
    return datei_.fuehre_aus(q);
}

// Moves the standings read through `lesen` and written through `schreiben` (the running ones or
// the basis) by the game `a`; with `mit_verlauf`, into the names' series and histories too.
bool Wertungen::werte_in(sqlite3_stmt* lesen, sqlite3_stmt* schreiben, const Ausgang& a,
                         bool mit_verlauf) {
    // Without a rated game nothing is written and the result is still a success, so `zaehle`
    // leaves such a game marked as counted.
    auto spiel = wertungsspiel(a);
    if (!spiel) {
        return true; // nobody to rate against
    }
    // One standing per name, not per seat: when two seats carry the same name, it is read once and
    // both pointers lead to the same entry. The pointers stay valid while more names are added,
    // because a std::map does not move its elements.
    std::map<std::string, Spielerwertung> staende;
    std::array<Spielerwertung*, ANZAHL_FARBEN> sitze{};
    for (int f = 0; f < ANZAHL_FARBEN; ++f) {
        const std::string& name = spiel->namen[static_cast<std::size_t>(f)];
        auto it = staende.find(name);
        if (it == staende.end()) {
            auto w = lies(lesen, name);
            if (!w) {
                return false;
            }
            it = staende.emplace(name, *w).first;
        }
        sitze[static_cast<std::size_t>(f)] = &it->second;
    }
    bool ok = true;
    // The callback gets a standing without its name, so the name is found by comparing addresses
    // with the map's entries; passing a copy would match none. After a failed write `ok` stays
    // false and the remaining writes are skipped.
    werte(*spiel, sitze, {}, [&](const Spielerwertung& w, int platz) {
        for (const auto& [name, stand] : staende) {
            if (&stand == &w) {
                ok = ok && schreibe(schreiben, name, w) &&
                     (!mit_verlauf || punkt(name, w, a, platz));
            }
        }
    });
    return ok;
}

// Counts a game at most once: the mark in its row is checked first and set before the standings
// move. A false can come after some of these writes, so the caller needs a transaction around the
// call to undo them.
bool Wertungen::zaehle(const Ausgang& a) {
    sqlite3_stmt* q = gewertet_.get();
    sqlite3_bind_int64(q, 1, a.nummer);
    const int rc = sqlite3_step(q);
    // The column is read before the reset, which ends access to the row.
    const bool schon = rc == SQLITE_ROW && sqlite3_column_type(q, 0) != SQLITE_NULL;
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        datei_.merke_fehler();
    }
    sqlite3_reset(q);
    if (rc != SQLITE_ROW) {
        return false; // the game's row is written before it is counted
    }
    if (schon) {
        return true;
    }
    std::optional<std::int64_t> folge;
    // The update hands back the raised counter as a row, so 41 on file becomes 42 and the game
    // gets 42. A value below 1 is refused. The second step below must then report the statement as
    // finished.
    if (sqlite3_step(naechste_.get()) == SQLITE_ROW) {
        folge = zahl_von(naechste_.get(), 0, 1, INT64_MAX);
    }
    if (!folge || sqlite3_step(naechste_.get()) != SQLITE_DONE) {
        datei_.merke_fehler();
        sqlite3_reset(naechste_.get());
        return false;
    }
    sqlite3_reset(naechste_.get());
    sqlite3_bind_int64(setze_gewertet_.get(), 1, a.nummer);
    sqlite3_bind_int64(setze_gewertet_.get(), 2, *folge);
    return datei_.fuehre_aus(setze_gewertet_.get()) &&
           werte_in(stand_.get(), stand_neu_.get(), a, true);
}

bool Wertungen::zaehle_von_datei(PartieNr nummer, std::string& fehler) {
    sqlite3_stmt* q = ausgang_.get();
    sqlite3_bind_int64(q, 1, nummer);
    bool ok = true;
    // The assignment inside the return both passes the result to the reader and keeps it, so that
    // a failed count can be told from a bad row afterwards; each has its reason in a different
    // place.
    auto schlecht = lies_ausgaenge(q, [&](const Ausgang& a) { return ok = zaehle(a); });
    sqlite3_reset(q);
    if (!ok) {
        fehler = datei_.letzter_fehler();
    } else if (schlecht) {
        fehler = *schlecht;
    }
    return ok && !schlecht;
}

bool Wertungen::vergiss(PartieNr nummer) {
    sqlite3_stmt* q = ausgang_.get();
    sqlite3_bind_int64(q, 1, nummer);
    bool ok = true;
    auto schlecht = lies_ausgaenge(q, [&](const Ausgang& a) {
        // Only the basis moves, while the running standings stay as they are. A recount starts
        // from the basis and adds the games still on file, so games must be forgotten in the order
        // they were counted for both to agree.
        ok = werte_in(basis_.get(), basis_neu_.get(), a, false);
        if (auto spiel = wertungsspiel(a)) {
            // The set removes repeated names, so a name on several seats has its history entry
            // deleted once.
            for (const std::string& name :
                 std::set<std::string>(spiel->namen.begin(), spiel->namen.end())) {
                binde_name(teilnahme_weg_.get(), 1, name);
                sqlite3_bind_int64(teilnahme_weg_.get(), 2, a.beendet_ms);
                sqlite3_bind_int64(teilnahme_weg_.get(), 3, a.nummer);
                ok = ok && datei_.fuehre_aus(teilnahme_weg_.get());
            }
        }
        return ok;
    });
    sqlite3_reset(q);
    // Only for a failure in reading the rows; when `ok` is false the failure came from the work in
    // the callback.
    if (schlecht && ok) {
        datei_.merke_fehler();
    }
    return ok && !schlecht;
}

bool zaehle_alle_neu(Datei& datei, std::string& fehler) {
    // The marks must go, or `zaehle` would skip every marked game, and the counter returns to 0 so
    // that the first game gets number 1. The basis goes too, so the new ratings rest only on games
    // still on file.
    for (const char* sql :
         {"DELETE FROM wertung", "DELETE FROM wertung_basis", "DELETE FROM wertung_verlauf",
          "DELETE FROM teilnahme", "UPDATE partie SET gewertet = NULL WHERE gewertet IS NOT NULL",
          "UPDATE zaehler SET wert = 0 WHERE name = 'letzte_wertung'"}) {
        if (sqlite3_exec(datei.db(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
            fehler = datei.sqlite_fehler();
            return false;
        }
    }
    Wertungen w(datei);
    if (!w.bereite_vor(fehler)) {
        return false;
    }
    // The numbers first: the counting writes into the table a running query would walk.
    std::vector<PartieNr> nummern;
    {
        // The block ends the query before the counting begins. Games that ended in the same
        // millisecond are ordered by number, which makes the counting order definite.
        Anweisung q(datei.db(),
                    "SELECT nummer FROM partie WHERE beendet IS NOT NULL ORDER BY beendet, nummer");
        if (sammle_nummern(q.get(), nummern) != SQLITE_DONE) {
            fehler = datei.sqlite_fehler();
            return false;
        }
    }
    // The order matters, as each game moves the standings the one before it left. The first
    // failure stops the loop with the tables already cleared and partly refilled, so this too
    // needs a transaction around it.
    for (PartieNr n : nummern) {
        if (!w.zaehle_von_datei(n, fehler)) {
            return false;
        }
    }
    return true;
}

} // namespace zb::server
