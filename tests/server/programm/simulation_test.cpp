// SPDX-License-Identifier: MIT
#include "server/programm/simulation.h"
#include "server/test_netz.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace zb::server {
namespace {

// Far above any real game (a few hundred actions), low enough to catch a stuck loop quickly.
constexpr int MAX_AKTIONEN = 20000;

TEST(Simuliere, IsReproducibleAndBeatsRandomPlay) {
    SimErgebnis a = simuliere(test::test_netz(), {400, 1});
    SimErgebnis b = simuliere(test::test_netz(), {400, 1});
    EXPECT_EQ(a.spiele, 400);
    EXPECT_EQ(a.bot_siege, b.bot_siege);
    EXPECT_DOUBLE_EQ(a.mittlere_zuege, b.mittlere_zuege);
    EXPECT_DOUBLE_EQ(a.siegquote, a.bot_siege / 400.0);
    EXPECT_GT(a.spiele_pro_sekunde, 0.0);
    EXPECT_GT(a.mittlere_zuege, 100.0);
    EXPECT_LT(a.mittlere_zuege, static_cast<double>(MAX_AKTIONEN));
    // Par is 25 %; a strategy that captures and plays safe clears it clearly.
    EXPECT_GT(a.siegquote, 0.30);
    // The 95 % interval lies around the rate, about 1.96 standard errors each way.
    double fehler = std::sqrt(a.siegquote * (1 - a.siegquote) / a.spiele);
    EXPECT_LT(a.quote_unten, a.siegquote);
    EXPECT_GT(a.quote_oben, a.siegquote);
    EXPECT_NEAR(a.quote_oben - a.quote_unten, 2 * 1.96 * fehler, 0.1 * fehler);
}

TEST(Simuliere, PlacingsAddUpToTheGamesAndGiveTheMean) {
    SimErgebnis e = simuliere(test::test_netz(), {400, 1});
    int spiele = 0;
    double summe = 0.0;
    for (int platz = 1; platz <= ANZAHL_FARBEN; ++platz) {
        const int anzahl = e.plaetze[static_cast<std::size_t>(platz - 1)];
        EXPECT_GT(anzahl, 0) << "place " << platz;
        spiele += anzahl;
        summe += platz * anzahl;
    }
    EXPECT_EQ(spiele, 400);
    EXPECT_EQ(e.plaetze[0], e.bot_siege);
    EXPECT_DOUBLE_EQ(e.mittlerer_platz, summe / 400);
    // Rules of thumb against random movers place better than par.
    EXPECT_GE(e.platz_unten, 1.0);
    EXPECT_LT(e.platz_unten, e.mittlerer_platz);
    EXPECT_GT(e.platz_oben, e.mittlerer_platz);
    EXPECT_LT(e.platz_oben, 2.5);
}

// A strong seat whose weights make every estimate NaN (the check at loading bypassed) plays the
// rules of thumb: its games end as quickly as the others, not at the cap on actions.
TEST(Simuliere, EndetAuchWennKeinZugEinenWertHat) {
    const SimErgebnis e =
        simuliere(test::ueberlaufendes_netz(), {8, 1, Spielweise::Stark, Spielweise::Normal});
    EXPECT_EQ(e.spiele, 8);
    EXPECT_LT(e.mittlere_zuege, static_cast<double>(MAX_AKTIONEN));
    EXPECT_LT(e.mittlerer_platz, 3.5) << "a seat that never moved would be last in every game";
}

// Each group of four games shares its dice and its players' chance and seats the measured side
// on every colour once: with the same way of play on both sides the four games are one game, so
// the measured seat wins exactly one in four, and takes every other place as often.
TEST(Simuliere, EqualSidesWinExactlyAQuarter) {
    for (Spielweise w : {Spielweise::Zufall, Spielweise::Normal}) {
        SimErgebnis e = simuliere(test::test_netz(), {40, 9, w, w});
        EXPECT_EQ(e.bot_siege, 10) << spielweise_name(w);
        EXPECT_EQ(e.plaetze, (std::array<int, ANZAHL_FARBEN>{10, 10, 10, 10}))
            << spielweise_name(w);
        // Every group places 1, 2, 3 and 4: the mean is exact, and so is its interval.
        EXPECT_DOUBLE_EQ(e.mittlerer_platz, 2.5) << spielweise_name(w);
        EXPECT_NEAR(e.platz_unten, 2.5, 1e-9) << spielweise_name(w);
        EXPECT_NEAR(e.platz_oben, 2.5, 1e-9) << spielweise_name(w);
    }
}

TEST(Simuliere, TheSeedAloneDecidesWhateverTheThreads) {
    SimAuftrag a{4, 5, Spielweise::Stark, Spielweise::Normal, 1};
    SimErgebnis eins = simuliere(test::test_netz(), a);
    a.threads = 3;
    SimErgebnis drei = simuliere(test::test_netz(), a);
    EXPECT_EQ(eins.bot_siege, drei.bot_siege);
    EXPECT_DOUBLE_EQ(eins.mittlere_zuege, drei.mittlere_zuege);
    EXPECT_EQ(eins.entscheidungen, drei.entscheidungen);
    EXPECT_EQ(eins.erzwungen, drei.erzwungen);
    a.seed = 6;
    EXPECT_NE(simuliere(test::test_netz(), a).mittlere_zuege, eins.mittlere_zuege);

    EXPECT_GT(eins.entscheidungen, 0);
    EXPECT_GT(eins.erzwungen, 0);
    EXPECT_LE(eins.denkzeit_median_ms, eins.denkzeit_p99_ms);
    EXPECT_LE(eins.denkzeit_p99_ms, eins.denkzeit_max_ms);
}

TEST(Simuliere, NoGamesNoFigures) {
    SimErgebnis e = simuliere(test::test_netz(), {0, 1});
    EXPECT_EQ(e.spiele, 0);
    EXPECT_EQ(e.bot_siege, 0);
}

} // namespace
} // namespace zb::server
