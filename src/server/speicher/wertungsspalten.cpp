// SPDX-License-Identifier: MIT
#include "server/speicher/wertungsspalten.h"

#include <sqlite3.h>

#include <cmath>

#include "server/speicher/spalten.h"

namespace zb::server {

// Carries names and standings between C++ values and SQLite rows, and rebuilds the outcomes of
// finished games from their joined seat rows. Columns are checked for type and range as they are
// read, and one bad row ends the whole read. The bind functions only fill parameters and leave
// stepping to the caller; SQLITE_TRANSIENT makes SQLite copy the name, so the string need not
// outlive the call. lies_staende resets its query on every path, lies_ausgaenge on none, so there
// the caller has to.
void binde_name(sqlite3_stmt* q, int stelle, const std::string& name) {
    sqlite3_bind_text(q, stelle, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
}

void binde_stand(sqlite3_stmt* q, const std::string& name, const Spielerwertung& w) {
    binde_name(q, 1, name);
    sqlite3_bind_double(q, 2, w.wertung.mu);
    sqlite3_bind_double(q, 3, w.wertung.sigma);
    sqlite3_bind_int64(q, 4, w.spiele);
    sqlite3_bind_int64(q, 5, w.letzte);
    for (int i = 0; i < ANZAHL_FARBEN; ++i) {
        // Parameters count from 1, the array from 0: plaetze[0] goes to 6 (`erste`) and plaetze[3]
        // to 9 (`vierte`).
        sqlite3_bind_int64(q, 6 + i, w.plaetze[static_cast<std::size_t>(i)]);
    }
}

std::optional<Spielerwertung> stand_aus(sqlite3_stmt* q, int erste) {
    Spielerwertung w;
    if (sqlite3_column_type(q, erste) != SQLITE_FLOAT ||
        sqlite3_column_type(q, erste + 1) != SQLITE_FLOAT) {
        return std::nullopt;
    }
    w.wertung = {sqlite3_column_double(q, erste), sqlite3_column_double(q, erste + 1)};
    auto spiele = zahl_von(q, erste + 2, 0, INT32_MAX);
    auto letzte = zahl_von(q, erste + 3, 0, INT64_MAX);
    // An infinity is stored as a float and passes the type check above, so finiteness is tested
    // separately.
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

std::optional<std::vector<std::pair<std::string, Spielerwertung>>>
lies_staende(sqlite3_stmt* q, std::string& fehler) {
    std::vector<std::pair<std::string, Spielerwertung>> liste;
    int rc = 0;
    while ((rc = sqlite3_step(q)) == SQLITE_ROW) {
        auto w = stand_aus(q, 1);
        if (!w || !ist_text(q, 0)) {
            fehler = "a bad rating";
            sqlite3_reset(q);
            return std::nullopt;
        }
        liste.emplace_back(std::string(text_von(q, 0)), *w);
    }
    if (rc != SQLITE_DONE) {
        fehler = sqlite3_errmsg(sqlite3_db_handle(q));
        sqlite3_reset(q);
        return std::nullopt;
    }
    sqlite3_reset(q);
    return liste;
}

// Each row is one seat, and a game is handed to `jedes` only when the next number appears or the
// rows end. The query must therefore keep a game's rows together, ordered by platz. With rows
// (7,0) to (7,3) and then (8,0), the fifth row hands on game 7.
std::optional<std::string> lies_ausgaenge(sqlite3_stmt* q,
                                          const std::function<bool(const Ausgang&)>& jedes) {
    Ausgang a;
    int sitze = 0; // of the game in a
    auto gib_ab = [&]() -> std::optional<std::string> {
        if (sitze != ANZAHL_FARBEN) {
            return "game " + std::to_string(a.nummer) + ": seats missing";
        }
        // The reason is taken from the connection of `q`, so it fits only if `jedes` writes
        // through that same connection.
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
        if (*nummer != a.nummer) {
            // Numbers on file start at 1, so 0 marks that no game has been gathered yet.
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
        // `sitze` is also the seat expected next, so a gap or a repeat shows at once: seats 0, 2
        // fail as 2 meets 1. It also keeps the index below in range, since platz is at most
        // ANZAHL_FARBEN - 1.
        if (*platz != sitze) {
            return "game " + std::to_string(a.nummer) + ": a bad seat";
        }
        a.plaetze[static_cast<std::size_t>(sitze)].name = text_von(q, 5);
        a.plaetze[static_cast<std::size_t>(sitze)].mensch = *mensch == 1;
        ++sitze;
    }
    if (rc != SQLITE_DONE) {
        return std::string(sqlite3_errmsg(sqlite3_db_handle(q)));
    }
    // The last game has no following row to hand it on. A query without rows ends here without an
    // error.
    if (a.nummer != 0) {
        return gib_ab();
    }
    return std::nullopt;
}

} // namespace zb::server
