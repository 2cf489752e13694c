// SPDX-License-Identifier: MIT
#include "server/spiel/wertung.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace zb::server {
namespace {

// Four new players placed 1st to 4th with the usual parameters: the published figures.
TEST(Wertung, VierNeueSpielerNachEinemSpiel) {
    const std::vector<Wertung> neu(4);
    const std::vector<Wertung> w = plackett_luce(neu, {1, 2, 3, 4});
    const double mu[] = {27.795084971874736, 26.552824984374855, 24.68943500312503,
                         20.96265504062538};
    const double sigma[] = {8.263160757613477, 8.179213704945203, 8.083731307186588,
                            8.083731307186588};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(w[i].mu, mu[i], 1e-9) << i;
        EXPECT_NEAR(w[i].sigma, sigma[i], 1e-9) << i;
    }
}

TEST(Wertung, GleichePlaetzeGleicheWertung) {
    const std::vector<Wertung> w = plackett_luce(std::vector<Wertung>(3), {1, 2, 2});
    EXPECT_NEAR(w[1].mu, w[2].mu, 1e-12);
    EXPECT_NEAR(w[1].sigma, w[2].sigma, 1e-12);
    EXPECT_GT(w[0].mu, 25.0);
    EXPECT_LT(w[1].mu, 25.0);
}

// A bot level on three seats moves by the mean of its seats, and counts one game.
TEST(Wertung, EinNameAufMehrerenPlaetzen) {
    Rangliste liste;
    liste.trage_ein({"Anna", "Bot (normal)", "Bot (normal)", "Bot (normal)"}, {1, 2, 3, 4});
    const std::vector<Wertung> einzeln = plackett_luce(std::vector<Wertung>(4), {1, 2, 3, 4});
    EXPECT_NEAR(liste.spieler["Anna"].wertung.mu, einzeln[0].mu, 1e-12);
    EXPECT_NEAR(liste.spieler["Bot (normal)"].wertung.mu,
                (einzeln[1].mu + einzeln[2].mu + einzeln[3].mu) / 3.0, 1e-12);
    EXPECT_EQ(liste.spieler["Bot (normal)"].spiele, 1);
    EXPECT_EQ(liste.spieler["Anna"].spiele, 1);
}

// A finished game enters by its outcome: humans by their typed name (a seat a bot played on
// after its human left still counts for that human), bot seats by the game's level, places by
// the colours' order of finishing. Each name counts the game once, at its best seat's place.
TEST(Wertung, SpielAusDemAusgang) {
    Ausgang a{7,
              1000,
              "strong",
              {{{"Anna", true}, {"Bot", false}, {"Bernd", true}, {"Bot", false}}},
              {2, 0, 3, 1}}; // seats 2, 0, 3 and 1 finished in that order
    Rangliste liste;
    ASSERT_TRUE(liste.trage_ein(a));
    Rangliste erwartet;
    erwartet.trage_ein({"Anna", "Bot (stark)", "Bernd", "Bot (stark)"}, {2, 4, 1, 3});
    ASSERT_EQ(liste.spieler.size(), 3u);
    for (const auto& [name, e] : erwartet.spieler) {
        const Spielerwertung& ist = liste.spieler.at(name);
        EXPECT_DOUBLE_EQ(ist.wertung.mu, e.wertung.mu) << name;
        EXPECT_DOUBLE_EQ(ist.wertung.sigma, e.wertung.sigma) << name;
        EXPECT_EQ(ist.spiele, 1) << name;
        EXPECT_EQ(ist.letzte, 7) << name;
    }
    using Plaetze = std::array<int, ANZAHL_FARBEN>;
    EXPECT_EQ(liste.spieler.at("Bot (stark)").plaetze, (Plaetze{0, 0, 1, 0})) << "its best seat";
    EXPECT_EQ(liste.spieler.at("Bernd").plaetze, (Plaetze{1, 0, 0, 0}));

    a.nummer = 8;
    a.bot_stufe = "easy";
    ASSERT_TRUE(liste.trage_ein(a));
    EXPECT_EQ(liste.spieler.at("Bot (leicht)").spiele, 1);
    EXPECT_EQ(liste.spieler.at("Anna").spiele, 2);
    EXPECT_EQ(liste.spieler.at("Anna").plaetze, (Plaetze{0, 2, 0, 0}));
    EXPECT_EQ(liste.spieler.at("Anna").letzte, 8);
    const auto folge = liste.rangfolge();
    ASSERT_EQ(folge.size(), 4u);
    for (std::size_t i = 1; i < folge.size(); ++i) {
        EXPECT_GE(folge[i - 1]->second.wertung.konservativ(),
                  folge[i]->second.wertung.konservativ());
    }
    EXPECT_EQ(folge.front()->first, "Bernd");
}

// A game with one name in every seat has nobody to be rated against.
TEST(Wertung, EinNameUeberallWirdNichtGewertet) {
    Ausgang a{9, 1000, "normal", {}, {0, 1, 2, 3}};
    Rangliste liste;
    EXPECT_FALSE(liste.trage_ein(a)) << "four bot seats";
    EXPECT_TRUE(liste.spieler.empty());
    a.plaetze[2] = {"Carla", true};
    EXPECT_TRUE(liste.trage_ein(a));
    EXPECT_EQ(liste.spieler.size(), 2u);
}

} // namespace
} // namespace zb::server
