// SPDX-License-Identifier: MIT
#include "server/speicher/protokolle.h"

#include <sqlite3.h>

#include <vector>

#include "server/speicher/packen.h"
#include "server/speicher/spalten.h"

namespace zb::server {

bool Protokolle::bereite_vor(std::string& fehler) {
    return bereite_anweisungen_vor(
        datei_.db(),
        {
            {&aktion_, "INSERT OR REPLACE INTO aktion (partie, nr, zeit, art, farbe, a, b, c, "
                       "text) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"},
            {&weg_aktionen_ab_, "DELETE FROM aktion WHERE partie = ?1 AND nr > ?2"},
            {&ablauf_, "INSERT OR REPLACE INTO ablauf (partie, daten) VALUES (?1, ?2)"},
            {&weg_aktionen_, "DELETE FROM aktion WHERE partie = ?1"},
            {&weg_ablauf_, "DELETE FROM ablauf WHERE partie = ?1"},
            {&weg_chat_, "DELETE FROM chat WHERE partie = ?1"},
            // The next game after ?1 with a log in rows, through the log's key; running games
            // keep theirs in rows, and are passed over.
            {&naechste_zeilen_, "SELECT partie FROM aktion WHERE partie > ?1 ORDER BY partie "
                                "LIMIT 1"},
            {&ist_beendet_, "SELECT 1 FROM partie WHERE nummer = ?1 AND beendet IS NOT NULL"},
            {&zeilen_, PROTOKOLL_SQL},
        },
        fehler);
}

// The log mostly grows at its end, and then only the new entries are appended. When a seat's
// comings and goings collapsed since the last write, the entries on file from the first one
// taken out are deleted and written again: a few entries, not the whole log.
bool Protokolle::schreibe_zeilen(const Partie& p, std::size_t aktionen, std::uint64_t kuerzungen) {
    const std::size_t geschrieben = p.protokoll_kuerzungen.gleich_bis(kuerzungen, aktionen);
    if (geschrieben < aktionen) {
        sqlite3_bind_int64(weg_aktionen_ab_.get(), 1, p.nummer);
        sqlite3_bind_int64(weg_aktionen_ab_.get(), 2, static_cast<sqlite3_int64>(geschrieben));
        if (!datei_.fuehre_aus(weg_aktionen_ab_.get())) {
            return false;
        }
    }
    sqlite3_stmt* q = aktion_.get();
    for (std::size_t i = geschrieben; i < p.protokoll.size(); ++i) {
        binde_aktion(q, p.nummer, i + 1, p.protokoll[i]);
        if (!datei_.fuehre_aus(q)) {
            return false;
        }
    }
    return true;
}

// A finished game is never played on from the file, so the chat its players saw (the chat
// rows) goes with its log rows; its record keeps the chat its log holds.
bool Protokolle::lege_gepackt_ab(PartieNr n, std::span<const Aktion> protokoll,
                                 std::uint64_t chat_ausgelassen) {
    const std::string daten = packe(protokoll, chat_ausgelassen);
    sqlite3_bind_int64(ablauf_.get(), 1, n);
    sqlite3_bind_blob(ablauf_.get(), 2, daten.data(), static_cast<int>(daten.size()),
                      SQLITE_TRANSIENT);
    if (!datei_.fuehre_aus(ablauf_.get())) {
        return false;
    }
    return datei_.fuehre_aus_fuer(n, {&weg_aktionen_, &weg_chat_});
}

bool Protokolle::loesche(PartieNr n) {
    return datei_.fuehre_aus_fuer(n, {&weg_aktionen_, &weg_ablauf_, &weg_chat_});
}

// Packs game `n`'s log, read from its rows, unless the rows do not read (`verdorben` says why).
// False on a failed write.
bool Protokolle::packe_zeilen(PartieNr n, Umgepackt& u) {
    std::vector<Aktion> protokoll;
    sqlite3_bind_int64(zeilen_.get(), 1, n);
    auto schlecht = lies_protokoll(zeilen_.get(), protokoll);
    sqlite3_reset(zeilen_.get());
    if (schlecht) {
        u.verdorben.push_back("game " + std::to_string(n) + ": " + *schlecht);
        return true;
    }
    // The versions that kept finished games' logs in rows left no chat line out.
    if (!lege_gepackt_ab(n, protokoll, 0)) {
        return false;
    }
    ++u.gepackt;
    return true;
}

std::optional<Umgepackt> Protokolle::packe_alte(std::size_t hoechstens, std::string& fehler) {
    try {
        Datei::Transaktion t(datei_);
        if (!t.beginne()) {
            fehler = datei_.letzter_fehler();
            return std::nullopt;
        }
        Umgepackt u;
        PartieNr nach = umgepackt_bis_;
        bool ok = true;
        while (ok && u.gepackt + u.verdorben.size() < hoechstens) {
            sqlite3_stmt* q = naechste_zeilen_.get();
            sqlite3_bind_int64(q, 1, nach);
            const int rc = sqlite3_step(q);
            auto n = rc == SQLITE_ROW ? zahl_von(q, 0, 1, INT64_MAX) : std::nullopt;
            sqlite3_reset(q);
            if (rc == SQLITE_DONE) {
                u.fertig = true;
                break;
            }
            if (!n) {
                datei_.merke_fehler();
                ok = false;
                break;
            }
            nach = *n;
            sqlite3_bind_int64(ist_beendet_.get(), 1, *n);
            const int b = sqlite3_step(ist_beendet_.get());
            sqlite3_reset(ist_beendet_.get());
            if (b != SQLITE_ROW && b != SQLITE_DONE) {
                datei_.merke_fehler();
                ok = false;
            } else if (b == SQLITE_ROW) {
                ok = packe_zeilen(*n, u);
            }
        }
        if (ok && t.bestaetige()) {
            umgepackt_bis_ = nach;
            return u;
        }
        fehler = datei_.letzter_fehler();
    } catch (...) {
        nenne_ausnahme(fehler);
    }
    return std::nullopt;
}

} // namespace zb::server
