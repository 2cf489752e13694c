// SPDX-License-Identifier: MIT
#include "server/speicher/archiv.h"

#include <sqlite3.h>

#include "server/speicher/spalten.h"

namespace zb::server {

// The columns a finished game is read from, shared by the queries of the record.
#define ZB_BEENDETE_SPALTEN                                                                        \
    "nummer, figuren, am_zug, wurf, zug_offen, wuerfe, platzierung, verlassen_von, begonnen, "     \
    "beendet, bot_stufe"

bool Archiv::bereite_vor(std::string& fehler) {
    // Each goes through an index: the finish time's for the newest games, the name's for a
    // player's, the primary keys for one game's seats and log.
    return bereite_anweisungen_vor(
        datei_.db(),
        {
            // The index on the end time holds the number too (it is the row's key), so paging
            // by both walks the index from the cursor down.
            {&liste_, "SELECT " ZB_BEENDETE_SPALTEN " FROM partie WHERE beendet IS NOT NULL AND "
                      "(beendet, nummer) < (?1, ?2) ORDER BY beendet DESC, nummer DESC LIMIT ?3"},
            // Walks the name's index from its newest game down and stops at the limit, however
            // many games the name has (ordering by end time would need all of them first).
            {&liste_von_, "SELECT " ZB_BEENDETE_SPALTEN " FROM platz JOIN partie ON nummer = "
                          "partie WHERE name = ?1 AND beendet IS NOT NULL GROUP BY partie "
                          "ORDER BY partie DESC LIMIT ?2"},
            {&eine_, "SELECT " ZB_BEENDETE_SPALTEN " FROM partie WHERE nummer = ?1 AND "
                     "beendet IS NOT NULL"},
            {&plaetze_, "SELECT platz, name, mensch FROM platz WHERE partie = ?1 ORDER BY platz"},
            {&protokoll_, PROTOKOLL_SQL},
            {&protokoll_stueck_, "SELECT nr, zeit, art, farbe, a, b, c, text FROM aktion WHERE "
                                 "partie = ?1 AND nr > ?2 ORDER BY nr LIMIT ?3"},
            // By end time through its index; the seats of each by their primary key.
            {&ausgaenge_, "SELECT nummer, beendet, bot_stufe, platzierung, platz, name, mensch "
                          "FROM partie JOIN platz ON partie = nummer WHERE beendet IS NOT NULL "
                          "ORDER BY beendet, nummer, platz"},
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
            if (!nummer || !beendet || !ist_text(q, 10)) {
                schlecht = "a finished game with a bad field";
                break;
            }
            b.nummer = *nummer;
            b.beendet_ms = *beendet;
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

std::optional<std::vector<BeendetePartie>>
Archiv::beendete_von(const std::string& name, std::size_t grenze, std::string& fehler) {
    sqlite3_bind_text(liste_von_.get(), 1, name.c_str(), static_cast<int>(name.size()),
                      SQLITE_TRANSIENT);
    binde_grenze(liste_von_.get(), 2, grenze);
    return lies_beendete(liste_von_.get(), fehler);
}

std::optional<BeendetePartie> Archiv::beendete_partie(PartieNr nummer, std::string& fehler) {
    sqlite3_bind_int64(eine_.get(), 1, nummer);
    auto liste = lies_beendete(eine_.get(), fehler);
    if (liste && !liste->empty()) {
        return std::move(liste->front());
    }
    return std::nullopt;
}

std::optional<std::vector<Aktion>> Archiv::protokoll(PartieNr nummer, std::string& fehler) {
    try {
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

bool Archiv::alle_ausgaenge(const std::function<void(const Ausgang&)>& jedes, std::string& fehler) {
    sqlite3_stmt* q = ausgaenge_.get();
    std::optional<std::string> schlecht;
    try {
        Ausgang a;
        int sitze = 0; // of the game in a
        auto gib_ab = [&] {
            if (sitze != ANZAHL_FARBEN) {
                schlecht = "game " + std::to_string(a.nummer) + ": seats missing";
                return;
            }
            jedes(a);
        };
        int rc = 0;
        while (!schlecht && (rc = sqlite3_step(q)) == SQLITE_ROW) {
            auto nummer = zahl_von(q, 0, 1, INT64_MAX - 1);
            auto beendet = zahl_von(q, 1, INT64_MIN, INT64_MAX);
            auto platz = zahl_von(q, 4, 0, ANZAHL_FARBEN - 1);
            auto mensch = zahl_von(q, 6, 0, 1);
            if (!nummer || !beendet || !platz || !mensch || !ist_text(q, 2) || !ist_text(q, 3) ||
                !ist_text(q, 5)) {
                schlecht = "a finished game with a bad field";
                break;
            }
            if (*nummer != a.nummer) {
                if (a.nummer != 0) {
                    gib_ab();
                }
                auto platzierung = zahlen_von(text_von(q, 3));
                if (!platzierung) {
                    schlecht = "game " + std::to_string(*nummer) + ": unreadable placings";
                    break;
                }
                a = Ausgang{
                    *nummer, *beendet, std::string(text_von(q, 2)), {}, std::move(*platzierung)};
                sitze = 0;
            }
            if (*platz != sitze) {
                schlecht = "game " + std::to_string(a.nummer) + ": a bad seat";
                break;
            }
            a.plaetze[sitze].name = text_von(q, 5);
            a.plaetze[sitze].mensch = *mensch == 1;
            ++sitze;
        }
        if (!schlecht && rc != SQLITE_DONE) {
            schlecht = datei_.sqlite_fehler();
        }
        if (!schlecht && a.nummer != 0) {
            gib_ab();
        }
    } catch (...) {
        schlecht.emplace();
        nenne_ausnahme(*schlecht);
    }
    sqlite3_reset(q);
    if (schlecht) {
        fehler = std::move(*schlecht);
        return false;
    }
    return true;
}

} // namespace zb::server
