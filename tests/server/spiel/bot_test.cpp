// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "server/spiel/bot.h"
#include "server/test_netz.h"
#include "stellung.h"

namespace zb::server {
namespace {

using namespace test;

// A position with GELB on turn after a roll, and the piece a strategy should move.
struct Fall {
    std::string name;
    std::vector<Figur> figuren; // every piece not listed stays in its yard
    int wurf;
    int erwartet;

    Spiel gewuerfelt() const {
        Spiel s = stellung(GELB, {});
        for (const Figur& fig : figuren) {
            s.schritt[fig.farbe][fig.figur] = fig.schritt;
        }
        wuerfeln_mit(s, wurf);
        return s;
    }
};

// Each position offers exactly one move of the expected priority class; the others belong to
// lower classes. Run over many seeds, so a choice left to chance would show up as a failure.
TEST(BotWaehle, FollowsThePriorityOrder) {
    const std::vector<Fall> faelle = {
        {"capture before lane entry",
         {{GELB, 0, 37}, {GELB, 1, 5}, {GRUEN, 0, schritt_auf(GRUEN, 8)}},
         3,
         1},
        {"lane entry before leaving the yard", {{GELB, 0, 36}}, 6, 0},
        {"leaving the yard before a safe move",
         {{GELB, 0, 10}, {GELB, 2, 41}, {GELB, 3, 42}},
         6,
         1},
        {"safe move before the leading piece",
         {{GELB, 0, 20}, {GELB, 1, 5}, {GRUEN, 0, schritt_auf(GRUEN, 19)}},
         2,
         1},
        {"leading piece when nothing is safe",
         {{GELB, 0, 20},
          {GELB, 1, 5},
          {GRUEN, 0, schritt_auf(GRUEN, 19)},
          {ROT, 0, schritt_auf(ROT, 3)}},
         2,
         0},
        {"an opponent's start field is unsafe while it has yard pieces",
         {{GELB, 0, 26}, {GELB, 1, 12}},
         4,
         1},
        {"an opponent about to enter its lane is no threat",
         {{GELB, 0, 10}, {GELB, 1, 30}, {GRUEN, 0, 38}, {ROT, 0, schritt_auf(ROT, 30)}},
         2,
         0},
        {"lane moves count as safe",
         {{GELB, 0, 40}, {GELB, 1, 20}, {GRUEN, 0, schritt_auf(GRUEN, 19)}},
         2,
         0},
    };
    for (const Fall& f : faelle) {
        const Spiel s = f.gewuerfelt();
        ASSERT_TRUE(s.zug_offen) << f.name;
        for (std::uint64_t seed = 1; seed <= 32; ++seed) {
            Rng rng(seed);
            EXPECT_EQ(bot_waehle(s, rng), f.erwartet) << f.name << ", seed " << seed;
        }
    }
}

TEST(BotWaehle, TiesAreBrokenBySeedAmongTheBestClass) {
    // With a 6 and four yard pieces every move leaves the yard; all four must come up.
    Spiel s;
    ASSERT_TRUE(wuerfeln_mit(s, 6));
    std::set<int> gewaehlt;
    for (std::uint64_t seed = 1; seed <= 64; ++seed) {
        Rng a(seed), b(seed);
        auto figur = bot_waehle(s, a);
        ASSERT_TRUE(figur);
        EXPECT_EQ(figur, bot_waehle(s, b)) << "same seed, same choice";
        gewaehlt.insert(*figur);
    }
    EXPECT_EQ(gewaehlt, (std::set<int>{0, 1, 2, 3}));
}

TEST(ZufallWaehle, PicksEveryLegalMoveAndNothingElse) {
    Spiel s = stellung(GELB, {{GELB, 0, 0}, {GELB, 1, 20}, {GELB, 2, 41}});
    ASSERT_TRUE(wuerfeln_mit(s, 6)); // legal: 0 and 1; 2 overshoots, 3 is blocked at the start
    Rng rng(3);
    std::vector<int> zaehler(FIGUREN_PRO_FARBE, 0);
    for (int i = 0; i < 2000; ++i) {
        auto figur = zufall_waehle(s, rng);
        ASSERT_TRUE(figur);
        ++zaehler[*figur];
    }
    EXPECT_EQ(zaehler[2] + zaehler[3], 0);
    EXPECT_GT(zaehler[0], 850);
    EXPECT_GT(zaehler[1], 850);
}

// Whole games with one seat at each level and the others at `normal`: every choice is one of
// the legal moves of the owed roll, and no level chooses while a roll is owed.
TEST(Spielweisen, PickOnlyLegalMoves) {
    for (Spielweise w :
         {Spielweise::Zufall, Spielweise::Leicht, Spielweise::Normal, Spielweise::Stark}) {
        for (std::uint64_t seed = 1; seed <= 4; ++seed) {
            const std::string wo =
                std::string(spielweise_name(w)) + ", seed " + std::to_string(seed);
            const int ich = static_cast<int>(seed % ANZAHL_FARBEN);
            Rng rng(seed);
            Spiel s;
            for (int n = 0; n < 100000 && !s.beendet; ++n) {
                const Spielweise am_zug = s.am_zug == ich ? w : Spielweise::Normal;
                if (!s.zug_offen) {
                    ASSERT_FALSE(waehle(am_zug, zb::test::test_netz(), s, rng)) << wo;
                    wuerfeln(s, rng);
                    continue;
                }
                auto figur = waehle(am_zug, zb::test::test_netz(), s, rng);
                ASSERT_TRUE(figur) << wo;
                auto zuege = legale_zuege(s, s.wurf);
                EXPECT_TRUE(std::any_of(zuege.begin(), zuege.end(),
                                        [&](const Zug& z) { return z.figur == *figur; }))
                    << wo << ": piece " << *figur << " with a " << s.wurf;
                ASSERT_TRUE(ziehe(s, *figur)) << wo;
            }
            EXPECT_TRUE(s.beendet) << wo;
        }
    }
}

// Positions where one move decides the race between two colours with two and three pieces
// home: the rival loses its last piece, whatever else tempts. (A finish is never a choice: the
// lane fills from its end, so the move that brings the last piece in is the only legal one.)
TEST(StarkWaehle, TakesTheDecidingCapture) {
    // GRUEN: three pieces in the lane, the last one four fields before it (track field 7).
    const std::vector<Figur> gruen = {
        {GRUEN, 0, 37}, {GRUEN, 1, 41}, {GRUEN, 2, 42}, {GRUEN, 3, 43}};
    auto mit = [&](std::vector<Figur> figuren) {
        figuren.insert(figuren.end(), gruen.begin(), gruen.end());
        return figuren;
    };
    const std::vector<Fall> faelle = {
        {"the rival rather than a straggler",
         mit({{GELB, 0, 20},
              {GELB, 1, 4},
              {GELB, 2, 42},
              {GELB, 3, 43},
              {ROT, 0, schritt_auf(ROT, 23)}}),
         3, 1},
        {"the rival rather than reaching the lane",
         mit({{GELB, 0, 37}, {GELB, 1, 4}, {GELB, 2, 42}, {GELB, 3, 43}}), 3, 1},
        {"coming out of the yard onto the rival",
         {{GELB, 3, 30},
          {GELB, 1, 42},
          {GELB, 2, 43},
          {GRUEN, 0, schritt_auf(GRUEN, 0)},
          {GRUEN, 1, 41},
          {GRUEN, 2, 42},
          {GRUEN, 3, 43}},
         6,
         0},
    };
    for (const Fall& f : faelle) {
        const Spiel s = f.gewuerfelt();
        ASSERT_GE(legale_zuege(s, f.wurf).size(), 2u) << f.name;
        EXPECT_EQ(stark_waehle(zb::test::test_netz(), s), f.erwartet) << f.name;
    }
}

// With BLAU finished first, GELB still races GRUEN and ROT for second to fourth place. In each
// position the expected move is not the first legal one, so a bot that no longer tells its
// moves apart once a colour has finished fails here.
TEST(StarkWaehle, PlaysOnForSecondPlaceAfterAFinish) {
    const std::vector<Figur> blau = {{BLAU, 0, 40}, {BLAU, 1, 41}, {BLAU, 2, 42}, {BLAU, 3, 43}};
    auto mit = [&](std::vector<Figur> figuren) {
        figuren.insert(figuren.end(), blau.begin(), blau.end());
        return figuren;
    };
    const std::vector<Fall> faelle = {
        {"captures the rival's leading piece",
         mit({{GELB, 0, 24}, {GELB, 1, 2}, {GRUEN, 0, 35}, {ROT, 0, schritt_auf(ROT, 30)}}), 3, 1},
        {"takes a threatened piece out of reach",
         mit({{GELB, 0, 2}, {GELB, 1, 25}, {GRUEN, 0, 5}, {ROT, 0, schritt_auf(ROT, 23)}}), 5, 1},
        {"captures what threatens its piece",
         mit({{GELB, 0, 30}, {GELB, 1, 12}, {GELB, 2, 18}, {ROT, 0, schritt_auf(ROT, 16)}}), 4, 1},
    };
    for (const Fall& f : faelle) {
        Spiel s = f.gewuerfelt();
        s.platzierung = {BLAU};
        ASSERT_TRUE(ist_gueltig(s)) << f.name;
        ASSERT_GE(legale_zuege(s, f.wurf).size(), 2u) << f.name;
        EXPECT_EQ(stark_waehle(zb::test::test_netz(), s), f.erwartet) << f.name;
    }
}

// With weights whose every estimate is NaN the look-ahead gives no move a worth: four strong
// bots still play a whole game, each move a legal one, and the rules of thumb's as long as no
// colour has finished (after that, a leaf where the bot has its place has a worth without the
// network's estimate).
TEST(StarkWaehle, OhneZahlenSpieltEinGanzesSpielNachFaustregel) {
    const Netz nan = zb::test::ueberlaufendes_netz();
    Spiel s;
    Rng rng(11);
    int zuege = 0;
    for (int n = 0; n < 20000 && !s.beendet; ++n) {
        if (s.zug_offen) {
            const std::optional<int> figur = stark_waehle(nan, s);
            ASSERT_TRUE(figur) << "action " << n;
            const std::vector<Zug> legal = legale_zuege(s, s.wurf);
            EXPECT_TRUE(std::any_of(legal.begin(), legal.end(),
                                    [&](const Zug& z) { return z.figur == *figur; }))
                << "action " << n;
            if (s.platzierung.empty()) {
                EXPECT_EQ(figur, faustregel_zug(s)) << "action " << n;
            }
            ++zuege;
        }
        ASSERT_TRUE(bot_aktion(s, rng, Spielweise::Stark, nan)) << "action " << n;
    }
    EXPECT_TRUE(s.beendet);
    EXPECT_GT(zuege, 100);
}

TEST(BotAktion, RollsThenMovesAndNeverChoosesWithoutAnOwedMove) {
    Spiel s = stellung(GELB, {{GELB, 0, 10}});
    Rng rng(5);
    EXPECT_FALSE(bot_waehle(s, rng));
    EXPECT_FALSE(zufall_waehle(s, rng));

    ASSERT_TRUE(bot_aktion(s, rng, Spielweise::Normal, zb::test::test_netz()));
    ASSERT_TRUE(s.zug_offen) << "a piece on the track can always move";
    int wurf = s.wurf;
    ASSERT_TRUE(bot_aktion(s, rng, Spielweise::Normal, zb::test::test_netz()));
    EXPECT_FALSE(s.zug_offen);
    bool eine_bewegt = s.schritt[GELB][0] == 10 + wurf || s.schritt[GELB][1] == 0;
    EXPECT_TRUE(eine_bewegt);
}

} // namespace
} // namespace zb::server
