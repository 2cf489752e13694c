// SPDX-License-Identifier: MIT
#include "server/speicher/wertungen.h"

#include <sqlite3.h>

#include <cmath>
#include <map>
#include <set>

#include "server/speicher/spalten.h"

namespace zb::server {

namespace {

// Points a name's series keeps: every s-th game, s the least power of two that keeps them at
// most this many, and the latest.
constexpr std::int64_t MAX_PUNKTE = 256;

// The least power of two that leaves at most MAX_PUNKTE multiples of itself among the games 1 to
// `spiele`. For 256 games it is 1, for 257 to 512 it is 2, from 513 on it is 4. Zero games give 1,
// so the result can be used as a divisor without a check.
std::int64_t schritt_fuer(std::int64_t spiele) {
    std::int64_t s = 1;
    while (spiele > MAX_PUNKTE * s) {
        s *= 2;
    }
    return s;
}

// A macro and not a constant, so that the compiler can paste it between the string literals of the
// statements below. The order is a contract: stand_aus reads these columns by offset, and
// binde_stand binds them as parameters 2 to 9 after the name. A column added or moved here has to
// be followed in both.
#define ZB_STAND_SPALTEN "mu, sigma, spiele, letzte, erste, zweite, dritte, vierte"

// The standing in the current row of a query whose columns from `erste` on are
// ZB_STAND_SPALTEN; nothing when one is bad.
std::optional<Spielerwertung> stand_aus(sqlite3_stmt* q, int erste) {
    Spielerwertung w;
    // SQLite would turn a NULL or a text into 0.0 when asked for a double, so the stored type is
    // looked at before the value. That makes a damaged row a failure instead of a plausible rating
    // of zero.
    if (sqlite3_column_type(q, erste) != SQLITE_FLOAT ||
        sqlite3_column_type(q, erste + 1) != SQLITE_FLOAT) {
        return std::nullopt;
    }
    w.wertung = {sqlite3_column_double(q, erste), sqlite3_column_double(q, erste + 1)};
    // The counts are capped at INT32_MAX because they are narrowed to int below; the number of the
    // last game keeps its full 64 bits. Infinity is a valid stored float and passes the type
    // check, hence the separate isfinite tests.
    auto spiele = zahl_von(q, erste + 2, 0, INT32_MAX);
    auto letzte = zahl_von(q, erste + 3, 0, INT64_MAX);
    if (!spiele || !letzte || !std::isfinite(w.wertung.mu) || !std::isfinite(w.wertung.sigma)) {
        return std::nullopt;
    }
    w.spiele = static_cast<int>(*spiele);
    w.letzte = *letzte;
    for (int i = 0; i < ANZAHL_FARBEN; ++i) {
        auto n = zahl_von(q, erste + 4 + i, 0, INT32_MAX);
        if (!n) {
            return std::nullopt;
        }
        w.plaetze[static_cast<std::size_t>(i)] = static_cast<int>(*n);
    }
    return w;
}

// Reads the outcomes a query finds, whose columns are nummer, beendet, bot_stufe, platzierung,
// platz, name, mensch with each game's seats in order; `jedes` sees each game. The reason when
// one is bad.
std::optional<std::string> lies_ausgaenge(sqlite3_stmt* q,
                                          const std::function<bool(const Ausgang&)>& jedes) {
    // Number 0 means that no game has been started yet. It cannot clash with a row, whose number
    // is read with a lower bound of 1.
    Ausgang a;
    int sitze = 0; // of the game in a
    // A game is complete only when the next one begins or the rows end, so this runs at both
    // points. It passes the game on only with all its seats filled. When `jedes` returns false,
    // the reason comes from the connection; callers that need to tell a failed write from a bad
    // row keep a flag of their own.
    auto gib_ab = [&]() -> std::optional<std::string> {
        if (sitze != ANZAHL_FARBEN) {
            return "game " + std::to_string(a.nummer) + ": seats missing";
        }
        if (!jedes(a)) {
            return std::string("cannot be written: ") + sqlite3_errmsg(sqlite3_db_handle(q));
        }
        return std::nullopt;
    };
    int rc = 0;
    while ((rc = sqlite3_step(q)) == SQLITE_ROW) {
        auto nummer = zahl_von(q, 0, 1, INT64_MAX - 1);
        auto beendet = zahl_von(q, 1, INT64_MIN, INT64_MAX);
        auto platz = zahl_von(q, 4, 0, ANZAHL_FARBEN - 1);
        auto mensch = zahl_von(q, 6, 0, 1);
        if (!nummer || !beendet || !platz || !mensch || !ist_text(q, 2) || !ist_text(q, 3) ||
            !ist_text(q, 5)) {
            return std::string("a finished game with a bad field");
        }
        // A change of number is the only sign of a new game, so the query must deliver the rows of
        // one game next to each other. With rows 7/0, 7/1, 7/2, 7/3, 8/0 (game/seat), the fifth
        // hands over game 7 and starts game 8.
        if (*nummer != a.nummer) {
            if (a.nummer != 0) {
                if (auto schlecht = gib_ab()) {
                    return schlecht;
                }
            }
            auto platzierung = zahlen_von(text_von(q, 3));
            if (!platzierung) {
                return "game " + std::to_string(*nummer) + ": unreadable placings";
            }
            a = Ausgang{
                *nummer, *beendet, std::string(text_von(q, 2)), {}, std::move(*platzierung)};
            sitze = 0;
        }
        // The seat must equal the count so far, which rules out gaps, duplicates and wrong order
        // in one test. It also guards the array: after the last seat `sitze` is ANZAHL_FARBEN, a
        // value the range check on `platz` above never lets through, so a surplus row is refused
        // here before the index is used.
        if (*platz != sitze) {
            return "game " + std::to_string(a.nummer) + ": a bad seat";
        }
        a.plaetze[static_cast<std::size_t>(sitze)].name = text_von(q, 5);
        a.plaetze[static_cast<std::size_t>(sitze)].mensch = *mensch == 1;
        ++sitze;
    }
    // After a failed step the game still being collected is dropped, but those before it have
    // already gone to `jedes`. A caller that writes in its callback must be able to undo that.
    if (rc != SQLITE_DONE) {
        return std::string(sqlite3_errmsg(sqlite3_db_handle(q)));
    }
    // The last game has no successor to trigger its handover. A query without rows ends below
    // instead, without an error and without one call of `jedes`.
    if (a.nummer != 0) {
        return gib_ab();
    }
    return std::nullopt;
}

// The users append their own WHERE and ORDER BY. Whatever the order of the games, it has to end
// with `platz` and keep each game's rows together, or lies_ausgaenge refuses the result.
constexpr const char* AUSGANG_SQL =
    "SELECT nummer, beendet, bot_stufe, platzierung, platz, name, mensch FROM partie JOIN platz "
    "ON partie = nummer ";

// Fills the parameters of both stand_neu_ and basis_neu_, which share one layout: the name at 1,
// mu and sigma at 2 and 3, the games at 4, the last game at 5 and the place counts from 6 on.
bool binde_stand(sqlite3_stmt* q, const std::string& name, const Spielerwertung& w) {
    sqlite3_bind_text(q, 1, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_double(q, 2, w.wertung.mu);
    sqlite3_bind_double(q, 3, w.wertung.sigma);
    sqlite3_bind_int64(q, 4, w.spiele);
    sqlite3_bind_int64(q, 5, w.letzte);
    for (int i = 0; i < ANZAHL_FARBEN; ++i) {
        sqlite3_bind_int64(q, 6 + i, w.plaetze[static_cast<std::size_t>(i)]);
    }
    return true;
}

// SQLITE_TRANSIENT makes SQLite copy the text at once, so the string need not outlive the call,
// however long the statement keeps its binding.
void binde_name(sqlite3_stmt* q, int stelle, const std::string& name) {
    sqlite3_bind_text(q, stelle, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
}

} // namespace

// These statements change nothing, so they can be prepared without the writing ones. The reverse
// does not hold: counting also reads through stand_, and vergiss through basis_ and ausgang_, so a
// writer prepares both sets. The text built for ausgang_ is a temporary that lives until the end
// of the whole call expression, long enough for the preparing.
bool Wertungen::bereite_lesen_vor(std::string& fehler) {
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
            {&basis_, "SELECT " ZB_STAND_SPALTEN " FROM wertung_basis WHERE name = ?1"},
            {&ausgang_, std::string(AUSGANG_SQL)
                            .append("WHERE nummer = ?1 AND beendet IS NOT NULL ORDER BY platz")
                            .c_str()},
        },
        fehler);
}

// teilnahme_weg_ names its parameters out of order in the text, but with the same meaning as
// teilnahme_neu_: 1 the name, 2 the end time, 3 the game. punkte_duenner_ spares the multiples of
// its stride and everything from game ?2 on, which is how the latest point survives.
bool Wertungen::bereite_schreiben_vor(std::string& fehler) {
    return bereite_anweisungen_vor(
        datei_.db(),
        {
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
    const int rc = sqlite3_step(q);
    if (rc == SQLITE_ROW) {
        w = stand_aus(q, 0);
    } else if (rc == SQLITE_DONE) {
        // A name without a row starts from a default standing, so the first game of a new name
        // takes the same path as later ones. `von` differs here: it reports such a name as having
        // none.
        w = Spielerwertung{};
    }
    if (!w) {
        // Noted before the reset, while the connection still speaks of this step.
        datei_.merke_fehler();
    }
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
    // `w` must already include the game, since w.spiele is the number the point is stored under.
    // The new point goes in first and the thinning follows, so the series always ends with the
    // latest game.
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
    const std::int64_t n = w.spiele;
    const std::int64_t s = schritt_fuer(n);
    // The stride has just doubled, so the whole series is thinned once. At n = 257 it goes from 1
    // to 2: the odd games 1 to 255 are deleted, leaving the 128 even ones and game 257 itself, 129
    // points.
    if (n > 1 && s != schritt_fuer(n - 1)) {
        binde_name(punkte_duenner_.get(), 1, name);
        sqlite3_bind_int64(punkte_duenner_.get(), 2, n);
        sqlite3_bind_int64(punkte_duenner_.get(), 3, s);
        if (!datei_.fuehre_aus(punkte_duenner_.get())) {
            return false;
        }
    } else if (n > 1 && (n - 1) % s != 0) {
        // With an unchanged stride only the previous point can be superfluous: it was kept as the
        // latest and is that no more. At n = 258 and stride 2, game 257 goes; at n = 259, game 258
        // stays because it is a multiple of 2. Each game thus costs at most one deletion outside a
        // doubling.
        binde_name(punkt_weg_.get(), 1, name);
        sqlite3_bind_int64(punkt_weg_.get(), 2, n - 1);
        if (!datei_.fuehre_aus(punkt_weg_.get())) {
            return false;
        }
    }
    // Unlike the series, the history is not thinned: each rated game gets an entry, which stays
    // until vergiss removes it.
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
    auto spiel = wertungsspiel(a);
    if (!spiel) {
        return true; // nobody to rate against
    }
    // Keyed by name, because one name may hold several seats, as bots of one level do: seats A, B,
    // B, C give three standings, and both B seats point to the same one. A std::map never moves
    // its elements, so the pointers in `sitze` stay valid while further names are added.
    std::map<std::string, Spielerwertung> staende;
    std::array<Spielerwertung*, ANZAHL_FARBEN> sitze{};
    for (int f = 0; f < ANZAHL_FARBEN; ++f) {
        const std::string& name = spiel->namen[static_cast<std::size_t>(f)];
        auto it = staende.find(name);
        if (it == staende.end()) {
            // All standings are read before the first is changed or written. A failure here
            // therefore leaves the tables as they were.
            auto w = lies(lesen, name);
            if (!w) {
                return false;
            }
            it = staende.emplace(name, *w).first;
        }
        sitze[static_cast<std::size_t>(f)] = &it->second;
    }
    bool ok = true;
    werte(*spiel, sitze, {}, [&](const Spielerwertung& w, int platz) {
        // The callback gets a standing but no name, so the name is found by address. Comparing
        // values would not do, as two new names can have equal standings. Once a write has failed,
        // `ok` keeps the remaining ones from being tried.
        for (const auto& [name, stand] : staende) {
            if (&stand == &w) {
                ok = ok && schreibe(schreiben, name, w) &&
                     (!mit_verlauf || punkt(name, w, a, platz));
            }
        }
    });
    return ok;
}

// Counting the same game again is harmless: a game that has its `gewertet` number returns true at
// once. No transaction is opened here, and a false may come after some of the writes, so the
// caller's transaction has to enclose the call and be rolled back.
bool Wertungen::zaehle(const Ausgang& a) {
    sqlite3_stmt* q = gewertet_.get();
    sqlite3_bind_int64(q, 1, a.nummer);
    const int rc = sqlite3_step(q);
    // Read before the reset, after which the column is no longer available.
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
    // One statement raises the counter and returns the new value: from 41 it becomes 42, and this
    // game gets 42. If the counter's row is missing there is no result row, which counts as a
    // failure. The second step must report SQLITE_DONE for the update to have finished.
    if (sqlite3_step(naechste_.get()) == SQLITE_ROW) {
        folge = zahl_von(naechste_.get(), 0, 1, INT64_MAX);
    }
    if (!folge || sqlite3_step(naechste_.get()) != SQLITE_DONE) {
        datei_.merke_fehler();
        sqlite3_reset(naechste_.get());
        return false;
    }
    sqlite3_reset(naechste_.get());
    // The number is given even to a game that werte_in finds nobody to rate in. It fixes the
    // game's place in the order that `pruefe` replays, and it is what stops a second count.
    sqlite3_bind_int64(setze_gewertet_.get(), 1, a.nummer);
    sqlite3_bind_int64(setze_gewertet_.get(), 2, *folge);
    return datei_.fuehre_aus(setze_gewertet_.get()) &&
           werte_in(stand_.get(), stand_neu_.get(), a, true);
}

bool Wertungen::zaehle_von_datei(PartieNr nummer, std::string& fehler) {
    sqlite3_stmt* q = ausgang_.get();
    sqlite3_bind_int64(q, 1, nummer);
    bool ok = true;
    // With a single game the callback runs only after the query's last row, so `zaehle` does not
    // write into `partie` while this statement is still walking it. The assignment in the return
    // keeps the outcome, so that a failed count can be told from unreadable rows below. A number
    // without a finished game yields no rows and counts as success.
    auto schlecht = lies_ausgaenge(q, [&](const Ausgang& a) { return ok = zaehle(a); });
    sqlite3_reset(q);
    if (!ok) {
        fehler = datei_.letzter_fehler();
    } else if (schlecht) {
        fehler = *schlecht;
    }
    return ok && !schlecht;
}

// Has to run while the game's rows are still on file, since it reads the outcome from them. It
// moves the basis by the game, while the running standings and the series stay untouched. Games
// must be forgotten in the order they were counted: after 1, 2, 3 were counted and 1 is forgotten,
// the basis is the state after 1, and replaying 2 and 3 leads to the current standings again.
bool Wertungen::vergiss(PartieNr nummer) {
    sqlite3_stmt* q = ausgang_.get();
    sqlite3_bind_int64(q, 1, nummer);
    bool ok = true;
    auto schlecht = lies_ausgaenge(q, [&](const Ausgang& a) {
        ok = werte_in(basis_.get(), basis_neu_.get(), a, false);
        if (auto spiel = wertungsspiel(a)) {
            // The set reduces a name with several seats to one, matching the single history entry
            // it has for this game.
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
    // A failed write has cleared `ok`, so this branch takes only the case where reading the
    // outcome itself went wrong.
    if (schlecht && ok) {
        datei_.merke_fehler();
    }
    return ok && !schlecht;
}

std::optional<std::vector<std::pair<std::string, Spielerwertung>>>
Wertungen::alle(std::string& fehler) {
    return lies_staende(alle_.get(), fehler);
}

// Every standing a query gives whose columns are name and then ZB_STAND_SPALTEN; the query is
// reset afterwards.
std::optional<std::vector<std::pair<std::string, Spielerwertung>>>
Wertungen::lies_staende(sqlite3_stmt* q, std::string& fehler) {
    std::vector<std::pair<std::string, Spielerwertung>> liste;
    int rc = 0;
    while ((rc = sqlite3_step(q)) == SQLITE_ROW) {
        // The standing starts at column 1, after the name. One bad row discards the whole list, so
        // a caller never takes a partial ranking for a full one.
        auto w = stand_aus(q, 1);
        if (!w || !ist_text(q, 0)) {
            fehler = "a bad rating";
            sqlite3_reset(q);
            return std::nullopt;
        }
        liste.emplace_back(std::string(text_von(q, 0)), *w);
    }
    if (rc != SQLITE_DONE) {
        fehler = datei_.sqlite_fehler();
        sqlite3_reset(q);
        return std::nullopt;
    }
    sqlite3_reset(q);
    return liste;
}

std::optional<Spielerwertung> Wertungen::von(const std::string& name, std::string& fehler) {
    sqlite3_stmt* q = stand_.get();
    binde_name(q, 1, name);
    std::optional<Spielerwertung> w;
    const int rc = sqlite3_step(q);
    // A name without a row leaves both the result and `fehler` empty, which is how the caller
    // tells an unknown name from a failure.
    if (rc == SQLITE_ROW) {
        w = stand_aus(q, 0);
        if (!w) {
            fehler = "a bad rating of " + name;
        }
    } else if (rc != SQLITE_DONE) {
        fehler = datei_.sqlite_fehler();
    }
    sqlite3_reset(q);
    return w;
}

std::optional<std::vector<Wertungspunkt>> Wertungen::verlauf(const std::string& name,
                                                             std::string& fehler) {
    sqlite3_stmt* q = verlauf_.get();
    binde_name(q, 1, name);
    std::vector<Wertungspunkt> punkte;
    int rc = 0;
    while ((rc = sqlite3_step(q)) == SQLITE_ROW) {
        auto spiel = zahl_von(q, 0, 1, INT64_MAX);
        auto nummer = zahl_von(q, 1, 1, INT64_MAX);
        auto beendet = zahl_von(q, 2, INT64_MIN, INT64_MAX);
        // Here `platz` is a placing and starts at 1, whereas in lies_ausgaenge it is a seat and
        // starts at 0.
        auto platz = zahl_von(q, 3, 1, ANZAHL_FARBEN + 1);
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
    return punkte;
}

std::optional<std::vector<PartieNr>> Wertungen::teilnahmen(const std::string& name,
                                                           std::size_t grenze,
                                                           std::optional<BeendetVor> vor,
                                                           std::string& fehler) {
    sqlite3_stmt* q = teilnahmen_.get();
    // Without a cursor the greatest possible pair is used, so one statement serves the first page
    // and the later ones. The pairs compare by time first and then by number: a cursor of (1000,
    // 7) lets through (1000, 6) and (999, 50), but not (1000, 7) itself.
    const BeendetVor v = vor.value_or(BeendetVor{INT64_MAX, INT64_MAX});
    binde_name(q, 1, name);
    sqlite3_bind_int64(q, 2, v.beendet_ms);
    sqlite3_bind_int64(q, 3, v.nummer);
    binde_grenze(q, 4, grenze);
    return lies_nummern(q, fehler);
}

// The basis, then every game on file in the order it was counted in, as a list in memory; each
// name's standing against the one on file.
std::optional<Wertungspruefung> Wertungen::pruefe(std::string& fehler) {
    // One read transaction: a server writing the file meanwhile changes nothing this sees.
    struct Lesen {
        sqlite3* db;
        bool ok;
        explicit Lesen(sqlite3* d)
            : db(d), ok(sqlite3_exec(d, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK) {}
        // Ends the transaction on every way out of the function. Being declared before the
        // statements, it is destroyed after them, when they are already finalised. The flag
        // matters: if BEGIN failed because a transaction was already open, a COMMIT here would end
        // that other one.
        ~Lesen() {
            if (ok) {
                sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
            }
        }
    } lesen(datei_.db());
    if (!lesen.ok) {
        fehler = datei_.sqlite_fehler();
        return std::nullopt;
    }
    Rangliste soll;
    Wertungspruefung p;
    {
        Anweisung basis(datei_.db(), "SELECT name, " ZB_STAND_SPALTEN " FROM wertung_basis");
        auto staende = lies_staende(basis.get(), fehler);
        if (!staende) {
            fehler = "the basis: " + fehler;
            return std::nullopt;
        }
        // The recount starts from the basis, because the games that went into it are no longer on
        // file to be replayed.
        soll.spieler.insert(staende->begin(), staende->end());
    }
    // Ratings depend on the order of the games, so they are replayed by their counting number and
    // not by end time, from which it can differ when a game reached the file late.
    Anweisung q(datei_.db(), std::string(AUSGANG_SQL)
                                 .append("WHERE gewertet IS NOT NULL ORDER BY gewertet, platz")
                                 .c_str());
    if (auto schlecht = lies_ausgaenge(q.get(), [&](const Ausgang& a) {
            ++p.spiele;
            soll.trage_ein(a);
            return true;
        })) {
        fehler = *schlecht;
        return std::nullopt;
    }
    auto ist = alle(fehler);
    if (!ist) {
        return std::nullopt;
    }
    p.namen = ist->size();
    auto zahl = [](double x) {
        char b[32];
        // 17 significant digits tell any two different doubles apart, so a difference in the last
        // bit still shows in the report. The longest such text has 24 characters and fits the
        // buffer.
        std::snprintf(b, sizeof b, "%.17g", x);
        return std::string(b);
    };
    auto text = [&](const Spielerwertung& w) {
        std::string t = "mu ";
        t.append(zahl(w.wertung.mu))
            .append(", sigma ")
            .append(zahl(w.wertung.sigma))
            .append(", ")
            .append(std::to_string(w.spiele))
            .append(" games, places");
        for (int n : w.plaetze) {
            t.append(" ").append(std::to_string(n));
        }
        return t.append(", last game ").append(std::to_string(w.letzte));
    };
    // Names found on both sides are erased from `soll`, so that what remains is missing on file.
    // With A and B on file and B and C recounted, A is reported here, B only if its values differ,
    // and C in the loop after this one.
    for (const auto& [name, w] : *ist) {
        auto it = soll.spieler.find(name);
        if (it == soll.spieler.end()) {
            p.unterschiede.push_back(name + ": on file (" + text(w) + "), but no game rates it");
        } else {
            if (!(it->second == w)) {
                p.unterschiede.push_back(name + ": on file " + text(w) + "; counted again " +
                                         text(it->second));
            }
            soll.spieler.erase(it);
        }
    }
    for (const auto& [name, w] : soll.spieler) {
        p.unterschiede.push_back(name + ": not on file; counted again " + text(w));
    }
    return p;
}

// Starts the ratings afresh from the finished games still on file; the basis goes too, and with it
// what pruned games had contributed. It opens no transaction, so a false can leave the tables
// cleared or half counted unless the caller's transaction undoes it.
bool zaehle_alle_neu(Datei& datei, std::string& fehler) {
    for (const char* sql :
         {"DELETE FROM wertung", "DELETE FROM wertung_basis", "DELETE FROM wertung_verlauf",
          "DELETE FROM teilnahme", "UPDATE partie SET gewertet = NULL WHERE gewertet IS NOT NULL",
          "UPDATE zaehler SET wert = 0 WHERE name = 'letzte_wertung'"}) {
        // Clearing `gewertet` is what lets the recount happen, as `zaehle` skips a game that has a
        // number. With the counter at 0, the first game counted gets 1.
        if (sqlite3_exec(datei.db(), sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
            fehler = datei.sqlite_fehler();
            return false;
        }
    }
    Wertungen w(datei);
    if (!w.bereite_lesen_vor(fehler) || !w.bereite_schreiben_vor(fehler)) {
        return false;
    }
    // The numbers first: the counting writes into the table a running query would walk.
    std::vector<PartieNr> nummern;
    {
        // Games are counted in the order they ended, those of the same millisecond by number, so
        // the result is the same on every run. The block finalises the query before the first
        // write.
        Anweisung q(datei.db(),
                    "SELECT nummer FROM partie WHERE beendet IS NOT NULL ORDER BY beendet, nummer");
        if (sammle_nummern(q.get(), nummern) != SQLITE_DONE) {
            fehler = datei.sqlite_fehler();
            return false;
        }
    }
    for (PartieNr n : nummern) {
        if (!w.zaehle_von_datei(n, fehler)) {
            return false;
        }
    }
    return true;
}

} // namespace zb::server
