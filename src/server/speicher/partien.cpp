// SPDX-License-Identifier: MIT
#include "server/speicher/partien.h"

#include <sqlite3.h>

#include <algorithm>

#include "server/speicher/protokolle.h"
#include "server/speicher/spalten.h"
#include "server/speicher/wertungen.h"
#include "server/spiel/bot.h"
#include "server/spiel/texte.h"

namespace zb::server {

namespace {

// A human holds or held the seat. One who leaves a finished game leaves no bot playing on
// (verlassen stays false) but keeps the address: the record still names them.
bool ist_mensch(const Platz& pl) {
    return !pl.ist_bot() || pl.verlassen || !pl.adresse.empty();
}

std::optional<std::string> lies_plaetze(sqlite3* db, Partie& p) {
    Anweisung q(db,
                "SELECT platz, name, mensch, adresse FROM platz WHERE partie = ?1 ORDER BY platz");
    sqlite3_bind_int64(q.get(), 1, p.nummer);
    int n = 0;
    int rc = 0;
    while ((rc = sqlite3_step(q.get())) == SQLITE_ROW) {
        auto platz = zahl_von(q.get(), 0, 0, ANZAHL_FARBEN - 1);
        auto mensch = zahl_von(q.get(), 2, 0, 1);
        if (!platz || *platz != n || !mensch || !ist_text(q.get(), 1) || !ist_text(q.get(), 3)) {
            return "a seat of the wrong type or out of range";
        }
        std::string_view name = text_von(q.get(), 1);
        std::string_view adresse = text_von(q.get(), 3);
        if (name.empty() || !ist_sauber(name) || saeubere_name(name) != name ||
            adresse.size() > MAX_ADRESSE || !ist_sauber(adresse)) {
            return "a seat with a bad name or address";
        }
        Platz& s = p.plaetze[n];
        s.name = name;
        s.adresse = adresse;
        // Nobody is connected to a game just read: its humans have left and may come back.
        s.verbindung.reset();
        s.verlassen = *mensch == 1;
        ++n;
    }
    if (rc != SQLITE_DONE) {
        return std::string("seats unreadable: ") + sqlite3_errmsg(db);
    }
    if (n != ANZAHL_FARBEN) {
        return "seats missing";
    }
    return std::nullopt;
}

std::optional<std::string> lies_chat(sqlite3* db, Partie& p) {
    Anweisung q(db, "SELECT nr, zeile FROM chat WHERE partie = ?1 ORDER BY nr");
    sqlite3_bind_int64(q.get(), 1, p.nummer);
    int rc = 0;
    while ((rc = sqlite3_step(q.get())) == SQLITE_ROW) {
        auto nr = zahl_von(q.get(), 0, 1, INT64_MAX);
        if (!nr || !ist_text(q.get(), 1) || !ist_sauber(text_von(q.get(), 1))) {
            return "a bad chat line";
        }
        p.chat.emplace_back(text_von(q.get(), 1));
        if (p.chat.size() > MAX_CHAT_ZEILEN) {
            p.chat.pop_front();
        }
        p.chat_zaehler = static_cast<std::uint64_t>(*nr);
    }
    if (rc != SQLITE_DONE) {
        return std::string("chat unreadable: ") + sqlite3_errmsg(db);
    }
    return std::nullopt;
}

// Reads the game in the current row of the query in lies_laufende, whose columns 8 to 10 are
// bot_stufe, begonnen and chat_ausgelassen after those lies_spiel reads; the reason when it is
// bad.
std::optional<std::string> lies_partie(sqlite3* db, sqlite3_stmt* q, Partie& p) {
    p.gestartet = true;
    if (auto schlecht = lies_spiel(q, p.spiel)) {
        return schlecht;
    }
    std::string_view verlassen_von = text_von(q, 7);
    if (verlassen_von.size() > MAX_ADRESSE || !ist_sauber(verlassen_von)) {
        return "a bad address it was left from";
    }
    p.verwaist_von = verlassen_von;
    if (auto schlecht = lies_plaetze(db, p)) {
        return schlecht;
    }
    if (auto schlecht = lies_chat(db, p)) {
        return schlecht;
    }
    if (!ist_text(q, 8) || !spielweise_aus(text_von(q, 8))) {
        return "a bad bot level";
    }
    p.bot_stufe = text_von(q, 8);
    p.begonnen_wand_ms = zahl_von(q, 9, INT64_MIN, INT64_MAX);
    auto ausgelassen = zahl_von(q, 10, 0, INT64_MAX);
    if (!ausgelassen) {
        return "a bad count of chat lines left out";
    }
    p.chat_ausgelassen = static_cast<std::uint64_t>(*ausgelassen);
    Anweisung l(db, PROTOKOLL_SQL);
    sqlite3_bind_int64(l.get(), 1, p.nummer);
    return lies_protokoll(l.get(), p.protokoll);
}

// Takes the game counter into `letzte_nummer`; the reason when it is bad.
std::optional<std::string> lies_zaehler(sqlite3* db, PartieNr& letzte_nummer) {
    Anweisung z(db, "SELECT wert FROM zaehler WHERE name = 'letzte_partie'");
    if (sqlite3_step(z.get()) != SQLITE_ROW) {
        return std::string("the game counter is missing");
    }
    auto zaehler = zahl_von(z.get(), 0, 0, INT64_MAX);
    if (!zaehler) {
        return std::string("a bad game counter");
    }
    letzte_nummer = std::max(letzte_nummer, *zaehler);
    // New games are numbered after the highest number seen: at the end of the range there is
    // no next one to give.
    if (letzte_nummer == INT64_MAX) {
        return "the game number " + std::to_string(INT64_MAX) +
               " is the largest there is: no new game could be numbered";
    }
    return std::nullopt;
}

// What the ratings take from a finished game: its seats as the file keeps them.
Ausgang ausgang_von(const Partie& p) {
    Ausgang a{p.nummer, p.beendet_wand_ms.value_or(0), p.bot_stufe, {}, p.spiel.platzierung};
    for (int i = 0; i < ANZAHL_FARBEN; ++i) {
        const Platz& pl = p.plaetze[static_cast<std::size_t>(i)];
        a.plaetze[static_cast<std::size_t>(i)] = {pl.name, ist_mensch(pl)};
    }
    return a;
}

// The oldest finished games in the ratings' order, from the statement Partien::alte_ bound to
// its limit, as far as they ended before `grenze_ms`. SQLite's result code of the last step:
// SQLITE_DONE when all were read.
int sammle_alte(sqlite3_stmt* q, std::int64_t grenze_ms, std::vector<PartieNr>& alte) {
    int rc = 0;
    while ((rc = sqlite3_step(q)) == SQLITE_ROW) {
        auto nummer = zahl_von(q, 0, 1, INT64_MAX);
        auto beendet = zahl_von(q, 1, INT64_MIN, INT64_MAX);
        if (!nummer || !beendet) {
            return SQLITE_CORRUPT;
        }
        if (*beendet >= grenze_ms) {
            return SQLITE_DONE;
        }
        alte.push_back(*nummer);
    }
    return rc;
}

} // namespace

std::optional<std::string> lies_laufende(sqlite3* db, Geladen& geladen) {
    // Finished games stay on file for the record only: they are not played on.
    Anweisung q(db, "SELECT nummer, figuren, am_zug, wurf, zug_offen, wuerfe, platzierung, "
                    "verlassen_von, bot_stufe, begonnen, chat_ausgelassen FROM partie WHERE "
                    "beendet IS NULL ORDER BY nummer");
    int rc = 0;
    while ((rc = sqlite3_step(q.get())) == SQLITE_ROW) {
        auto nummer = zahl_von(q.get(), 0, 1, INT64_MAX);
        if (!nummer) {
            return std::string("a game with a bad number");
        }
        Partie p;
        p.nummer = *nummer;
        if (auto schlecht = lies_partie(db, q.get(), p)) {
            return "game " + std::to_string(p.nummer) + ": " + *schlecht;
        }
        geladen.letzte_nummer = std::max(geladen.letzte_nummer, p.nummer);
        geladen.partien.push_back(std::move(p));
    }
    if (rc != SQLITE_DONE) {
        return std::string("games unreadable: ") + sqlite3_errmsg(db);
    }
    return lies_zaehler(db, geladen.letzte_nummer);
}

bool Partien::bereite_vor(std::string& fehler) {
    return bereite_anweisungen_vor(
        datei_.db(),
        {
            // Its place in the ratings' order (gewertet) is the counting's to set, once.
            {&partie_, "INSERT INTO partie (nummer, figuren, am_zug, wurf, zug_offen, wuerfe, "
                       "platzierung, verlassen_von, bot_stufe, begonnen, beendet, "
                       "chat_ausgelassen) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, "
                       "?12) ON CONFLICT (nummer) DO UPDATE SET figuren = ?2, am_zug = ?3, wurf = "
                       "?4, zug_offen = ?5, wuerfe = ?6, platzierung = ?7, verlassen_von = ?8, "
                       "bot_stufe = ?9, begonnen = ?10, beendet = ?11, chat_ausgelassen = ?12"},
            {&weg_analyse_, "DELETE FROM analyse WHERE partie = ?1"},
            {&weg_patzer_, "DELETE FROM patzer WHERE partie = ?1"},
            // In the order the ratings counted them, so that the basis a recount starts from is
            // always the standing after a first part of that order (see wertungen.h).
            {&alte_, "SELECT nummer, beendet FROM partie WHERE gewertet IS NOT NULL ORDER BY "
                     "gewertet LIMIT ?1"},
            {&platz_, "INSERT OR REPLACE INTO platz (partie, platz, name, mensch, adresse) "
                      "VALUES (?1, ?2, ?3, ?4, ?5)"},
            {&chat_neu_, "INSERT OR REPLACE INTO chat (partie, nr, zeile) VALUES (?1, ?2, ?3)"},
            {&chat_alt_, "DELETE FROM chat WHERE partie = ?1 AND nr <= ?2"},
            {&zaehler_, "UPDATE zaehler SET wert = max(wert, ?1) WHERE name = 'letzte_partie'"},
            {&weg_partie_, "DELETE FROM partie WHERE nummer = ?1"},
            {&weg_plaetze_, "DELETE FROM platz WHERE partie = ?1"},
        },
        fehler);
}

void Partien::merke(const std::vector<Partie>& gelesen) {
    for (const Partie& p : gelesen) {
        auf_datei_[p.nummer] = {p.chat_zaehler, p.protokoll.size(), p.protokoll_kuerzungen.anzahl(),
                                false};
    }
}

bool Partien::schreibe_zeile(const Partie& p) {
    binde_partie(partie_.get(), p);
    return datei_.fuehre_aus(partie_.get());
}

bool Partien::schreibe_plaetze(const Partie& p) {
    sqlite3_stmt* q = platz_.get();
    for (int i = 0; i < ANZAHL_FARBEN; ++i) {
        const Platz& pl = p.plaetze[i];
        sqlite3_bind_int64(q, 1, p.nummer);
        sqlite3_bind_int(q, 2, i);
        sqlite3_bind_text(q, 3, pl.name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(q, 4, ist_mensch(pl) ? 1 : 0);
        sqlite3_bind_text(q, 5, pl.adresse.c_str(), -1, SQLITE_TRANSIENT);
        if (!datei_.fuehre_aus(q)) {
            return false;
        }
    }
    return true;
}

// Only the lines the file has not seen yet, those after number `geschrieben`, are added.
bool Partien::schreibe_chat(const Partie& p, std::uint64_t geschrieben) {
    sqlite3_stmt* q = chat_neu_.get();
    std::uint64_t erste = p.chat_zaehler - p.chat.size() + 1; // number of p.chat.front()
    for (std::size_t i = 0; i < p.chat.size(); ++i) {
        std::uint64_t nr = erste + i;
        if (nr <= geschrieben) {
            continue;
        }
        sqlite3_bind_int64(q, 1, p.nummer);
        sqlite3_bind_int64(q, 2, static_cast<sqlite3_int64>(nr));
        sqlite3_bind_text(q, 3, p.chat[i].c_str(), -1, SQLITE_TRANSIENT);
        if (!datei_.fuehre_aus(q)) {
            return false;
        }
    }
    return true;
}

// A finished game keeps its whole log packed in one value instead of a row per entry, written
// again whole when the log changed (a player's leaving after the end), and no chat rows: it
// is not played on, and its record shows the chat its log holds. It is counted for the
// ratings with its first write as finished.
bool Partien::schreibe_beendete(const Partie& p, const AufDatei& auf_datei) {
    if (!auf_datei.beendet) {
        return protokolle_.lege_gepackt_ab(p.nummer, p.protokoll, p.chat_ausgelassen) &&
               wertungen_.zaehle(ausgang_von(p));
    }
    if (auf_datei.aktionen != p.protokoll.size() ||
        auf_datei.kuerzungen != p.protokoll_kuerzungen.anzahl()) {
        return protokolle_.lege_gepackt_ab(p.nummer, p.protokoll, p.chat_ausgelassen);
    }
    return true;
}

bool Partien::schreibe_in_transaktion(const Partie& p, const AufDatei& auf_datei) {
    if (!schreibe_zeile(p)) {
        return false;
    }
    testpunkt(Testpunkt::ImSchreiben);
    if (!schreibe_plaetze(p)) {
        return false;
    }
    if (p.spiel.beendet) {
        return schreibe_beendete(p, auf_datei) && zaehle_hoch(p);
    }
    if (!schreibe_chat(p, auf_datei.chat) ||
        !protokolle_.schreibe_zeilen(p, auf_datei.aktionen, auf_datei.kuerzungen)) {
        return false;
    }
    // The lines that dropped out of the game's chat, those before the first it keeps, go.
    const std::uint64_t vor_der_ersten = p.chat_zaehler - p.chat.size();
    sqlite3_bind_int64(chat_alt_.get(), 1, p.nummer);
    sqlite3_bind_int64(chat_alt_.get(), 2, static_cast<sqlite3_int64>(vor_der_ersten));
    return datei_.fuehre_aus(chat_alt_.get()) && zaehle_hoch(p);
}

bool Partien::zaehle_hoch(const Partie& p) {
    sqlite3_bind_int64(zaehler_.get(), 1, p.nummer);
    return datei_.fuehre_aus(zaehler_.get());
}

bool Partien::schreibe(const Partie& p, std::string& fehler) {
    try {
        // The game is entered before its transaction, so that nothing can fail after the
        // COMMIT: a game on file that auf_datei_ missed would never be taken off it. An entry
        // with no chat line written is safe either way: the next write sends all lines again.
        auto eintrag = auf_datei_.try_emplace(p.nummer).first;
        Datei::Transaktion t(datei_);
        if (t.beginne() && schreibe_in_transaktion(p, eintrag->second) && t.bestaetige()) {
            eintrag->second = {p.chat_zaehler, p.protokoll.size(), p.protokoll_kuerzungen.anzahl(),
                               p.spiel.beendet};
            return true;
        }
        fehler = datei_.letzter_fehler();
    } catch (...) {
        nenne_ausnahme(fehler);
    }
    return false;
}

bool Partien::entferne(PartieNr nummer, std::string& fehler) {
    try {
        auto eintrag = auf_datei_.find(nummer);
        if (eintrag == auf_datei_.end()) {
            return true;
        }
        if (eintrag->second.beendet) {
            auf_datei_.erase(eintrag); // kept for the record; raeume_auf takes it off in time
            return true;
        }
        Datei::Transaktion t(datei_);
        if (t.beginne() && loesche(nummer) && t.bestaetige()) {
            auf_datei_.erase(eintrag);
            return true;
        }
        fehler = datei_.letzter_fehler();
    } catch (...) {
        nenne_ausnahme(fehler);
    }
    return false;
}

bool Partien::loesche(PartieNr nummer) {
    return datei_.fuehre_aus_fuer(nummer,
                                  {&weg_partie_, &weg_plaetze_, &weg_analyse_, &weg_patzer_}) &&
           protokolle_.loesche(nummer);
}

std::optional<std::size_t> Partien::raeume_auf(std::int64_t grenze_ms, std::size_t hoechstens,
                                               std::string& fehler, std::vector<PartieNr>* weg) {
    try {
        Datei::Transaktion t(datei_);
        if (!t.beginne()) {
            fehler = datei_.letzter_fehler();
            return std::nullopt;
        }
        std::vector<PartieNr> alte;
        binde_grenze(alte_.get(), 1, hoechstens);
        const int rc = sammle_alte(alte_.get(), grenze_ms, alte);
        if (rc != SQLITE_DONE) {
            datei_.merke_fehler();
        }
        sqlite3_reset(alte_.get());
        bool ok = rc == SQLITE_DONE;
        for (std::size_t i = 0; ok && i < alte.size(); ++i) {
            ok = wertungen_.vergiss(alte[i]) && loesche(alte[i]);
        }
        if (ok && t.bestaetige()) {
            for (PartieNr n : alte) {
                auf_datei_.erase(n);
            }
            if (weg) {
                weg->insert(weg->end(), alte.begin(), alte.end());
            }
            return alte.size();
        }
        fehler = datei_.letzter_fehler();
    } catch (...) {
        nenne_ausnahme(fehler);
    }
    return std::nullopt;
}

} // namespace zb::server
