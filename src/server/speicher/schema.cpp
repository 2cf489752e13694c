// SPDX-License-Identifier: MIT
#include "server/speicher/schema.h"

#include <sqlite3.h>

#include <cstdint>
#include <iterator>

#include "server/speicher/spalten.h"
#include "server/speicher/wertungen.h"

namespace zb::server {

namespace {

// Marks a file as ours in SQLite's header ("Zwb1"), so that a database of another program
// given by mistake is refused instead of being written into.
constexpr int ANWENDUNGS_ID = 0x5A776231;

// Each step brings a file from version i to i + 1, inside the transaction that opens it. A new
// version appends a step; the steps here never change, since files of every older version may
// still be out there. A new, empty file runs them all.
constexpr const char* SCHRITTE[] = {
    // 0 -> 1
    R"sql(
CREATE TABLE partie (
    nummer      INTEGER PRIMARY KEY,
    figuren     TEXT NOT NULL,    -- 16 progress values, colour by colour in turn order
    am_zug      INTEGER NOT NULL,
    wurf        INTEGER NOT NULL,
    zug_offen   INTEGER NOT NULL,
    wuerfe      INTEGER NOT NULL,
    platzierung TEXT NOT NULL     -- the colours in the order they finished
);
CREATE TABLE platz (
    partie  INTEGER NOT NULL,
    platz   INTEGER NOT NULL,
    name    TEXT NOT NULL,
    mensch  INTEGER NOT NULL,     -- a human holds or held the seat
    adresse TEXT NOT NULL,        -- the address that human last played from
    PRIMARY KEY (partie, platz)
) WITHOUT ROWID;
CREATE TABLE chat (
    partie INTEGER NOT NULL,
    nr     INTEGER NOT NULL,      -- the line's number in its game, 1 for the first line ever
    zeile  TEXT NOT NULL,
    PRIMARY KEY (partie, nr)
) WITHOUT ROWID;
CREATE TABLE zaehler (
    name TEXT PRIMARY KEY,
    wert INTEGER NOT NULL
) WITHOUT ROWID;
INSERT INTO zaehler VALUES ('letzte_partie', 0);
)sql",
    // 1 -> 2: the address whose leaving made a game wait, so that after a restart the game
    // counts against the network that left it under the waiting-games cap.
    R"sql(
ALTER TABLE partie ADD COLUMN verlassen_von TEXT NOT NULL DEFAULT '';
)sql",
    // 2 -> 3: every action of a game, and finished games kept with their log and placings
    // (a running game has no end time). Games of older files have no log before this step.
    R"sql(
ALTER TABLE partie ADD COLUMN bot_stufe TEXT NOT NULL DEFAULT 'normal';
ALTER TABLE partie ADD COLUMN begonnen INTEGER; -- wall clock, ms since the epoch
ALTER TABLE partie ADD COLUMN beendet INTEGER;  -- the same; NULL while the game runs
CREATE INDEX partie_beendet ON partie (beendet) WHERE beendet IS NOT NULL;
CREATE INDEX platz_name ON platz (name, partie);
CREATE TABLE aktion (
    partie INTEGER NOT NULL,
    nr     INTEGER NOT NULL,      -- 1 for the game's first action
    zeit   INTEGER NOT NULL,      -- wall clock, ms since the epoch
    art    INTEGER NOT NULL,      -- Aktion::Art
    farbe  INTEGER NOT NULL,
    a      INTEGER NOT NULL,
    b      INTEGER NOT NULL,
    c      INTEGER NOT NULL,
    text   TEXT,                  -- names and chat lines only
    PRIMARY KEY (partie, nr)
) WITHOUT ROWID;
)sql",
    // 3 -> 4: a finished game's analysis, made once and kept: that it was made (with the
    // method's version), and the blunders it found.
    R"sql(
CREATE TABLE analyse (
    partie  INTEGER PRIMARY KEY,
    version INTEGER NOT NULL
);
CREATE TABLE patzer (
    partie INTEGER NOT NULL,
    aktion INTEGER NOT NULL,      -- index of the move in the game's log, 0 for the first entry
    farbe  INTEGER NOT NULL,
    figur  INTEGER NOT NULL,
    besser INTEGER NOT NULL,      -- the piece of the best move
    chance REAL NOT NULL,         -- the mover's chance to finish first after the move made
    beste  REAL NOT NULL,         -- the same after the best move
    PRIMARY KEY (partie, aktion)
) WITHOUT ROWID;
)sql",
    // 4 -> 5: the evaluation each analysis was made with (netz_kennung), so that one made
    // by other weights is made again. Analyses of older files were made by the hand-made race
    // estimate: they read as made by none, and are all made again.
    R"sql(
ALTER TABLE analyse ADD COLUMN bewertung TEXT NOT NULL DEFAULT '';
)sql",
    // 5 -> 6: a record that stays small and fast at a million games. A finished game's log is
    // kept packed in one value (ablauf); the rows of older files are packed by the server in the
    // background, a few games at a time, and read as rows until then. The ratings run in the
    // file: the order the finished games were counted in (gewertet), each name's standing, a
    // thinned series of its rating and its games for the player pages, and the basis the games
    // pruned from the file leave (see wertungen.h); the step fills them from the games on file.
    // A name's games are found through teilnahme, so the index of seats by name goes.
    R"sql(
CREATE TABLE ablauf (
    partie INTEGER PRIMARY KEY,
    daten  BLOB NOT NULL          -- the whole log, packed (its first byte the form's version)
);
ALTER TABLE partie ADD COLUMN gewertet INTEGER;
CREATE INDEX partie_gewertet ON partie (gewertet) WHERE gewertet IS NOT NULL;
CREATE INDEX partie_laufend ON partie (nummer) WHERE beendet IS NULL;
DROP INDEX platz_name;
CREATE TABLE wertung (
    name   TEXT PRIMARY KEY,
    mu     REAL NOT NULL,
    sigma  REAL NOT NULL,
    spiele INTEGER NOT NULL,
    letzte INTEGER NOT NULL,      -- the last game counted
    erste  INTEGER NOT NULL,      -- how often it took each place
    zweite INTEGER NOT NULL,
    dritte INTEGER NOT NULL,
    vierte INTEGER NOT NULL
) WITHOUT ROWID;
CREATE TABLE wertung_basis (
    name   TEXT PRIMARY KEY,
    mu     REAL NOT NULL,
    sigma  REAL NOT NULL,
    spiele INTEGER NOT NULL,
    letzte INTEGER NOT NULL,
    erste  INTEGER NOT NULL,
    zweite INTEGER NOT NULL,
    dritte INTEGER NOT NULL,
    vierte INTEGER NOT NULL
) WITHOUT ROWID;
CREATE TABLE wertung_verlauf (
    name    TEXT NOT NULL,
    spiel   INTEGER NOT NULL,     -- the name's n-th rated game
    partie  INTEGER NOT NULL,
    beendet INTEGER NOT NULL,
    platz   INTEGER NOT NULL,
    mu      REAL NOT NULL,
    sigma   REAL NOT NULL,
    PRIMARY KEY (name, spiel)
) WITHOUT ROWID;
CREATE TABLE teilnahme (
    name    TEXT NOT NULL,
    beendet INTEGER NOT NULL,
    partie  INTEGER NOT NULL,
    PRIMARY KEY (name, beendet, partie)
) WITHOUT ROWID;
INSERT INTO zaehler VALUES ('letzte_wertung', 0);
)sql",
    // 6 -> 7: a game's log keeps only its first chat lines; how many more its players saw.
    R"sql(
ALTER TABLE partie ADD COLUMN chat_ausgelassen INTEGER NOT NULL DEFAULT 0;
)sql",
};
// The step after which the finished games on file are counted for the ratings.
constexpr int WERTUNGEN_AB = 6;
constexpr int SCHEMA_VERSION = static_cast<int>(std::size(SCHRITTE));

// One integer from a statement without parameters (the pragmas), or nothing.
std::optional<std::int64_t> eine_zahl(sqlite3* db, const char* sql) {
    Anweisung q(db, sql);
    if (sqlite3_step(q.get()) != SQLITE_ROW || !ist_zahl(q.get(), 0)) {
        return std::nullopt;
    }
    return sqlite3_column_int64(q.get(), 0);
}

// The small tables are checked whole. The others grow with the record (a million finished games
// take some 2 GB) and a check of them would make the start grow with it: the running games'
// rows in them are read in full right after (SQLite reports a broken page it reads), and a
// finished game's rows and log are checked when they are read or replayed.
std::optional<std::string> pruefe_tabellen(const Datei& datei) {
    for (const char* pruefung : {"PRAGMA quick_check(chat)", "PRAGMA quick_check(zaehler)"}) {
        Anweisung q(datei.db(), pruefung);
        const int rc = sqlite3_step(q.get());
        if (rc != SQLITE_ROW || text_von(q.get(), 0) != "ok") {
            return "corrupt: " +
                   (rc == SQLITE_ROW ? std::string(text_von(q.get(), 0)) : datei.sqlite_fehler());
        }
    }
    return std::nullopt;
}

// Brings a file of schema `version` to this one's, step by step, and marks it as ours.
std::optional<std::string> hebe_an(Datei& datei, int version) {
    for (int v = version; v < SCHEMA_VERSION; ++v) {
        if (sqlite3_exec(datei.db(), SCHRITTE[v], nullptr, nullptr, nullptr) != SQLITE_OK) {
            return "cannot upgrade from schema " + std::to_string(v) + ": " +
                   datei.oeffnungsfehler();
        }
        std::string fehler;
        if (v + 1 == WERTUNGEN_AB && !zaehle_alle_neu(datei, fehler)) {
            return "cannot upgrade from schema " + std::to_string(v) +
                   ": the ratings cannot be counted: " + fehler;
        }
    }
    if (version < SCHEMA_VERSION) {
        // Pragmas take no parameters; both values are this program's own constants.
        std::string kopf = "PRAGMA application_id = " + std::to_string(ANWENDUNGS_ID) +
                           "; PRAGMA user_version = " + std::to_string(SCHEMA_VERSION);
        if (sqlite3_exec(datei.db(), kopf.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
            return "cannot be written: " + datei.oeffnungsfehler();
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<std::string> pruefe_und_hebe_an(Datei& datei) {
    auto id = eine_zahl(datei.db(), "PRAGMA application_id");
    auto version = eine_zahl(datei.db(), "PRAGMA user_version");
    auto tabellen = eine_zahl(datei.db(), "SELECT count(*) FROM sqlite_master");
    if (!id || !version || !tabellen) {
        return "corrupt: " + datei.sqlite_fehler();
    }
    bool neu = *id == 0 && *version == 0 && *tabellen == 0;
    if (!neu && *id != ANWENDUNGS_ID) {
        return std::string("not a Zwirbelbahn state file (a database of another program)");
    }
    if (*version > SCHEMA_VERSION) {
        return "written by a newer version of the server (schema " + std::to_string(*version) +
               ", this one knows up to " + std::to_string(SCHEMA_VERSION) + ")";
    }
    if (!neu) {
        if (auto schlecht = pruefe_tabellen(datei)) {
            return schlecht;
        }
    }
    return hebe_an(datei, static_cast<int>(*version));
}

std::optional<std::string> pruefe_lesend(const Datei& datei) {
    auto id = eine_zahl(datei.db(), "PRAGMA application_id");
    auto version = eine_zahl(datei.db(), "PRAGMA user_version");
    if (!id || !version) {
        return "cannot be read: " + datei.sqlite_fehler();
    }
    if (*id != ANWENDUNGS_ID) {
        return std::string("not a Zwirbelbahn state file");
    }
    if (*version != SCHEMA_VERSION) {
        return "of schema " + std::to_string(*version) + ", not " + std::to_string(SCHEMA_VERSION) +
               " (a server run on it upgrades it)";
    }
    return std::nullopt;
}

} // namespace zb::server
