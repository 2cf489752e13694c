// SPDX-License-Identifier: MIT
// A state file of its own for each test: a fresh folder, opening the file as the server does,
// and SQL on it through a connection of the test's own.
#pragma once

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <string>

#include "server/speicher/speicher.h"
#include "support/x_sitzung.h"

namespace zb::test {

// SQL that takes a file back to schema 2: without the game record schemas 3 and 4 added.
inline constexpr const char* ZURUECK_AUF_SCHEMA_2 =
    "DROP TABLE analyse; DROP TABLE patzer; DROP TABLE aktion; DROP INDEX partie_beendet; DROP "
    "INDEX platz_name; "
    "ALTER TABLE partie DROP COLUMN bot_stufe; ALTER TABLE partie DROP COLUMN begonnen; "
    "ALTER TABLE partie DROP COLUMN beendet; PRAGMA user_version = 2; ";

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

    std::filesystem::path ordner_;
    std::string datei_;

  private:
    std::string art_;
    std::string relativ_;
};

} // namespace zb::test
