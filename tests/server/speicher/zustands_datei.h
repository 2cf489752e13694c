// SPDX-License-Identifier: MIT
// A state file of its own for each test: a fresh folder, opening the file as the server does,
// and SQL on it through a connection of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/speicher/packen.h"
#include "server/speicher/spalten.h"
#include "server/speicher/speicher.h"
#include "support/x_sitzung.h"

namespace zb::test {

// SQL that takes a file back to schema 6: no count of the chat lines a log left out, and the
// space deletes free kept in the file.
#define ZB_OHNE_SCHEMA_7                                                                           \
    "ALTER TABLE partie DROP COLUMN chat_ausgelassen; PRAGMA auto_vacuum = NONE; VACUUM; "
inline constexpr const char* ZURUECK_AUF_SCHEMA_6 = ZB_OHNE_SCHEMA_7 "PRAGMA user_version = 6; ";
// The same to schema 5: finished games' logs in rows (the caller writes them), ratings counted
// from the games at each start.
#define ZB_OHNE_SCHEMA_6                                                                           \
    ZB_OHNE_SCHEMA_7                                                                               \
    "DROP TABLE ablauf; DROP TABLE wertung; DROP TABLE wertung_basis; DROP TABLE "                 \
    "wertung_verlauf; DROP TABLE teilnahme; DROP INDEX partie_gewertet; DROP INDEX "               \
    "partie_laufend; ALTER TABLE partie DROP COLUMN gewertet; CREATE INDEX platz_name ON "         \
    "platz "                                                                                       \
    "(name, partie); DELETE FROM zaehler WHERE name = 'letzte_wertung'; "
inline constexpr const char* ZURUECK_AUF_SCHEMA_5 = ZB_OHNE_SCHEMA_6 "PRAGMA user_version = 5; ";
// The same to schema 4: analyses without the evaluation that made them.
inline constexpr const char* ZURUECK_AUF_SCHEMA_4 =
    ZB_OHNE_SCHEMA_6 "ALTER TABLE analyse DROP COLUMN bewertung; PRAGMA user_version = 4; ";
// And to schema 2: without the game record schemas 3 and 4 added.
inline constexpr const char* ZURUECK_AUF_SCHEMA_2 = ZB_OHNE_SCHEMA_6
    "DROP TABLE analyse; DROP TABLE patzer; DROP TABLE aktion; DROP INDEX partie_beendet; DROP "
    "INDEX platz_name; "
    "ALTER TABLE partie DROP COLUMN bot_stufe; ALTER TABLE partie DROP COLUMN begonnen; "
    "ALTER TABLE partie DROP COLUMN beendet; PRAGMA user_version = 2; ";
#undef ZB_OHNE_SCHEMA_6
#undef ZB_OHNE_SCHEMA_7

class MitZustandsDatei : public ::testing::Test {
  protected:
    // `art` names the folder; `relativ` is the file's path inside it.
    MitZustandsDatei(std::string art, std::string relativ)
        : art_(std::move(art)), relativ_(std::move(relativ)) {}

    void SetUp() override {
        ordner_ = frischer_ordner(art_);
        datei_ = (ordner_ / relativ_).string();
    }
    // A failed test leaves its file to look at.
    void TearDown() override {
        if (!HasFailure()) {
            std::filesystem::remove_all(ordner_);
        }
    }

    std::unique_ptr<server::Speicher> oeffne(server::Geladen& geladen) {
        std::string fehler;
        auto s = server::Speicher::oeffne(datei_, geladen, fehler);
        EXPECT_TRUE(s) << fehler;
        return s;
    }

    // Runs SQL on the file with a connection of its own (only while no Speicher holds it).
    void sql(const std::string& text) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(datei_.c_str(), &db), SQLITE_OK);
        char* fehler = nullptr;
        EXPECT_EQ(sqlite3_exec(db, text.c_str(), nullptr, nullptr, &fehler), SQLITE_OK)
            << (fehler ? fehler : "");
        sqlite3_free(fehler);
        sqlite3_close(db);
    }

    // Changes the packed log of finished game `nummer` behind the server's back (only while no
    // Speicher holds the file).
    void aendere_protokoll(server::PartieNr nummer,
                           const std::function<void(std::vector<server::Aktion>&)>& aenderung) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(datei_.c_str(), &db), SQLITE_OK);
        sqlite3_stmt* q = nullptr;
        sqlite3_prepare_v2(db, "SELECT daten FROM ablauf WHERE partie = ?1", -1, &q, nullptr);
        sqlite3_bind_int64(q, 1, nummer);
        std::optional<server::Ablauf> log;
        std::string fehler;
        if (sqlite3_step(q) == SQLITE_ROW) {
            log = server::entpacke(
                std::string_view(static_cast<const char*>(sqlite3_column_blob(q, 0)),
                                 static_cast<std::size_t>(sqlite3_column_bytes(q, 0))),
                fehler);
        }
        sqlite3_finalize(q);
        EXPECT_TRUE(log) << "game " << nummer << ": " << fehler;
        if (log) {
            aenderung(log->protokoll);
            const std::string daten = server::packe(log->protokoll, log->chat_ausgelassen);
            sqlite3_prepare_v2(db, "UPDATE ablauf SET daten = ?2 WHERE partie = ?1", -1, &q,
                               nullptr);
            sqlite3_bind_int64(q, 1, nummer);
            sqlite3_bind_blob(q, 2, daten.data(), static_cast<int>(daten.size()), SQLITE_TRANSIENT);
            EXPECT_EQ(sqlite3_step(q), SQLITE_DONE) << sqlite3_errmsg(db);
            sqlite3_finalize(q);
        }
        sqlite3_close(db);
    }

    // Writes these games' logs as rows, the way files before packed logs kept them (only while
    // no Speicher holds the file).
    void protokolle_als_zeilen(const std::vector<server::Partie>& partien) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(datei_.c_str(), &db), SQLITE_OK);
        sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
        sqlite3_stmt* q = nullptr;
        sqlite3_prepare_v2(
            db, "INSERT OR REPLACE INTO aktion VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)", -1, &q,
            nullptr);
        for (const server::Partie& p : partien) {
            for (std::size_t i = 0; i < p.protokoll.size(); ++i) {
                server::binde_aktion(q, p.nummer, i + 1, p.protokoll[i]);
                EXPECT_EQ(sqlite3_step(q), SQLITE_DONE) << sqlite3_errmsg(db);
                sqlite3_reset(q);
            }
        }
        sqlite3_finalize(q);
        EXPECT_EQ(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }

    std::filesystem::path ordner_;
    std::string datei_;

  private:
    std::string art_;
    std::string relativ_;
};

} // namespace zb::test
