// SPDX-License-Identifier: MIT
#include "server/spiel/regeln.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "server/spiel/bot.h"
#include "server/test_netz.h"
#include "stellung.h"

namespace zb::server {
namespace {

using namespace test;

// Checks the game rules by putting a position on the board, making one request and comparing the
// whole outcome. Most tests build a Spiel with stellung(), roll a fixed number through
// wuerfeln_mit() and, when that roll leaves a move owed, finish with ziehe(); a roll without a
// legal move can hand the turn on by itself. Progress is counted from a colour's own start field:
// 0 to 39 on the track, 40 to 43 in the lane, with IM_HAUS for the yard. Two colours therefore
// meet when their track indexes agree, not their progress, which is why opponents are placed
// through schritt_auf().
TEST(RasterPos, MapsYardTrackAndLaneCells) {
    struct Fall {
        int farbe, figur, schritt;
        Zelle zelle;
    };
    // The same cell is reached with different progress: GELB at 0, GRUEN at 30 and BLAU at 10 all
    // stand on {0, 4}, because each colour counts from its own start. The piece number matters
    // only in the yard, where every piece has its own cell.
    const Fall faelle[] = {
        {GELB, 0, IM_HAUS, {0, 0}},     {ROT, 3, IM_HAUS, {10, 10}},  {GELB, 0, 0, {0, 4}},
        {GRUEN, 1, 0, {6, 0}},          {GELB, 2, 39, {0, 5}},        {GRUEN, 0, 30, {0, 4}},
        {ROT, 0, 19, {0, 5}},           {ROT, 0, 39, {10, 5}},        {BLAU, 0, 10, {0, 4}},
        {BLAU, 2, ZIEL_ANFANG, {5, 9}}, {BLAU, 2, ZIEL_ENDE, {5, 6}}, {ROT, 1, 42, {7, 5}},
    };
    for (const Fall& f : faelle) {
        EXPECT_EQ(raster_pos(f.farbe, f.figur, f.schritt), f.zelle)
            << "farbe " << f.farbe << " schritt " << f.schritt;
    }
}

// Legal moves of the colour on turn: own pieces placed, opponents in their yards.
TEST(LegaleZuege, FollowTheWayOfEachPiece) {
    struct Fall {
        std::string name;
        int farbe;
        std::array<int, 4> eigene;
        int wurf;
        std::vector<std::pair<int, int>> erwartet; // (figur, nach)
    };
    const int H = IM_HAUS;
    // A move needs a free target, no own lane piece in between and a target of at most 43. With
    // GELB on 38 and 41, a 2 gives 40 and 43, a 3 fails because 41 is taken and 41 + 3 = 44 is too
    // far, and a 5 would reach 43 only by jumping 41. On the track own pieces may be jumped: 3 + 4
    // = 7 passes the piece on 5.
    const std::vector<Fall> faelle = {
        {"six leaves the yard", GELB, {H, H, H, H}, 6, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}},
        {"five keeps the yard shut", GRUEN, {H, H, H, H}, 5, {}},
        {"one keeps the yard shut", ROT, {H, H, H, H}, 1, {}},
        {"own piece blocks the start field", BLAU, {0, H, H, H}, 6, {{0, 6}}},
        {"start field free again", BLAU, {6, H, H, H}, 6, {{0, 12}, {1, 0}, {2, 0}, {3, 0}}},
        {"jumping own piece on the track", GELB, {3, 5, H, H}, 4, {{0, 7}, {1, 9}}},
        {"no ending on own piece on the track", GELB, {3, 5, H, H}, 2, {{1, 7}}},
        {"exact entry into the lane", GRUEN, {37, H, H, H}, 3, {{0, 40}}},
        {"from the last track field to the lane end", ROT, {39, H, H, H}, 4, {{0, 43}}},
        {"no overshoot past the lane end", ROT, {39, H, H, H}, 5, {}},
        {"lane piece overshoot", BLAU, {42, H, H, H}, 2, {}},
        {"entry stopping short of own lane piece", GELB, {38, 41, H, H}, 2, {{0, 40}, {1, 43}}},
        {"no ending on own lane piece", GELB, {38, 41, H, H}, 3, {}},
        {"no jumping own lane piece on entry", GELB, {38, 41, H, H}, 5, {}},
        {"no jumping inside the lane", GRUEN, {40, 42, H, H}, 3, {}},
        {"step inside the lane", GRUEN, {40, 42, H, H}, 1, {{0, 41}, {1, 43}}},
    };
    for (const Fall& f : faelle) {
        Spiel s = stellung(f.farbe, {});
        // Set as a whole array, since the table lists all four pieces by number, yard pieces
        // included.
        s.schritt[f.farbe] = f.eigene;
        std::vector<std::pair<int, int>> ist;
        for (const Zug& z : legale_zuege(s, f.wurf)) {
            EXPECT_EQ(z.von, f.eigene[z.figur]) << f.name;
            // The opponents are all in their yards, so no move here can capture.
            EXPECT_FALSE(z.schlag) << f.name;
            ist.emplace_back(z.figur, z.nach);
        }
        // Compares the order too: moves are expected by ascending piece number, which other tests
        // use when they read the first move.
        EXPECT_EQ(ist, f.erwartet) << f.name;
    }
}

// Wrapping from track index 39 to 0: a non-GELB piece keeps counting its own progress while the
// track index rolls over, and it lands on the right cell.
TEST(LegaleZuege, WrapFromIndex39ToIndex0) {
    for (int farbe : {GRUEN, ROT, BLAU}) {
        // Index 38 is progress 28 for GRUEN, 18 for ROT and 8 for BLAU. Four more make 32, 22 and
        // 12, and each of these is index 42 % 40 = 2.
        int von = schritt_auf(farbe, 38);
        Spiel s = stellung(farbe, {{farbe, 0, von}});
        ASSERT_TRUE(wuerfeln_mit(s, 4));
        ASSERT_TRUE(ziehe(s, 0));
        EXPECT_EQ(s.schritt[farbe][0], von + 4);
        EXPECT_EQ(spur_index(farbe, von + 4), 2);
        EXPECT_EQ(raster_pos(farbe, 0, von + 4), LAUFWECKS_RASTER[2]);
    }
}

// A capture is announced in the move list before it happens, then carried out by ziehe(), which
// sends the victim to its yard and appends one event naming both colours.
TEST(Schlagen, SendsTheOpponentHomeAndReports) {
    struct Fall {
        std::string name;
        Figur mover;
        Figur opfer;
        int wurf;
    };
    // Mover and victim meet by index. BLAU on 8 rolls 3 and gets to 11, which is index (30 + 11) %
    // 40 = 1, where GELB stands with progress 1. ROT on 18 rolls 2 and gets to 20, index 0, so a
    // piece on its own start field can be captured as well.
    const std::vector<Fall> faelle = {
        {"on the track", {GELB, 1, 5}, {GRUEN, 2, schritt_auf(GRUEN, 8)}, 3},
        {"entering onto the start field", {GELB, 0, IM_HAUS}, {ROT, 3, schritt_auf(ROT, 0)}, 6},
        {"across the wrap", {BLAU, 0, 8}, {GELB, 0, 1}, 3},
        {"on the opponent's start field", {ROT, 2, 18}, {GELB, 1, 0}, 2},
    };
    for (const Fall& f : faelle) {
        Spiel s = stellung(f.mover.farbe, {f.mover, f.opfer});
        ASSERT_TRUE(wuerfeln_mit(s, f.wurf)) << f.name;
        auto zuege = legale_zuege(s, f.wurf);
        ASSERT_FALSE(zuege.empty()) << f.name;
        // The mover's move comes first in each case: either no other piece can move, or, with the
        // six, piece 0 heads the four that may enter.
        EXPECT_EQ(zuege.front().schlag, std::pair(f.opfer.farbe, f.opfer.figur)) << f.name;

        std::vector<Ereignis> ereignisse;
        ASSERT_TRUE(ziehe(s, f.mover.figur, &ereignisse)) << f.name;
        EXPECT_EQ(s.schritt[f.opfer.farbe][f.opfer.figur], IM_HAUS) << f.name;
        EXPECT_EQ(raster_pos(f.opfer.farbe, f.opfer.figur, IM_HAUS),
                  START_HAAEUSER[f.opfer.farbe][f.opfer.figur]);
        ASSERT_EQ(ereignisse.size(), 1u) << f.name;
        EXPECT_EQ(ereignisse[0].art, Ereignis::Art::Schlag);
        EXPECT_EQ(ereignisse[0].farbe, f.mover.farbe);
        EXPECT_EQ(ereignisse[0].opfer_farbe, f.opfer.farbe);
    }
}

TEST(Schlagen, PassingOverAnOpponentLeavesItStanding) {
    // GELB goes from 5 to 9 and crosses index 7, where GRUEN stands with progress 37. Only the
    // target field decides about a capture.
    Spiel s = stellung(GELB, {{GELB, 0, 5}, {GRUEN, 0, schritt_auf(GRUEN, 7)}});
    std::vector<Ereignis> ereignisse;
    ASSERT_TRUE(wuerfeln_mit(s, 4));
    ASSERT_TRUE(ziehe(s, 0, &ereignisse));
    EXPECT_EQ(s.schritt[GRUEN][0], schritt_auf(GRUEN, 7));
    EXPECT_TRUE(ereignisse.empty());
}

// Rolls in sequence; after each the colour on turn and whether a move is owed.
TEST(Wuerfeln, ThreeTriesOnlyWhenNothingCanMoveWithoutASix) {
    struct Fall {
        std::string name;
        std::array<int, 4> gelb;
        std::vector<int> wuerfe;
        std::vector<int> am_zug_danach;
        bool zug_offen_am_ende;
    };
    const int H = IM_HAUS;
    // What grants three tries is that no piece could move with any roll below six, not that all
    // are in the yard. With 43 and 42 both lane pieces are stuck, so three rolls are allowed; with
    // 41 and 43 a 1 would have moved the first, so a 5 ends the turn at once. In the last two
    // rows, 38 + 5 = 43 would jump own lane pieces and 38 + 6 = 44 overshoots, so even the six
    // passes on.
    const std::vector<Fall> faelle = {
        {"all in the yard, three misses", {H, H, H, H}, {1, 2, 3}, {GELB, GELB, GRUEN}, false},
        {"all in the yard, six on the second", {H, H, H, H}, {5, 6}, {GELB, GELB}, true},
        {"all in the yard, six on the third", {H, H, H, H}, {5, 4, 6}, {GELB, GELB, GELB}, true},
        {"packed at the lane end", {43, 42, H, H}, {1, 5, 2}, {GELB, GELB, GRUEN}, false},
        {"lane piece with room ahead", {41, 43, H, H}, {5}, {GRUEN}, false},
        {"lane piece with room ahead, can move", {41, 43, H, H}, {1}, {GELB}, true},
        {"track piece rolls once", {38, 40, 41, 42}, {5}, {GRUEN}, false},
        {"a six with no legal move passes", {38, 40, 41, 42}, {6}, {GRUEN}, false},
    };
    for (const Fall& f : faelle) {
        Spiel s = stellung(GELB, {});
        s.schritt[GELB] = f.gelb;
        for (std::size_t i = 0; i < f.wuerfe.size(); ++i) {
            ASSERT_TRUE(wuerfeln_mit(s, f.wuerfe[i])) << f.name << " roll " << i;
            EXPECT_EQ(s.am_zug, f.am_zug_danach[i]) << f.name << " roll " << i;
            // The number rolled stays readable after the turn has passed to the next colour.
            EXPECT_EQ(s.wurf, f.wuerfe[i]);
        }
        EXPECT_EQ(s.zug_offen, f.zug_offen_am_ende) << f.name;
        if (s.am_zug != GELB) {
            EXPECT_EQ(s.wuerfe, 0) << f.name; // the next player starts with a fresh count
        }
    }
}

// The try counter is back at 0 after a move whether the same colour rolls again or the next one
// starts.
TEST(Ziehen, SixRollsAgainOtherwiseTheTurnPasses) {
    struct Fall {
        int wurf;
        int am_zug_danach;
    };
    for (Fall f : {Fall{6, GELB}, Fall{5, GRUEN}, Fall{1, GRUEN}}) {
        Spiel s = stellung(GELB, {{GELB, 0, 10}});
        ASSERT_TRUE(wuerfeln_mit(s, f.wurf));
        ASSERT_TRUE(ziehe(s, 0));
        EXPECT_EQ(s.am_zug, f.am_zug_danach) << "wurf " << f.wurf;
        EXPECT_FALSE(s.zug_offen);
        EXPECT_EQ(s.wuerfe, 0);
    }
}

// After a six lands the last piece at the lane end, the roll again starts a fresh three tries.
TEST(Ziehen, RollAgainAfterSixRestoresThreeTries) {
    // 37 + 6 = 43 leaves one piece at the lane end and three in the yard, so nothing moves without
    // a six. If the six still counted as a try, the turn would already pass after the 2 instead of
    // after the 3.
    Spiel s = stellung(GELB, {{GELB, 0, 37}});
    ASSERT_TRUE(wuerfeln_mit(s, 6));
    ASSERT_TRUE(ziehe(s, 0));
    ASSERT_EQ(s.am_zug, GELB);
    for (int wurf : {1, 2}) {
        ASSERT_TRUE(wuerfeln_mit(s, wurf));
        EXPECT_EQ(s.am_zug, GELB);
    }
    ASSERT_TRUE(wuerfeln_mit(s, 3));
    EXPECT_EQ(s.am_zug, GRUEN);
}

TEST(Zugfolge, SkipsFinishedColours) {
    struct Fall {
        std::string name;
        int am_zug;
        std::vector<int> fertig;
        int am_zug_danach;
    };
    const std::vector<Fall> faelle = {
        {"next is finished", GELB, {GRUEN}, ROT},
        {"two finished in a row", GELB, {GRUEN, ROT}, BLAU},
        {"wrap past a finished GELB", BLAU, {GELB}, GRUEN},
    };
    for (const Fall& f : faelle) {
        // Once by a move, once by a roll without a move.
        for (bool mit_zug : {true, false}) {
            Spiel s = stellung(f.am_zug, {{f.am_zug, 0, 10}});
            for (int farbe : f.fertig) {
                // Pieces and placing are set together, because a finished colour without its place
                // is not a valid position.
                s.schritt[farbe] = {40, 41, 42, 43};
                s.platzierung.push_back(farbe);
            }
            if (!mit_zug) {
                // Leaves nothing to do with a 3: 38 + 3 = 41 is taken by the own piece, 41 + 3 =
                // 44 is past the lane, and the yard needs a six. The piece on 38 could move with
                // other rolls, so there is one try only and wuerfeln_mit() itself passes the turn.
                s.schritt[f.am_zug][0] = 38;
                s.schritt[f.am_zug][1] = 41;
            }
            ASSERT_TRUE(wuerfeln_mit(s, 3));
            if (mit_zug) {
                ASSERT_TRUE(ziehe(s, 0));
            }
            EXPECT_EQ(s.am_zug, f.am_zug_danach) << f.name << (mit_zug ? " move" : " no move");
        }
    }
}

TEST(Platzierung, FinishingTakesTheNextPlaceAndEndsTheTurn) {
    struct Fall {
        int letzte; // progress of GELB's last piece outside the lane
        int wurf;
    };
    // Both cases end on 40, the last free lane field: 38 + 2 and 34 + 6. The second shows that
    // finishing outweighs the extra roll a six normally brings.
    for (Fall f : {Fall{38, 2}, Fall{34, 6}}) {
        Spiel s =
            stellung(GELB, {{GELB, 0, 41}, {GELB, 1, 42}, {GELB, 2, 43}, {GELB, 3, f.letzte}});
        std::vector<Ereignis> ereignisse;
        ASSERT_TRUE(wuerfeln_mit(s, f.wurf));
        ASSERT_TRUE(ziehe(s, 3, &ereignisse));
        EXPECT_TRUE(ist_fertig(s, GELB));
        EXPECT_EQ(s.platzierung, std::vector<int>{GELB});
        EXPECT_FALSE(s.beendet);
        EXPECT_EQ(s.am_zug, GRUEN) << "a finished colour does not roll again, wurf " << f.wurf;
        ASSERT_EQ(ereignisse.size(), 1u);
        EXPECT_EQ(ereignisse[0].art, Ereignis::Art::Fertig);
        EXPECT_EQ(ereignisse[0].farbe, GELB);
        EXPECT_EQ(ereignisse[0].platz, 1);
    }
}

// Once three colours are placed the fourth is settled: BLAU's 34 + 6 = 40 makes it third, and ROT
// is added as last without moving. Only BLAU's finish is reported, hence a single event with place
// 3.
TEST(Platzierung, LastUnfinishedColourTakesLastPlaceAndTheGameEnds) {
    Spiel s = stellung(BLAU, {{BLAU, 0, 41}, {BLAU, 1, 42}, {BLAU, 2, 43}, {BLAU, 3, 34}});
    s.schritt[GRUEN] = {40, 41, 42, 43};
    s.schritt[GELB] = {43, 42, 41, 40};
    s.platzierung = {GRUEN, GELB};
    std::vector<Ereignis> ereignisse;
    ASSERT_TRUE(wuerfeln_mit(s, 6));
    ASSERT_TRUE(ziehe(s, 3, &ereignisse));
    EXPECT_TRUE(s.beendet);
    EXPECT_EQ(s.platzierung, (std::vector<int>{GRUEN, GELB, BLAU, ROT}));
    ASSERT_EQ(ereignisse.size(), 1u);
    EXPECT_EQ(ereignisse[0].platz, 3);

    // After the end each request must be refused and leave the state equal to this copy, including
    // a bot's action.
    const Spiel vorher = s;
    Rng rng(1);
    EXPECT_FALSE(wuerfeln(s, rng));
    EXPECT_FALSE(wuerfeln_mit(s, 6));
    EXPECT_FALSE(ziehe(s, 0));
    EXPECT_FALSE(bot_aktion(s, rng, Spielweise::Normal, zb::test::test_netz()));
    EXPECT_TRUE(legale_zuege(s, 6).empty());
    EXPECT_EQ(s, vorher);
}

// A refused request returns false and leaves the whole Spiel as it was, so comparing against a
// copy catches any field touched on the way.
TEST(Anfragen, IllegalRequestsChangeNothing) {
    const Spiel start = stellung(GELB, {{GELB, 0, 10}});
    Rng rng(7);

    Spiel s = start;
    EXPECT_FALSE(ziehe(s, 0)) << "no move owed";
    EXPECT_FALSE(wuerfeln_mit(s, 0));
    EXPECT_FALSE(wuerfeln_mit(s, 7));
    EXPECT_EQ(s, start);

    ASSERT_TRUE(wuerfeln_mit(s, 3));
    const Spiel offen = s;
    EXPECT_FALSE(ziehe(s, 1)) << "yard piece cannot move with a 3";
    // Piece numbers run from 0 to 3; those just outside must be turned down before they are used
    // as an index.
    EXPECT_FALSE(ziehe(s, -1));
    EXPECT_FALSE(ziehe(s, 4));
    EXPECT_FALSE(wuerfeln(s, rng)) << "roll while a move is owed";
    EXPECT_FALSE(wuerfeln_mit(s, 6));
    EXPECT_EQ(s, offen);
    // A fresh generator with the same seed gives the same first number only if the refused
    // wuerfeln() took none from rng.
    EXPECT_EQ(rng(), Rng(7)()) << "an ignored roll draws nothing";
}

TEST(Anfangsstellung, GelbBeginsWithAllPiecesInTheYard) {
    // stellung() starts from this default state, so the positions of the other tests depend on it.
    Spiel s;
    EXPECT_EQ(s.am_zug, GELB);
    EXPECT_FALSE(s.zug_offen);
    for (int f = 0; f < ANZAHL_FARBEN; ++f) {
        for (int p : s.schritt[f]) {
            EXPECT_EQ(p, IM_HAUS);
        }
    }
}

// Values that no game can reach are refused (they could only come from a damaged or edited
// file); each case spoils one thing of a valid position.
TEST(IstGueltig, RefusesWhatPlayCannotReach) {
    Spiel gut = stellung(GRUEN, {{GELB, 0, 3}, {GRUEN, 0, 41}, {ROT, 1, 12}});
    ASSERT_TRUE(ist_gueltig(gut));
    struct Fall {
        const char* was;
        // A plain function pointer, so the lambdas in the table cannot capture anything; each
        // changes only the Spiel it is given.
        void (*verderbe)(Spiel&);
    };
    const Fall faelle[] = {
        {"colour on turn out of range", [](Spiel& s) { s.am_zug = 4; }},
        {"roll out of range", [](Spiel& s) { s.wurf = 0; }},
        {"too many tries", [](Spiel& s) { s.wuerfe = 4; }},
        {"progress beyond the lane", [](Spiel& s) { s.schritt[GELB][1] = ZIEL_ENDE + 1; }},
        {"progress below the yard", [](Spiel& s) { s.schritt[GELB][1] = -2; }},
        {"two own pieces on one field", [](Spiel& s) { s.schritt[GELB][1] = 3; }},
        {"two colours on one track cell",
         [](Spiel& s) { s.schritt[BLAU][0] = schritt_auf(BLAU, spur_index(GELB, 3)); }},
        {"a placing for an unfinished colour", [](Spiel& s) { s.platzierung = {ROT}; }},
        {"a finished colour without its place",
         [](Spiel& s) {
             s.schritt[BLAU] = {40, 41, 42, 43};
         }},
        {"a move owed that does not exist",
         [](Spiel& s) {
             s.wurf = 5; // GRUEN's only piece out stands on 41 of 43
             s.zug_offen = true;
         }},
        {"over without placings", [](Spiel& s) { s.beendet = true; }},
    };
    for (const Fall& f : faelle) {
        // A fresh copy for each case, so that one spoiled value cannot hide whether the next is
        // noticed.
        Spiel s = gut;
        f.verderbe(s);
        EXPECT_FALSE(ist_gueltig(s)) << f.was;
    }
    // A finished colour with its place, and the colour on turn after it, is fine.
    Spiel platziert = gut;
    // The same four lane pieces were refused above without a placing; with BLAU listed the two
    // agree. Putting BLAU on turn then breaks the rule that finished colours are skipped.
    platziert.schritt[BLAU] = {40, 41, 42, 43};
    platziert.platzierung = {BLAU};
    EXPECT_TRUE(ist_gueltig(platziert));
    platziert.am_zug = BLAU;
    EXPECT_FALSE(ist_gueltig(platziert)) << "a finished colour on turn";
}

} // namespace
} // namespace zb::server
