// SPDX-License-Identifier: MIT
// The state file: games written and read back whole, files that must be refused untouched,
// the lock against a second user, and writes that fail.
#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <utility>

#include "server/speicher/speicher.h"
#include "server/speicher/zustands_datei.h"
#include "server/spiel/stellung.h"
#include "support/x_sitzung.h"

namespace zb::server {
namespace {

namespace fs = std::filesystem;
using test::GELB;
using test::GRUEN;
using test::ROT;

class SpeicherTest : public zb::test::MitZustandsDatei {
  protected:
    // The folder of the file is made on open.
    SpeicherTest() : MitZustandsDatei("speicher", "neu/state.sqlite3") {}
    void TearDown() override {
        speicher_testpunkt = nullptr;
        MitZustandsDatei::TearDown();
    }
};

// A file's or folder's permission bits.
int rechte(const std::string& pfad) {
    std::error_code ec;
    return static_cast<int>(fs::status(pfad, ec).permissions() & fs::perms::mask);
}

// A game in the middle of things: ROT finished, GELB owes a move after a 6, one human
// connected, one gone, two bots, and more chat than a game keeps.
Partie beispiel(int nummer) {
    Partie p;
    p.nummer = nummer;
    p.gestartet = true;
    p.spiel = test::stellung(GELB, {{GELB, 0, 5},
                                    {GELB, 1, 41},
                                    {GRUEN, 2, 17},
                                    {ROT, 0, 40},
                                    {ROT, 1, 41},
                                    {ROT, 2, 42},
                                    {ROT, 3, 43}});
    p.spiel.platzierung = {ROT};
    p.spiel.wurf = 6;
    p.spiel.zug_offen = true;
    p.spiel.wuerfe = 1;
    EXPECT_TRUE(ist_gueltig(p.spiel));
    p.plaetze[0] = {"Bär", VerbindungsId{7}, false, "127.0.0.5"};
    p.plaetze[1] = {"Bernd", std::nullopt, true, "::1"};
    p.plaetze[2] = {"Bot Carla", std::nullopt, false, ""};
    p.plaetze[3] = {"Bot Dora", std::nullopt, false, ""};
    p.verwaist_von = "::1"; // Bernd's leaving made it wait, once
    for (int i = 1; i <= 130; ++i) {
        p.chat.push_back("Bär: Zeile " + std::to_string(i) + " 🎲");
        if (p.chat.size() > MAX_CHAT_ZEILEN) {
            p.chat.pop_front();
        }
    }
    p.chat_zaehler = 130;
    return p;
}

// What a game read back must equal: the game as written, with nobody connected and every seat
// a human held marked as left.
void erwarte_gleich(const Partie& gelesen, const Partie& geschrieben) {
    EXPECT_EQ(gelesen.nummer, geschrieben.nummer);
    EXPECT_TRUE(gelesen.gestartet);
    EXPECT_EQ(gelesen.spiel, geschrieben.spiel);
    EXPECT_EQ(gelesen.chat, geschrieben.chat);
    EXPECT_EQ(gelesen.chat_zaehler, geschrieben.chat_zaehler);
    EXPECT_EQ(gelesen.verwaist_von, geschrieben.verwaist_von);
    for (int i = 0; i < ANZAHL_FARBEN; ++i) {
        const Platz& a = gelesen.plaetze[i];
        const Platz& b = geschrieben.plaetze[i];
        EXPECT_EQ(a.name, b.name) << i;
        EXPECT_EQ(a.adresse, b.adresse) << i;
        EXPECT_FALSE(a.verbindung) << i;
        EXPECT_EQ(a.verlassen, !b.ist_bot() || b.verlassen) << i;
    }
}

TEST_F(SpeicherTest, SpielKommtGanzZurueckAuchNachAenderungen) {
    Partie p = beispiel(3);
    Partie q = beispiel(9);
    {
        Geladen leer;
        auto s = oeffne(leer);
        EXPECT_TRUE(leer.partien.empty());
        std::string fehler;
        ASSERT_TRUE(s->schreibe(p, fehler)) << fehler;
        ASSERT_TRUE(s->schreibe(q, fehler)) << fehler;
        // The game goes on: a move, chat lines that push older ones out, a seat that empties.
        ASSERT_TRUE(ziehe(p.spiel, 0));
        for (int i = 131; i <= 140; ++i) {
            p.chat.push_back("GELB schlägt GRUEN " + std::to_string(i));
            p.chat.pop_front();
        }
        p.chat_zaehler = 140;
        p.plaetze[0].verbindung.reset();
        p.plaetze[0].verlassen = true;
        ASSERT_TRUE(s->schreibe(p, fehler)) << fehler;
        ASSERT_TRUE(s->entferne(9, fehler)) << fehler;
    }
    Geladen geladen;
    auto s = oeffne(geladen);
    ASSERT_EQ(geladen.partien.size(), 1u);
    erwarte_gleich(geladen.partien[0], p);
    EXPECT_EQ(geladen.letzte_nummer, 9); // new games are numbered after the removed one
    s.reset();
    // Lines that dropped out of the game are gone from the file as well.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(datei_.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* q_zeilen = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*), min(nr) FROM chat", -1, &q_zeilen, nullptr);
    ASSERT_EQ(sqlite3_step(q_zeilen), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(q_zeilen, 0), 100);
    EXPECT_EQ(sqlite3_column_int(q_zeilen, 1), 41);
    sqlite3_finalize(q_zeilen);
    sqlite3_close(db);
}

// A file of the first version (before the address a game was left from was kept) is upgraded
// in place: its games come back, left from nowhere known, and it takes writes of the new kind.
TEST_F(SpeicherTest, DateiDerErstenVersionWirdAngehoben) {
    Partie p = beispiel(4);
    {
        Geladen leer;
        auto s = oeffne(leer);
        std::string fehler;
        ASSERT_TRUE(s->schreibe(p, fehler)) << fehler;
    }
    // Back to the first version: without what the later steps added.
    sql(std::string(zb::test::ZURUECK_AUF_SCHEMA_2) +
        "ALTER TABLE partie DROP COLUMN verlassen_von; PRAGMA user_version = 1");
    {
        Geladen geladen;
        auto s = oeffne(geladen);
        ASSERT_TRUE(s);
        ASSERT_EQ(geladen.partien.size(), 1u);
        Partie alt = p;
        alt.verwaist_von.clear();
        erwarte_gleich(geladen.partien[0], alt);
        std::string fehler;
        ASSERT_TRUE(ziehe(p.spiel, 0));
        EXPECT_TRUE(s->schreibe(p, fehler)) << fehler;
    }
    Geladen geladen;
    auto s = oeffne(geladen);
    ASSERT_EQ(geladen.partien.size(), 1u);
    erwarte_gleich(geladen.partien[0], p);
}

// A game played out: ROT, GELB and GRUEN home in that order, BLAU last.
Partie beendete(int nummer) {
    Partie p = beispiel(nummer);
    p.spiel = test::stellung(GELB, {});
    for (int farbe : {ROT, GELB, GRUEN}) {
        for (int i = 0; i < FIGUREN_PRO_FARBE; ++i) {
            p.spiel.schritt[farbe][i] = SPUR_LAENGE + i;
        }
    }
    p.spiel.platzierung = {ROT, GELB, GRUEN, test::BLAU};
    p.spiel.beendet = true;
    p.beendet_wand_ms = 1'700'000'000'000 + nummer;
    return p;
}

// A file of schema 4 keeps its analyses through the upgrade. They were made by the hand-made
// race estimate and read as made by no weights: all of them are to be made again, oldest first,
// and one made again by the loaded weights is no longer among them.
TEST_F(SpeicherTest, AnalysenDerVorigenVersionBleibenUndWerdenNeuGemacht) {
    const Analyse alt{{Patzer{3, GELB, 0, 1, 0.2, 0.3}, Patzer{9, GELB, 2, 0, 0.1, 0.4}}, ""};
    std::string fehler;
    {
        Geladen leer;
        auto s = oeffne(leer);
        for (int n = 1; n <= 3; ++n) {
            ASSERT_TRUE(s->schreibe(beendete(n), fehler)) << fehler;
            ASSERT_TRUE(s->schreibe_analyse(n, {alt.patzer, "netz-1a2b3c4d"}, fehler)) << fehler;
        }
    }
    // Back to schema 4: analyses without the evaluation that made them.
    sql(zb::test::ZURUECK_AUF_SCHEMA_4);
    const Analyse neu{{}, "netz-00c0ffee"};
    using Nummern = std::vector<PartieNr>;
    // A window's games asked for, and where the next window starts (-1 for none).
    auto fenster = [&](std::optional<Durchgang> d) {
        EXPECT_TRUE(d) << fehler;
        return d ? std::pair(d->nummern, d->weiter.value_or(-1))
                 : std::pair(Nummern{}, PartieNr{-2});
    };
    {
        Geladen geladen;
        auto s = oeffne(geladen);
        ASSERT_TRUE(s);
        for (int n = 1; n <= 3; ++n) {
            EXPECT_EQ(s->analyse(n, fehler), alt) << n << ": " << fehler;
        }
        EXPECT_EQ(fenster(s->veraltete_analysen(neu.bewertung, 0, 100, fehler)),
                  std::pair(Nummern{1, 2, 3}, PartieNr{-1}));
        // A window of one from after game 1: game 2, and the next starts after it.
        EXPECT_EQ(fenster(s->veraltete_analysen(neu.bewertung, 1, 1, fehler)),
                  std::pair(Nummern{2}, PartieNr{2}));
        // All made by the estimate: none asked for, though the window looked at all three.
        EXPECT_EQ(fenster(s->veraltete_analysen("", 0, 3, fehler)),
                  std::pair(Nummern{}, PartieNr{3}));
        EXPECT_EQ(fenster(s->veraltete_analysen("", 3, 3, fehler)),
                  std::pair(Nummern{}, PartieNr{-1}));
        ASSERT_TRUE(s->schreibe_analyse(2, neu, fehler)) << fehler;
        EXPECT_EQ(fenster(s->veraltete_analysen(neu.bewertung, 0, 100, fehler)),
                  std::pair(Nummern{1, 3}, PartieNr{-1}));
        // Games 4 and 5 finished without an analysis, 6 still runs: the windows over the
        // finished games, newest first, find the two.
        ASSERT_TRUE(s->schreibe(beendete(4), fehler)) << fehler;
        ASSERT_TRUE(s->schreibe(beendete(5), fehler)) << fehler;
        ASSERT_TRUE(s->schreibe(beispiel(6), fehler)) << fehler;
        EXPECT_EQ(fenster(s->ohne_analyse(std::nullopt, 2, fehler)),
                  std::pair(Nummern{5, 4}, PartieNr{4}));
        EXPECT_EQ(fenster(s->ohne_analyse(4, 2, fehler)), std::pair(Nummern{}, PartieNr{2}));
        EXPECT_EQ(fenster(s->ohne_analyse(2, 2, fehler)), std::pair(Nummern{}, PartieNr{-1}));
    }
    // Upgraded, the file reads as this version's, also opened for reading only.
    auto lesend = Speicher::oeffne_lesend(datei_, fehler);
    ASSERT_TRUE(lesend) << fehler;
    EXPECT_EQ(lesend->analyse(2, fehler), neu) << fehler;
    EXPECT_EQ(lesend->analyse(3, fehler), alt) << fehler;
}

// Whatever is wrong with a file, it is refused with a reason and stays byte for byte as it was.
TEST_F(SpeicherTest, FremdeKaputteUndNeuereDateienBleibenUnberuehrt) {
    // A file with one game on it, then changed behind the server's back.
    auto spiel_und_dann = [&](const char* aenderung) {
        Geladen g;
        auto s = oeffne(g);
        std::string fehler;
        ASSERT_TRUE(s->schreibe(beispiel(4), fehler));
        s.reset();
        sql(aenderung);
    };
    struct Fall {
        const char* name;
        std::function<void()> mache;
        const char* grund;
    };
    const std::vector<Fall> faelle = {
        {"garbage",
         [&] {
             std::ofstream(datei_, std::ios::binary) << std::string(5000, '\x5a') << "not ours";
         },
         "not a Zwirbelbahn state file"},
        {"a folder", [&] { fs::create_directories(datei_); }, "is a folder, not a file"},
        {"another program's database",
         [&] {
             sql("CREATE TABLE kunden (id INTEGER, name TEXT); INSERT INTO kunden VALUES (1, 'x')");
         },
         "not a Zwirbelbahn state file"},
        {"newer schema",
         [&] {
             Geladen g;
             oeffne(g).reset();
             sql("PRAGMA user_version = 99");
         },
         "newer version"},
        {"a game that play cannot reach",
         [&] {
             spiel_und_dann(
                 "UPDATE partie SET figuren = '5 5 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1 -1'");
         },
         "damaged: game 4"},
        {"a seat missing", [&] { spiel_und_dann("DELETE FROM platz WHERE platz = 2"); },
         "damaged: game 4"},
        {"a game counter that cannot grow",
         [&] { spiel_und_dann("UPDATE zaehler SET wert = 9223372036854775807"); },
         "no new game could be numbered"},
        {"a game numbered at the end of the range",
         [&] {
             spiel_und_dann("UPDATE partie SET nummer = 9223372036854775807; "
                            "UPDATE platz SET partie = 9223372036854775807; "
                            "UPDATE chat SET partie = 9223372036854775807");
         },
         "no new game could be numbered"},
        {"a bad page size in the header of a file in write-ahead mode",
         [&] {
             Geladen g;
             oeffne(g).reset();
             std::fstream f(datei_, std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(16);
             f << "\x12\x34";
         },
         "not a Zwirbelbahn state file"},
        {"broken pages",
         [&] {
             Geladen g;
             auto s = oeffne(g);
             std::string fehler;
             for (int n = 1; n <= 40; ++n) {
                 ASSERT_TRUE(s->schreibe(beispiel(n), fehler));
             }
             s.reset(); // the log is folded into the file on close
             std::fstream f(datei_, std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(2 * 4096); // the third page, whole
             f << std::string(4096, '\x7f');
         },
         "disk image is malformed"}, // found reading the running games
    };
    for (const Fall& f : faelle) {
        fs::remove_all(ordner_);
        fs::create_directories(fs::path(datei_).parent_path());
        f.mache();
        ASSERT_TRUE(fs::exists(datei_)) << f.name;
        const std::string vorher = zb::test::lies_datei(datei_);
        const int rechte_vorher = rechte(datei_);
        Geladen geladen;
        std::string fehler;
        EXPECT_FALSE(Speicher::oeffne(datei_, geladen, fehler)) << f.name;
        EXPECT_NE(fehler.find(datei_), std::string::npos) << f.name << ": " << fehler;
        EXPECT_NE(fehler.find(f.grund), std::string::npos) << f.name << ": " << fehler;
        EXPECT_EQ(zb::test::lies_datei(datei_), vorher) << f.name;
        EXPECT_EQ(rechte(datei_), rechte_vorher) << f.name;
        EXPECT_FALSE(fs::exists(datei_ + "-wal")) << f.name;
    }
}

// A file found empty (made for the server beforehand, say by an installer) is as new as one the
// server makes: it gives back the space its deletes free from the start, and needs no rewrite
// at the next start, which would log it as made by an older version.
TEST_F(SpeicherTest, LeereDateiGibtPlatzZurueckWieEineNeue) {
    for (const bool vorgefunden : {false, true}) {
        SCOPED_TRACE(vorgefunden ? "found empty" : "made by the server");
        fs::remove_all(ordner_);
        if (vorgefunden) {
            fs::create_directories(fs::path(datei_).parent_path());
            std::ofstream{datei_};
            ASSERT_EQ(fs::file_size(datei_), 0u);
        }
        Geladen g;
        auto s = oeffne(g);
        ASSERT_TRUE(s);
        std::string fehler;
        const auto noetig = s->braucht_verdichtung(fehler);
        ASSERT_TRUE(noetig) << fehler;
        EXPECT_FALSE(*noetig);
    }
}

TEST_F(SpeicherTest, ZweiterNutzerWirdAbgewiesen) {
    Geladen g;
    auto erster = oeffne(g);
    std::string fehler;
    EXPECT_FALSE(Speicher::oeffne(datei_, g, fehler));
    EXPECT_NE(fehler.find("in use by another server"), std::string::npos) << fehler;
    erster.reset();
    EXPECT_TRUE(Speicher::oeffne(datei_, g, fehler)) << fehler;
}

// The log beside a file another server holds is that server's: a second server that is refused
// leaves it, even when the first took the file (and made its log) only while the second was
// opening it.
TEST_F(SpeicherTest, AbgewiesenerLaesstDasLogDesHaltersStehen) {
    {
        Geladen g;
        oeffne(g).reset(); // a file in write-ahead mode, closed: no log beside it
    }
    const std::string log = datei_ + "-wal";
    std::unique_ptr<Speicher> halter;
    struct stat log_des_halters {};
    bool einmal = true;
    speicher_testpunkt = [&](Testpunkt wo) {
        if (wo == Testpunkt::VorDerSperre && std::exchange(einmal, false)) {
            Geladen g;
            halter = oeffne(g);
            ASSERT_EQ(::stat(log.c_str(), &log_des_halters), 0);
        }
    };
    Geladen g;
    std::string fehler;
    EXPECT_FALSE(Speicher::oeffne(datei_, g, fehler));
    EXPECT_NE(fehler.find("in use by another server"), std::string::npos) << fehler;
    ASSERT_TRUE(halter);
    // The holder's writes still go into the log everyone finds.
    ASSERT_TRUE(halter->schreibe(beispiel(6), fehler)) << fehler;
    struct stat danach {};
    ASSERT_EQ(::stat(log.c_str(), &danach), 0);
    EXPECT_EQ(danach.st_ino, log_des_halters.st_ino);
    EXPECT_EQ(danach.st_dev, log_des_halters.st_dev);
    EXPECT_GT(danach.st_size, 0);
}

// The file holds players' addresses and chat: it, its log and the folders made for it are the
// user's alone, whatever the umask, while a folder that was there keeps its mode. A file from
// before that others could read (with the log of a server that died) loses their access once
// it is accepted.
TEST_F(SpeicherTest, DateiLogUndNeueOrdnerGehoerenNurDemNutzer) {
    struct OhneMaske {
        mode_t alt = ::umask(0); // nothing below may come from the umask
        ~OhneMaske() { ::umask(alt); }
    } ohne_maske;
    fs::permissions(ordner_, fs::perms(0755));
    datei_ = (ordner_ / "a" / "b" / "state.sqlite3").string();
    const std::string log = datei_ + "-wal";
    {
        Geladen g;
        auto s = oeffne(g);
        std::string fehler;
        ASSERT_TRUE(s->schreibe(beispiel(2), fehler)) << fehler;
        EXPECT_EQ(rechte(datei_), 0600);
        EXPECT_EQ(rechte(log), 0600);
    }
    EXPECT_EQ(rechte((ordner_ / "a").string()), 0700);
    EXPECT_EQ(rechte((ordner_ / "a" / "b").string()), 0700);
    EXPECT_EQ(rechte(ordner_.string()), 0755);
    {
        // The server makes no shared memory; a connection of another program does, in the
        // file's mode.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(datei_.c_str(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, "SELECT count(*) FROM partie", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        EXPECT_EQ(rechte(datei_ + "-shm"), 0600);
        sqlite3_close(db);
    }

    EXPECT_EXIT(
        {
            Geladen g;
            std::string fehler;
            auto s = Speicher::oeffne(datei_, g, fehler);
            std::_Exit(s && s->schreibe(beispiel(7), fehler) ? 0 : 1); // its log stays
        },
        ::testing::ExitedWithCode(0), "");
    ASSERT_TRUE(fs::exists(log));
    fs::permissions(datei_, fs::perms(0644));
    fs::permissions(log, fs::perms(0644));
    Geladen geladen;
    auto s = oeffne(geladen);
    EXPECT_EQ(geladen.partien.size(), 2u);
    EXPECT_EQ(rechte(datei_), 0600);
    EXPECT_EQ(rechte(log), 0600);
}

// A write that fails (here: past the process's file size limit, as on a full disk) reports
// itself, leaves the file at the last good state and does not stop the next write from working.
TEST_F(SpeicherTest, FehlgeschlagenesSchreibenUndDerNaechsteVersuch) {
    EXPECT_EXIT(
        {
            std::signal(SIGXFSZ, SIG_IGN);
            Geladen g;
            std::string fehler;
            auto s = Speicher::oeffne(datei_, g, fehler);
            Partie p = beispiel(5);
            bool ok = s && s->schreibe(p, fehler);
            const Partie gut = p;
            rlimit grenze{};
            getrlimit(RLIMIT_FSIZE, &grenze);
            rlimit eng = grenze;
            eng.rlim_cur = fs::file_size(datei_ + "-wal");
            setrlimit(RLIMIT_FSIZE, &eng);
            ziehe(p.spiel, 0);
            ok = ok && !s->schreibe(p, fehler) && !fehler.empty();
            setrlimit(RLIMIT_FSIZE, &grenze);
            p.chat.push_back("danach");
            p.chat.pop_front();
            p.chat_zaehler += 1;
            ok = ok && s->schreibe(p, fehler);
            s.reset();
            Geladen wieder;
            s = Speicher::oeffne(datei_, wieder, fehler);
            ok = ok && s && wieder.partien.size() == 1 && wieder.partien[0].spiel == p.spiel &&
                 wieder.partien[0].chat == p.chat && !(gut.spiel == p.spiel);
            std::exit(ok ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Something thrown in the middle of a write (here from the test seam, after the game's row went
// into the transaction; for real a failed allocation) comes back as a failed write: the half
// written game is rolled back and the writes after it work.
TEST_F(SpeicherTest, AusnahmeImSchreibenWirdZurueckgerollt) {
    const Partie a = beispiel(3);
    const Partie b = beispiel(8);
    Partie b_weiter = b;
    ASSERT_TRUE(ziehe(b_weiter.spiel, 0));
    const Partie c = beispiel(12);
    {
        Geladen g;
        auto s = oeffne(g);
        std::string fehler;
        ASSERT_TRUE(s->schreibe(a, fehler)) << fehler;
        ASSERT_TRUE(s->schreibe(b, fehler)) << fehler;
        bool einmal = true;
        speicher_testpunkt = [&](Testpunkt wo) {
            if (wo == Testpunkt::ImSchreiben && std::exchange(einmal, false)) {
                throw std::runtime_error("Fehler zum Test");
            }
        };
        EXPECT_FALSE(s->schreibe(b_weiter, fehler));
        EXPECT_EQ(fehler, "Fehler zum Test");
        EXPECT_TRUE(s->schreibe(c, fehler)) << fehler;
        EXPECT_TRUE(s->entferne(3, fehler)) << fehler;
    }
    Geladen geladen;
    auto s = oeffne(geladen);
    ASSERT_EQ(geladen.partien.size(), 2u);
    erwarte_gleich(geladen.partien[0], b); // as before the failed write
    erwarte_gleich(geladen.partien[1], c);
}

// A missing permission is named as such, with the path it lacks and what to do about it; any
// other error keeps the system's words. (The binary's test shows it for a folder and a file
// that even root may not make; an existing file that root cannot read is not to be had.)
TEST(Zugriffsfehler, KeineBerechtigungMitPfadUndRat) {
    for (int e : {EACCES, EPERM}) {
        const std::string text = zugriffsfehler(e, "/srv/spiel");
        EXPECT_NE(text.find("permission denied on /srv/spiel; "), std::string::npos) << text;
        EXPECT_NE(text.find("give --state a file in a folder you may write to"), std::string::npos)
            << text;
    }
    EXPECT_EQ(zugriffsfehler(ENOENT, "/srv/spiel"), "No such file or directory");
}

TEST(StandardDatei, XdgOderHome) {
    EXPECT_EQ(standard_zustand_datei("/x/state", "/home/anna"),
              "/x/state/zwirbelbahn/server.sqlite3");
    EXPECT_EQ(standard_zustand_datei(nullptr, "/home/anna"),
              "/home/anna/.local/state/zwirbelbahn/server.sqlite3");
    EXPECT_EQ(standard_zustand_datei("relativ", "/home/anna"),
              "/home/anna/.local/state/zwirbelbahn/server.sqlite3");
    EXPECT_EQ(standard_zustand_datei(nullptr, nullptr), std::nullopt);
}

} // namespace
} // namespace zb::server
