// SPDX-License-Identifier: MIT
#include "server/spiel/analyse.h"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>

#include "server/spiel/nachspiel.h"
#include "server/spiel/stellung.h"
#include "server/test_netz.h"
#include "server/verwaltung/verwaltung.h"

namespace zb::server {
namespace {

using namespace test;

TEST(SiegChancen, ZusammenEinsUndDerVorderstePrivilegiert) {
    struct Fall {
        const char* name;
        Spiel s;
        int vorne; // the colour expected to hold the largest chance, -1 for a level position
    };
    Spiel fertig = stellung(GELB, {{BLAU, 0, 40}, {BLAU, 1, 41}, {BLAU, 2, 42}, {BLAU, 3, 43}});
    fertig.platzierung = {BLAU};
    const Fall faelle[] = {
        {"the start", Spiel{}, -1},
        {"GRUEN three pieces home",
         stellung(GELB,
                  {{GRUEN, 0, 30}, {GRUEN, 1, 41}, {GRUEN, 2, 42}, {GRUEN, 3, 43}, {GELB, 0, 10}}),
         GRUEN},
        {"ROT two pieces far along", stellung(GELB, {{ROT, 0, 35}, {ROT, 1, 30}}), ROT},
        {"BLAU finished first", fertig, BLAU},
    };
    for (const Fall& f : faelle) {
        const auto c = sieg_chancen(zb::test::test_netz(), f.s);
        EXPECT_NEAR(std::accumulate(c.begin(), c.end(), 0.0), 1.0, 1e-12) << f.name;
        for (double x : c) {
            EXPECT_GE(x, 0.0) << f.name;
            EXPECT_LE(x, 1.0) << f.name;
        }
        if (f.vorne < 0) {
            // Nearly level: rolling first is worth a little.
            for (double x : c) {
                EXPECT_NEAR(x, 0.25, 0.02) << f.name;
            }
        } else {
            EXPECT_EQ(std::max_element(c.begin(), c.end()) - c.begin(), f.vorne) << f.name;
        }
    }
    EXPECT_EQ(sieg_chancen(zb::test::test_netz(), fertig)[BLAU], 1.0);
}

// GRUEN has three pieces home and its last four fields before its lane, GELB two; GELB's 3 can
// send that piece home or move a straggler. The capture is worth most, and every legal move is
// rated.
TEST(ZugChancen, DerEntscheidendeSchlagVorn) {
    Spiel s = stellung(GELB, {{GELB, 0, 20},
                              {GELB, 1, 4},
                              {GELB, 2, 42},
                              {GELB, 3, 43},
                              {ROT, 0, schritt_auf(ROT, 23)},
                              {GRUEN, 0, 37},
                              {GRUEN, 1, 41},
                              {GRUEN, 2, 42},
                              {GRUEN, 3, 43}});
    wuerfeln_mit(s, 3);
    const std::vector<Zugwert> werte = zug_chancen(zb::test::test_netz(), s);
    ASSERT_EQ(werte.size(), legale_zuege(s, 3).size());
    EXPECT_EQ(werte.front().figur, 1);
    for (std::size_t i = 1; i < werte.size(); ++i) {
        EXPECT_GE(werte[i - 1].chance, werte[i].chance);
    }
    // Against a rival this far ahead GELB's chance is small; the capture multiplies it.
    EXPECT_GT(werte.front().chance, 1.5 * werte.back().chance);
    // Nothing to rate when no move is owed.
    EXPECT_TRUE(zug_chancen(zb::test::test_netz(), Spiel{}).empty());
}

// Two networks in one process each judge by themselves: what one says does not leak into what
// the other says afterwards, and an analysis names the network that made it.
TEST(Analyse, JedesNetzUrteiltFuerSich) {
    const Netz& geliefert = zb::test::test_netz();
    Netz anders = geliefert;
    anders.b2(0) += 3.0f; // the colour on turn is far likelier to finish first
    netz_benennen(anders);
    ASSERT_NE(anders.kennung, geliefert.kennung);
    Spiel s = stellung(GELB, {{GELB, 0, 20}, {ROT, 0, 25}});
    wuerfeln_mit(s, 3);
    const auto vorher = sieg_chancen(geliefert, s);
    const auto zuege_vorher = zug_chancen(geliefert, s);
    ASSERT_FALSE(zuege_vorher.empty());
    EXPECT_GT(sieg_chancen(anders, s)[GELB], vorher[GELB] + 0.2);
    // Its look-ahead scores positions where the next colours are on turn, whom it now favours.
    EXPECT_LT(zug_chancen(anders, s).front().chance, zuege_vorher.front().chance - 0.2);
    EXPECT_EQ(sieg_chancen(geliefert, s), vorher);
    const auto zuege_nachher = zug_chancen(geliefert, s);
    ASSERT_EQ(zuege_nachher.size(), zuege_vorher.size());
    for (std::size_t i = 0; i < zuege_vorher.size(); ++i) {
        EXPECT_EQ(zuege_nachher[i].figur, zuege_vorher[i].figur);
        EXPECT_EQ(zuege_nachher[i].chance, zuege_vorher[i].chance);
    }
    EXPECT_EQ(beginne_analyse(anders, {}).ergebnis.bewertung, anders.kennung);
    EXPECT_EQ(beginne_analyse(geliefert, {}).ergebnis.bewertung, geliefert.kennung);
}

// Plays a game in which Anna (seat 0) and, until he leaves, Bernd (seat 1) choose their moves
// with `waehle` from the rated list; the rest are bots. Gives the finished game.
Partie spiele_mit(const std::function<int(const std::vector<Zugwert>&)>& waehle) {
    Verwaltung v(
        {}, 3, [](PartieNr, const std::string&, const std::string&) {}, zb::test::test_netz());
    std::int64_t t = 0;
    const PartieNr n = v.beitreten(1, "Anna", "127.0.0.1", t).partie;
    v.beitreten(2, "Bernd", "127.0.0.2", t);
    v.starten(1, t);
    for (int schritt = 0; schritt < 100000 && !v.partie(n)->spiel.beendet; ++schritt) {
        const Partie& p = *v.partie(n);
        const int am_zug = p.spiel.am_zug;
        if (schritt == 200 && !p.plaetze[1].ist_bot()) {
            v.trennen(2, t);
        } else if (am_zug < 2 && !p.plaetze[am_zug].ist_bot()) {
            const VerbindungsId id = am_zug + 1;
            if (!p.spiel.zug_offen) {
                v.wuerfeln(id, t);
            } else {
                v.ziehen(id, waehle(zug_chancen(zb::test::test_netz(), p.spiel)), t);
            }
        } else {
            t += 60000;
            v.takt(t);
        }
    }
    return *v.partie(n);
}

Analyse analysiere_ganz(const Partie& p) {
    Analyselauf lauf = beginne_analyse(zb::test::test_netz(), p.protokoll);
    EXPECT_TRUE(lauf.fehler.empty()) << lauf.fehler;
    while (!analysiere_weiter(zb::test::test_netz(), lauf, 3)) {
    }
    return lauf.ergebnis;
}

// Humans who always take the worst move are marked at their costly moves, and only there: at a
// move of theirs, while a human held the seat, with the best move named as the better one.
// Humans who take the best move are never marked, however the bots play.
TEST(Analyse, PatzerNurBeiMenschenDieChanceVerschenken) {
    const Partie schlecht = spiele_mit([](const auto& werte) { return werte.back().figur; });
    const Analyse a = analysiere_ganz(schlecht);
    ASSERT_FALSE(a.patzer.empty());
    const Nachspiel n = spiele_nach(schlecht.protokoll);
    bool bernd_gegangen = false;
    std::size_t geprueft = 0;
    for (std::size_t k = 0; k < schlecht.protokoll.size() && geprueft < a.patzer.size(); ++k) {
        const Aktion& e = schlecht.protokoll[k];
        bernd_gegangen = bernd_gegangen || (e.art == Aktion::Art::Abgang && e.farbe == 1);
        if (a.patzer[geprueft].aktion != k) {
            continue;
        }
        const Patzer& p = a.patzer[geprueft++];
        ASSERT_EQ(e.art, Aktion::Art::Zug) << k;
        EXPECT_EQ(p.farbe, e.farbe);
        EXPECT_EQ(p.figur, e.figur());
        EXPECT_TRUE(e.farbe == 0 || (e.farbe == 1 && !bernd_gegangen)) << k;
        const std::vector<Zugwert> werte = zug_chancen(zb::test::test_netz(), n.stellungen[k]);
        EXPECT_EQ(p.besser, werte.front().figur);
        EXPECT_GE(p.beste - p.chance, PATZER_SCHWELLE);
    }
    EXPECT_EQ(geprueft, a.patzer.size()) << "marks in order, each at a move";
    EXPECT_TRUE(bernd_gegangen);

    const Partie gut = spiele_mit([](const auto& werte) { return werte.front().figur; });
    EXPECT_TRUE(analysiere_ganz(gut).patzer.empty());
}

// An analysis by weights whose every estimate is NaN ends, marks no blunder it cannot show,
// and counts the moves it could not judge instead of losing them in silence; the shipped
// weights judge every one.
TEST(Analyse, ZuegeOhneWertWerdenGezaehlt) {
    const Partie p = spiele_mit([](const auto& werte) { return werte.back().figur; });
    const Netz nan = zb::test::ueberlaufendes_netz();
    Analyselauf lauf = beginne_analyse(nan, p.protokoll);
    ASSERT_TRUE(lauf.fehler.empty()) << lauf.fehler;
    while (!analysiere_weiter(nan, lauf, 3)) {
    }
    EXPECT_TRUE(lauf.ergebnis.patzer.empty());
    // Every blunder the shipped weights find is a judged move the NaN weights could not judge.
    const Analyse gut = analysiere_ganz(p);
    ASSERT_FALSE(gut.patzer.empty());
    EXPECT_GE(lauf.ohne_wert, gut.patzer.size());
    Analyselauf mit_zahlen = beginne_analyse(zb::test::test_netz(), p.protokoll);
    while (!analysiere_weiter(zb::test::test_netz(), mit_zahlen, 1000)) {
    }
    EXPECT_EQ(mit_zahlen.ohne_wert, 0u);
}

// The chances along a game add up to one at every step, and end with the winner holding all.
TEST(Analyse, ChancenVerlaufSummeEinsBisZumSieger) {
    const Partie p = spiele_mit([](const auto& werte) { return werte.front().figur; });
    const Nachspiel n = spiele_nach(p.protokoll, &p.spiel);
    ASSERT_TRUE(n.ok()) << n.fehler;
    const auto verlauf = chancen_verlauf(zb::test::test_netz(), n.stellungen);
    ASSERT_EQ(verlauf.size(), p.protokoll.size() + 1);
    for (const auto& c : verlauf) {
        EXPECT_NEAR(std::accumulate(c.begin(), c.end(), 0.0), 1.0, 1e-9);
    }
    EXPECT_EQ(verlauf.back()[p.spiel.platzierung.front()], 1.0);
}

} // namespace
} // namespace zb::server
