// SPDX-License-Identifier: MIT
#include "server/speicher/freigabe.h"

#include <sqlite3.h>

#include "server/speicher/spalten.h"

namespace zb::server {

namespace {

// SQLite's value of auto_vacuum that frees a file's pages on request, a slice at a time.
constexpr std::int64_t STUECKWEISE = 2;

} // namespace

bool Freigabe::bereite_vor(std::string& fehler) {
    // A slice gives back 256 pages (1 MiB of SQLite's 4 KiB pages); its size is part of the
    // pragma, which takes no parameters.
    return bereite_anweisungen_vor(datei_.db(),
                                   {
                                       {&stueck_, "PRAGMA incremental_vacuum(256)"},
                                       {&freie_seiten_, "PRAGMA freelist_count"},
                                       {&seiten_, "PRAGMA page_count"},
                                       {&seitengroesse_, "PRAGMA page_size"},
                                       {&art_, "PRAGMA auto_vacuum"},
                                       {&zurueckfalten_, "PRAGMA wal_checkpoint(TRUNCATE)"},
                                   },
                                   fehler);
}

// The one number a pragma answers, or nothing (the reason kept in the file's last error).
std::optional<std::int64_t> Freigabe::zahl(const Anweisung& pragma) {
    sqlite3_stmt* q = pragma.get();
    std::optional<std::int64_t> wert;
    if (sqlite3_step(q) == SQLITE_ROW) {
        wert = zahl_von(q, 0, 0, INT64_MAX);
    }
    if (!wert) {
        datei_.merke_fehler();
    }
    sqlite3_reset(q);
    return wert;
}

// The file's size as SQLite counts it, its write-ahead log folded in.
std::optional<std::int64_t> Freigabe::bytes() {
    auto seiten = zahl(seiten_);
    auto groesse = zahl(seitengroesse_);
    if (!seiten || !groesse) {
        return std::nullopt;
    }
    return *seiten * *groesse;
}

// Steps a pragma through its rows to its end (incremental_vacuum answers a row for each page it
// gives back); false, with the reason kept, when it fails.
bool Freigabe::bis_zum_ende(const Anweisung& pragma) {
    sqlite3_stmt* q = pragma.get();
    int rc = SQLITE_ROW;
    while (rc == SQLITE_ROW) {
        rc = sqlite3_step(q);
    }
    if (rc != SQLITE_DONE) {
        datei_.merke_fehler();
    }
    sqlite3_reset(q);
    return rc == SQLITE_DONE;
}

// Writes the log's pages into the file, which takes the file's new end with them, and empties
// the log, which a rewrite of the whole file made as large as the file.
bool Freigabe::falte_log_zurueck() {
    return bis_zum_ende(zurueckfalten_);
}

std::optional<bool> Freigabe::braucht_verdichtung(std::string& fehler) {
    auto art = zahl(art_);
    if (!art) {
        fehler = datei_.letzter_fehler();
        return std::nullopt;
    }
    return *art != STUECKWEISE;
}

std::optional<Verdichtet> Freigabe::verdichte(std::string& fehler) {
    Verdichtet v;
    auto vorher = bytes();
    // The mode is only noted here; the VACUUM that follows gives the file its new form.
    Anweisung art(datei_.db(), "PRAGMA auto_vacuum = INCREMENTAL");
    Anweisung ganz(datei_.db(), "VACUUM");
    const bool ok = vorher && datei_.fuehre_aus(art.get()) && datei_.fuehre_aus(ganz.get()) &&
                    falte_log_zurueck();
    auto nachher = ok ? bytes() : std::nullopt;
    if (!nachher) {
        fehler = datei_.letzter_fehler();
        return std::nullopt;
    }
    v.vorher_bytes = *vorher;
    v.nachher_bytes = *nachher;
    return v;
}

// Each slice is a transaction of its own. Once no free page is left, the log is folded back, so
// that the file on disk, not only SQLite's count of it, has shrunk.
std::optional<Freigegeben> Freigabe::gib_frei(std::string& fehler) {
    Freigegeben f;
    auto vorher = zahl(seiten_);
    const bool ok = vorher && bis_zum_ende(stueck_);
    auto nachher = ok ? zahl(seiten_) : std::nullopt;
    auto frei = nachher ? zahl(freie_seiten_) : std::nullopt;
    auto groesse = frei ? zahl(seitengroesse_) : std::nullopt;
    if (!groesse) {
        fehler = datei_.letzter_fehler();
        return std::nullopt;
    }
    f.seiten = *vorher - *nachher;
    f.bytes = f.seiten * *groesse;
    // A file that cannot give pages back frees none, however many it has.
    f.fertig = *frei == 0 || f.seiten == 0;
    if (f.fertig && !falte_log_zurueck()) {
        fehler = datei_.letzter_fehler();
        return std::nullopt;
    }
    return f;
}

} // namespace zb::server
