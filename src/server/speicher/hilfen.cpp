// SPDX-License-Identifier: MIT
#include "server/speicher/hilfen.h"

#include <sqlite3.h>

#include <algorithm>
#include <exception>

namespace zb::server {

// Prepares statements, reads lists of game numbers and turns failures into text a caller can pass
// on. lies_nummern lets sammle_nummern do the stepping and brings both kinds of failure, a result
// code other than SQLITE_DONE and an exception from the growing vector, into the one reason
// string. It resets the statement after either outcome, so the same one can be bound and run
// again.
std::function<void(Testpunkt)> speicher_testpunkt;

Anweisung::Anweisung(sqlite3* db, const char* sql) {
    sqlite3_prepare_v2(db, sql, -1, &s_, nullptr);
}

Anweisung::~Anweisung() {
    sqlite3_finalize(s_);
}

bool bereite_anweisungen_vor(sqlite3* db,
                             std::initializer_list<std::pair<Anweisung*, const char*>> liste,
                             std::string& fehler) {
    for (auto [ziel, sql] : liste) {
        // A failure ends the loop at once; statements prepared before it stay with their
        // Anweisung, whose destructor finalises them.
        if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &ziel->s_, nullptr) !=
            SQLITE_OK) {
            fehler = std::string("cannot prepare its statements: ") + sqlite3_errmsg(db);
            return false;
        }
    }
    return true;
}

void binde_grenze(sqlite3_stmt* st, int stelle, std::size_t grenze) {
    sqlite3_bind_int64(st, stelle,
                       static_cast<sqlite3_int64>(std::min<std::size_t>(grenze, INT64_MAX)));
}

int sammle_nummern(sqlite3_stmt* st, std::vector<PartieNr>& nummern) {
    int rc = 0;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        nummern.push_back(sqlite3_column_int64(st, 0));
    }
    return rc;
}

std::optional<std::vector<PartieNr>> lies_nummern(sqlite3_stmt* st, std::string& fehler) {
    std::optional<std::vector<PartieNr>> liste;
    try {
        liste.emplace();
        if (sammle_nummern(st, *liste) != SQLITE_DONE) {
            // The message is taken before the reset below, and the numbers read so far are
            // dropped, so a partial list is not mistaken for a whole one.
            fehler = sqlite3_errmsg(sqlite3_db_handle(st));
            liste.reset();
        }
    } catch (...) {
        nenne_ausnahme(fehler);
        liste.reset();
    }
    sqlite3_reset(st);
    return liste;
}

// Nothing may escape from here: should even copying the text fail, the short fallback fits the
// string's own buffer and needs no memory.
void nenne_ausnahme(std::string& fehler) noexcept {
    try {
        // Rethrows the exception being handled to sort it by type; with none being handled, a bare
        // throw ends the program.
        throw;
    } catch (const std::exception& e) {
        try {
            fehler = e.what();
        } catch (...) {
            fehler = "out of memory";
        }
    } catch (...) {
        fehler = "unknown error";
    }
}

void testpunkt(Testpunkt wo) {
    if (speicher_testpunkt) {
        speicher_testpunkt(wo);
    }
}

} // namespace zb::server
