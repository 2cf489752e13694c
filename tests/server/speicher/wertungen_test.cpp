// SPDX-License-Identifier: MIT
// The record kept for the long run: the ratings the file counts as games finish are those a
// recount gives, also across a prune; pages of games sharing an end time list each game once;
// a name's series stays small; and a file of an older version, its logs in rows, is upgraded
// and packed without losing a game.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "gespielt.h"
#include "server/speicher/speicher.h"
#include "server/speicher/zustands_datei.h"
#include "server/spiel/wertung.h"

namespace zb::server {
namespace {

class Rekord : public zb::test::MitZustandsDatei {
  protected:
    Rekord() : MitZustandsDatei("rekord", "state.sqlite3") {}

    std::unique_ptr<Speicher> neu() {
        Geladen g;
        return oeffne(g);
    }

    // The standings on file by name.
    static std::map<std::string, Spielerwertung> staende(Speicher& s) {
        std::string fehler;
        auto alle = s.wertungen(fehler);
        EXPECT_TRUE(alle) << fehler;
        std::map<std::string, Spielerwertung> m;
        for (auto& [name, w] : alle.value_or(decltype(alle)::value_type{})) {
            m.emplace(name, w);
        }
        return m;
    }

    // One integer from SQL on the file.
    long long zahl(const std::string& sql_text) {
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(datei_.c_str(), &db), SQLITE_OK);
        sqlite3_stmt* q = nullptr;
        sqlite3_prepare_v2(db, sql_text.c_str(), -1, &q, nullptr);
        long long n = sqlite3_step(q) == SQLITE_ROW ? sqlite3_column_int64(q, 0) : -1;
        sqlite3_finalize(q);
        sqlite3_close(db);
        return n;
    }
};

const std::string NAMEN[] = {"Anna", "Bernd", "Zoë"};
const std::string STUFEN[] = {"normal", "easy", "strong"};

// Game n of a mix: one of three humans against one of three bot levels, ending an hour after
// the one before.
Partie gemischte(int n) {
    Partie p =
        test::gespielte_partie(static_cast<std::uint64_t>(n), n,
                               1'766'000'000'000 + std::int64_t{n} * 3'600'000, NAMEN[n % 3]);
    p.bot_stufe = STUFEN[(n / 3) % 3];
    p.beendet_wand_ms = 1'766'000'000'000 + std::int64_t{n} * 3'600'000 + 1'800'000;
    return p;
}

// What the ratings take from a finished game.
Ausgang ausgang(const Partie& p) {
    Ausgang a{p.nummer, p.beendet_wand_ms.value(), p.bot_stufe, {}, p.spiel.platzierung};
    for (std::size_t i = 0; i < a.plaetze.size(); ++i) {
        a.plaetze[i] = {p.plaetze[i].name, !p.plaetze[i].ist_bot()};
    }
    return a;
}

// The ratings the file keeps as games finish equal those counted in memory in the same order,
// and those a recount of the file gives: a game written again after its end is counted once,
// a prune leaves the ratings as they were (the recount starts from what the pruned games gave),
// and a rating changed behind the server's back is found.
TEST_F(Rekord, GespeicherteWertungenSindDieNeuGezaehlten) {
    Rangliste im_speicher;
    std::vector<Partie> partien;
    std::string fehler;
    {
        auto s = neu();
        for (int n = 1; n <= 30; ++n) {
            partien.push_back(gemischte(n));
            ASSERT_TRUE(s->schreibe(partien.back(), fehler)) << fehler;
            ASSERT_TRUE(s->schreibe(partien.back(), fehler)) << fehler; // once more, unchanged
            im_speicher.trage_ein(ausgang(partien.back()));
        }
        EXPECT_EQ(staende(*s), im_speicher.spieler);
        auto p = s->pruefe_wertungen(fehler);
        ASSERT_TRUE(p) << fehler;
        EXPECT_EQ(p->spiele, 30u);
        EXPECT_EQ(p->namen, 6u); // three humans, three bot levels
        EXPECT_TRUE(p->unterschiede.empty()) << p->unterschiede.front();

        // The oldest ten leave; the ratings stay, and a recount of the other twenty from what
        // the ten left gives them again.
        auto weg = s->raeume_auf(partien[10].beendet_wand_ms.value(), 100, fehler);
        ASSERT_TRUE(weg) << fehler;
        EXPECT_EQ(*weg, 10u);
        EXPECT_EQ(staende(*s), im_speicher.spieler);
        p = s->pruefe_wertungen(fehler);
        ASSERT_TRUE(p) << fehler;
        EXPECT_EQ(p->spiele, 20u);
        EXPECT_TRUE(p->unterschiede.empty()) << p->unterschiede.front();
        // A name's games on file are only the twenty left.
        auto anna = s->beendete_von("Anna", 100, std::nullopt, fehler);
        ASSERT_TRUE(anna) << fehler;
        EXPECT_EQ(anna->size(), 7u); // games 12, 15, ..., 30
        EXPECT_EQ(s->wertung("Anna", fehler)->spiele, 10);

        // Games after the prune go on from the ratings as they stood.
        for (int n = 31; n <= 33; ++n) {
            partien.push_back(gemischte(n));
            ASSERT_TRUE(s->schreibe(partien.back(), fehler)) << fehler;
            im_speicher.trage_ein(ausgang(partien.back()));
        }
        EXPECT_EQ(staende(*s), im_speicher.spieler);
    }
    // The same after a restart, and read from a file opened for reading only.
    EXPECT_EQ(staende(*neu()), im_speicher.spieler);
    sql("UPDATE wertung SET spiele = spiele + 1 WHERE name = 'Bot (leicht)'");
    auto lesend = Speicher::oeffne_lesend(datei_, fehler);
    ASSERT_TRUE(lesend) << fehler;
    auto p = lesend->pruefe_wertungen(fehler);
    ASSERT_TRUE(p) << fehler;
    EXPECT_EQ(p->spiele, 23u);
    ASSERT_EQ(p->unterschiede.size(), 1u);
    EXPECT_EQ(p->unterschiede[0].rfind("Bot (leicht): ", 0), 0u) << p->unterschiede[0];
}

// Games that share an end time (several finish in one turn of the server's timer) are paged by
// end time and number: following the cursor of each page lists every game once, newest first,
// in the finished games and in a name's games alike.
TEST_F(Rekord, SeitenUeberGleicheEndzeitNennenJedesSpielEinmal) {
    const Partie vorlage = test::gespielte_partie(7);
    const std::int64_t t = vorlage.beendet_wand_ms.value();
    // Games 1 and 2 end earlier; 3 to 9 in one millisecond; 10 later.
    const std::vector<std::int64_t> enden = {t - 5, t - 1, t, t, t, t, t, t, t, t + 9};
    {
        auto s = neu();
        std::string fehler;
        for (std::size_t i = 0; i < enden.size(); ++i) {
            Partie p = vorlage;
            p.nummer = static_cast<PartieNr>(i + 1);
            p.beendet_wand_ms = enden[i];
            ASSERT_TRUE(s->schreibe(p, fehler)) << fehler;
        }
    }
    auto s = neu();
    const std::vector<PartieNr> erwartet = {10, 9, 8, 7, 6, 5, 4, 3, 2, 1};
    for (std::size_t seite : {1u, 2u, 3u, 4u, 100u}) {
        for (bool von_anna : {false, true}) {
            std::vector<PartieNr> gesehen;
            std::optional<BeendetVor> vor;
            std::string fehler;
            for (int runde = 0; runde < 20; ++runde) {
                auto liste = von_anna ? s->beendete_von("Anna", seite, vor, fehler)
                                      : s->beendete(seite, vor, fehler);
                ASSERT_TRUE(liste) << fehler;
                for (const BeendetePartie& b : *liste) {
                    gesehen.push_back(b.nummer);
                }
                if (liste->size() < seite) {
                    break;
                }
                vor = BeendetVor{liste->back().beendet_ms, liste->back().nummer};
            }
            EXPECT_EQ(gesehen, erwartet) << "pages of " << seite << (von_anna ? ", Anna's" : "");
        }
    }
}

// However many games a name plays, its series keeps at most 256 points, evenly spread (every
// s-th game, s a power of two), and always its latest game with its rating now.
TEST_F(Rekord, VerlaufBleibtDuennUndEndetBeimLetztenSpiel) {
    const Partie vorlage = test::gespielte_partie(3);
    auto s = neu();
    std::string fehler;
    for (int n = 1; n <= 600; ++n) {
        Partie p = vorlage;
        p.nummer = n;
        p.beendet_wand_ms = vorlage.beendet_wand_ms.value() + n;
        ASSERT_TRUE(s->schreibe(p, fehler)) << fehler;
        if (n == 5 || n == 256 || n == 257 || n == 513 || n == 600) {
            auto punkte = s->wertungsverlauf("Anna", fehler);
            ASSERT_TRUE(punkte) << fehler;
            const std::int64_t schritt = n <= 256 ? 1 : n <= 512 ? 2 : 4;
            EXPECT_EQ(static_cast<std::int64_t>(punkte->size()), n / schritt + (n % schritt != 0))
                << n;
            EXPECT_LE(punkte->size(), 256u);
            for (std::size_t i = 0; i + 1 < punkte->size(); ++i) {
                EXPECT_EQ((*punkte)[i].spiel, static_cast<std::int64_t>(i + 1) * schritt) << n;
            }
            const Wertungspunkt& letzter = punkte->back();
            EXPECT_EQ(letzter.spiel, n);
            EXPECT_EQ(letzter.nummer, n);
            EXPECT_EQ(letzter.beendet_ms, p.beendet_wand_ms);
            EXPECT_EQ(letzter.wertung, s->wertung("Anna", fehler)->wertung);
        }
    }
}

// A file of schema 4, whose finished games keep their logs a row each and whose ratings were
// counted at each start: the upgrade counts the ratings once, the logs read as rows until the
// batches pack them, a game whose rows do not read is left as it is and named, and the running
// game keeps its rows. Once packed, every log reads as it was written.
TEST_F(Rekord, AlteDateiWirdAngehobenUndGepackt) {
    std::vector<Partie> beendete;
    Rangliste im_speicher;
    const Partie laufend = test::gespielte_partie(99, 8, 1'766'000'000'000, "Carla", 40);
    std::string fehler;
    {
        auto s = neu();
        for (int n = 1; n <= 7; ++n) {
            beendete.push_back(gemischte(n));
            ASSERT_TRUE(s->schreibe(beendete.back(), fehler)) << fehler;
            im_speicher.trage_ein(ausgang(beendete.back()));
        }
        ASSERT_TRUE(s->schreibe(laufend, fehler)) << fehler;
        ASSERT_TRUE(s->schreibe_analyse(2, {{}, "netz-1"}, fehler)) << fehler;
    }
    protokolle_als_zeilen(beendete);
    sql(zb::test::ZURUECK_AUF_SCHEMA_4);
    // Game 5's rows are spoilt: an entry of a kind no server writes.
    sql("UPDATE aktion SET art = 99 WHERE partie = 5 AND nr = 3");

    auto s = neu();
    ASSERT_TRUE(s);
    EXPECT_EQ(staende(*s), im_speicher.spieler);
    auto p = s->pruefe_wertungen(fehler);
    ASSERT_TRUE(p) << fehler;
    EXPECT_TRUE(p->unterschiede.empty());
    EXPECT_EQ(p->spiele, 7u);
    for (const Partie& b : beendete) {
        if (b.nummer != 5) {
            EXPECT_EQ(s->protokoll(b.nummer, fehler), b.protokoll) << b.nummer << ": " << fehler;
        }
    }
    EXPECT_EQ(s->analyse(2, fehler), (Analyse{{}, ""})) << fehler; // made by the estimate

    std::size_t gepackt = 0;
    std::vector<std::string> verdorben;
    for (int runde = 0; runde < 10; ++runde) {
        auto u = s->packe_alte(2, fehler);
        ASSERT_TRUE(u) << fehler;
        EXPECT_LE(u->gepackt + u->verdorben.size(), 2u);
        gepackt += u->gepackt;
        verdorben.insert(verdorben.end(), u->verdorben.begin(), u->verdorben.end());
        if (u->fertig) {
            break;
        }
    }
    EXPECT_EQ(gepackt, 6u);
    ASSERT_EQ(verdorben.size(), 1u);
    EXPECT_EQ(verdorben[0].rfind("game 5: ", 0), 0u) << verdorben[0];
    // A later call finds nothing more to pack.
    auto danach = s->packe_alte(2, fehler);
    ASSERT_TRUE(danach) << fehler;
    EXPECT_EQ(danach->gepackt, 0u);
    EXPECT_TRUE(danach->fertig);
    s.reset();

    EXPECT_EQ(zahl("SELECT count(*) FROM ablauf"), 6);
    EXPECT_EQ(zahl("SELECT count(DISTINCT partie) FROM aktion"), 2); // game 5 and the running one
    s = neu();
    for (const Partie& b : beendete) {
        auto log = s->protokoll(b.nummer, fehler);
        if (b.nummer == 5) {
            EXPECT_FALSE(log);
            EXPECT_NE(fehler.find("game 5"), std::string::npos) << fehler;
        } else {
            EXPECT_EQ(log, b.protokoll) << b.nummer << ": " << fehler;
        }
    }
    Geladen geladen;
    s.reset();
    s = oeffne(geladen);
    ASSERT_EQ(geladen.partien.size(), 1u);
    EXPECT_EQ(geladen.partien[0].protokoll, laufend.protokoll);
}

} // namespace
} // namespace zb::server
