// SPDX-License-Identifier: MIT
#include "server/speicher/archiv.h"

#include <sqlite3.h>

#include <algorithm>
#include <iterator>

#include "server/speicher/packen.h"
#include "server/speicher/spalten.h"

namespace zb::server {

// The columns a finished game is read from, shared by the queries of the record.
#define ZB_BEENDETE_SPALTEN                                                                        \
    "nummer, figuren, am_zug, wurf, zug_offen, wuerfe, platzierung, verlassen_von, begonnen, "     \
    "beendet, bot_stufe, chat_ausgelassen"

bool Archiv::bereite_vor(std::string& fehler) {
    // Each goes through an index: the finish time's for the newest games, the primary keys for
    // one game's seats and log.
    return bereite_anweisungen_vor(
        datei_.db(),
        {
            // The index on the end time holds the number too (it is the row's key), so paging
            // by both walks the index from the cursor down.
            {&liste_, "SELECT " ZB_BEENDETE_SPALTEN " FROM partie WHERE beendet IS NOT NULL AND "
                      "(beendet, nummer) < (?1, ?2) ORDER BY beendet DESC, nummer DESC LIMIT ?3"},
            {&eine_, "SELECT " ZB_BEENDETE_SPALTEN " FROM partie WHERE nummer = ?1 AND "
                     "beendet IS NOT NULL"},
            {&plaetze_, "SELECT platz, name, mensch FROM platz WHERE partie = ?1 ORDER BY platz"},
            {&ablauf_, "SELECT daten FROM ablauf WHERE partie = ?1"},
            {&protokoll_, PROTOKOLL_SQL},
            {&protokoll_stueck_, "SELECT nr, zeit, art, farbe, a, b, c, text FROM aktion WHERE "
                                 "partie = ?1 AND nr > ?2 ORDER BY nr LIMIT ?3"},
        },
        fehler);
}

// The seats of the finished game `b`, by name and whether a human held them; the reason when
// they are bad.
std::optional<std::string> Archiv::lies_sitze(BeendetePartie& b) {
    sqlite3_stmt* q = plaetze_.get();
    sqlite3_bind_int64(q, 1, b.nummer);
    std::optional<std::string> schlecht;
    int n = 0;
    int rc = 0;
    while ((rc = sqlite3_step(q)) == SQLITE_ROW) {
        auto platz = zahl_von(q, 0, 0, ANZAHL_FARBEN - 1);
        auto mensch = zahl_von(q, 2, 0, 1);
        if (!platz || *platz != n || !mensch || !ist_text(q, 1)) {
            schlecht = "a bad seat";
            break;
        }
        b.plaetze[n].name = text_von(q, 1);
        b.plaetze[n].mensch = *mensch == 1;
        ++n;
    }
    sqlite3_reset(q);
    if (!schlecht && (rc != SQLITE_DONE || n != ANZAHL_FARBEN)) {
        schlecht = "seats missing or unreadable";
    }
    return schlecht;
}

// Reads the finished games a query of ZB_BEENDETE_SPALTEN finds, and readies it for its next
// use, whatever happens. Nothing on failure, with the reason.
std::optional<std::vector<BeendetePartie>> Archiv::lies_beendete(sqlite3_stmt* q,
                                                                 std::string& fehler) {
    try {
        std::vector<BeendetePartie> liste;
        std::optional<std::string> schlecht;
        int rc = 0;
        while (!schlecht && (rc = sqlite3_step(q)) == SQLITE_ROW) {
            BeendetePartie b;
            auto nummer = zahl_von(q, 0, 1, INT64_MAX);
            auto beendet = zahl_von(q, 9, INT64_MIN, INT64_MAX);
            auto ausgelassen = zahl_von(q, 11, 0, INT64_MAX);
            if (!nummer || !beendet || !ist_text(q, 10) || !ausgelassen) {
                schlecht = "a finished game with a bad field";
                break;
            }
            b.nummer = *nummer;
            b.beendet_ms = *beendet;
            b.chat_ausgelassen = static_cast<std::uint64_t>(*ausgelassen);
            b.begonnen_ms = zahl_von(q, 8, INT64_MIN, INT64_MAX);
            b.bot_stufe = text_von(q, 10);
            schlecht = lies_spiel(q, b.endstand, true);
            if (!schlecht) {
                schlecht = lies_sitze(b);
            }
            if (schlecht) {
                schlecht = "game " + std::to_string(b.nummer) + ": " + *schlecht;
                break;
            }
            liste.push_back(std::move(b));
        }
        if (!schlecht && rc != SQLITE_DONE) {
            schlecht = datei_.sqlite_fehler();
        }
        sqlite3_reset(q);
        sqlite3_clear_bindings(q);
        if (!schlecht) {
            return liste;
        }
        fehler = *schlecht;
    } catch (...) {
        sqlite3_reset(q);
        nenne_ausnahme(fehler);
    }
    return std::nullopt;
}

std::optional<std::vector<BeendetePartie>>
Archiv::beendete(std::size_t grenze, std::optional<BeendetVor> vor, std::string& fehler) {
    const BeendetVor v = vor.value_or(BeendetVor{INT64_MAX, INT64_MAX});
    sqlite3_bind_int64(liste_.get(), 1, v.beendet_ms);
    sqlite3_bind_int64(liste_.get(), 2, v.nummer);
    binde_grenze(liste_.get(), 3, grenze);
    return lies_beendete(liste_.get(), fehler);
}

std::optional<BeendetePartie> Archiv::beendete_partie(PartieNr nummer, std::string& fehler) {
    sqlite3_bind_int64(eine_.get(), 1, nummer);
    auto liste = lies_beendete(eine_.get(), fehler);
    if (liste && !liste->empty()) {
        return std::move(liste->front());
    }
    return std::nullopt;
}

// A finished game's packed log: nothing when the game has none (its log is in rows: a running
// game's, or a finished one's that an older server wrote and that is not packed yet), else the
// log, or the reason it is spoilt in `fehler`.
std::optional<std::optional<std::vector<Aktion>>> Archiv::gepackt(PartieNr nummer,
                                                                  std::string& fehler) {
    sqlite3_stmt* q = ablauf_.get();
    sqlite3_bind_int64(q, 1, nummer);
    std::optional<std::optional<std::vector<Aktion>>> log;
    const int rc = sqlite3_step(q);
    if (rc == SQLITE_ROW) {
        const auto* daten = static_cast<const char*>(sqlite3_column_blob(q, 0));
        const auto laenge = static_cast<std::size_t>(sqlite3_column_bytes(q, 0));
        std::optional<Ablauf> ablauf;
        if (sqlite3_column_type(q, 0) == SQLITE_BLOB) {
            ablauf = entpacke(std::string_view(daten, laenge), fehler);
        }
        log.emplace(ablauf ? std::optional(std::move(ablauf->protokoll)) : std::nullopt);
        if (!*log) {
            fehler = "game " + std::to_string(nummer) + ": " +
                     (fehler.empty() ? std::string("its packed log is not a value") : fehler);
        }
    } else if (rc != SQLITE_DONE) {
        fehler = datei_.sqlite_fehler();
        log.emplace();
    }
    sqlite3_reset(q);
    return log;
}

std::optional<std::vector<Aktion>> Archiv::protokoll(PartieNr nummer, std::string& fehler) {
    try {
        if (auto log = gepackt(nummer, fehler)) {
            return std::move(*log);
        }
        std::vector<Aktion> protokoll;
        sqlite3_bind_int64(protokoll_.get(), 1, nummer);
        auto schlecht = lies_protokoll(protokoll_.get(), protokoll);
        sqlite3_reset(protokoll_.get());
        if (!schlecht) {
            return protokoll;
        }
        fehler = "game " + std::to_string(nummer) + ": " + *schlecht;
    } catch (...) {
        sqlite3_reset(protokoll_.get());
        nenne_ausnahme(fehler);
    }
    return std::nullopt;
}

std::optional<std::vector<Aktion>> Archiv::protokoll_stueck(PartieNr nummer, std::size_t ab,
                                                            std::size_t hoechstens,
                                                            std::string& fehler) {
    sqlite3_stmt* q = protokoll_stueck_.get();
    try {
        // A packed log is unpacked whole, which is quick (some 20 µs for a game's thousand
        // entries); the slice is cut from it.
        if (auto log = gepackt(nummer, fehler)) {
            if (!*log) {
                return std::nullopt;
            }
            std::vector<Aktion>& alle = **log;
            const std::size_t von = std::min(ab, alle.size());
            const std::size_t bis = von + std::min(hoechstens, alle.size() - von);
            return std::vector<Aktion>(
                std::make_move_iterator(alle.begin() + static_cast<std::ptrdiff_t>(von)),
                std::make_move_iterator(alle.begin() + static_cast<std::ptrdiff_t>(bis)));
        }
        std::vector<Aktion> stueck;
        sqlite3_bind_int64(q, 1, nummer);
        sqlite3_bind_int64(q, 2, static_cast<sqlite3_int64>(ab));
        sqlite3_bind_int64(q, 3, static_cast<sqlite3_int64>(hoechstens));
        auto schlecht = lies_protokoll(q, stueck, ab);
        sqlite3_reset(q);
        if (!schlecht) {
            return stueck;
        }
        fehler = "game " + std::to_string(nummer) + ": " + *schlecht;
    } catch (...) {
        sqlite3_reset(q);
        nenne_ausnahme(fehler);
    }
    return std::nullopt;
}

} // namespace zb::server
