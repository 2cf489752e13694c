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
// the colours' order of finishing. A game enters once; each name's history gets one point.
TEST(Wertung, SpielAusDemAusgang) {
    Ausgang a{7,
              1000,
              "strong",
              {{{"Anna", true}, {"Bot", false}, {"Bernd", true}, {"Bot", false}}},
              {2, 0, 3, 1}}; // seats 2, 0, 3 and 1 finished in that order
    Rangliste liste;
    ASSERT_TRUE(liste.trage_ein(a));
    EXPECT_FALSE(liste.trage_ein(a)) << "the same game twice";
    Rangliste erwartet;
    erwartet.trage_ein({"Anna", "Bot (stark)", "Bernd", "Bot (stark)"}, {2, 4, 1, 3});
    ASSERT_EQ(liste.spieler.size(), 3u);
    for (const auto& [name, e] : erwartet.spieler) {
        const Rangliste::Eintrag& ist = liste.spieler.at(name);
        EXPECT_DOUBLE_EQ(ist.wertung.mu, e.wertung.mu) << name;
        EXPECT_DOUBLE_EQ(ist.wertung.sigma, e.wertung.sigma) << name;
        ASSERT_EQ(ist.verlauf.size(), 1u) << name;
        EXPECT_EQ(ist.verlauf[0].nummer, 7);
        EXPECT_DOUBLE_EQ(ist.verlauf[0].mu, e.wertung.mu) << name;
    }
    EXPECT_EQ(liste.spieler.at("Bot (stark)").verlauf[0].platz, 3) << "its best seat";
    EXPECT_EQ(liste.spieler.at("Bernd").verlauf[0].platz, 1);

    a.nummer = 8;
    a.bot_stufe = "easy";
    ASSERT_TRUE(liste.trage_ein(a));
    EXPECT_EQ(liste.spieler.at("Bot (leicht)").spiele, 1);
    EXPECT_EQ(liste.spieler.at("Anna").verlauf.size(), 2u);
    const auto folge = liste.rangfolge();
    ASSERT_EQ(folge.size(), 4u);
    for (std::size_t i = 1; i < folge.size(); ++i) {
        EXPECT_GE(folge[i - 1]->second.wertung.konservativ(),
                  folge[i]->second.wertung.konservativ());
    }
    EXPECT_EQ(folge.front()->first, "Bernd");
}

// Two lists hold the same names with the very same numbers (not merely close ones: a restart
// must give the list it replaces).
void erwarte_gleich(const Rangliste& ist, const Rangliste& soll, const std::string& fall) {
    ASSERT_EQ(ist.spieler.size(), soll.spieler.size()) << fall;
    for (const auto& [name, e] : soll.spieler) {
        auto it = ist.spieler.find(name);
        ASSERT_NE(it, ist.spieler.end()) << fall << ": " << name;
        EXPECT_EQ(it->second.wertung.mu, e.wertung.mu) << fall << ": " << name;
        EXPECT_EQ(it->second.wertung.sigma, e.wertung.sigma) << fall << ": " << name;
        EXPECT_EQ(it->second.spiele, e.spiele) << fall << ": " << name;
        ASSERT_EQ(it->second.verlauf.size(), e.verlauf.size()) << fall << ": " << name;
        for (std::size_t i = 0; i < e.verlauf.size(); ++i) {
            EXPECT_EQ(it->second.verlauf[i].nummer, e.verlauf[i].nummer) << fall << ": " << name;
            EXPECT_EQ(it->second.verlauf[i].mu, e.verlauf[i].mu) << fall << ": " << name;
        }
    }
}

// Five games, three of them ending in the same millisecond (finished in one turn of the
// server's timer), two sharing players with the others.
std::vector<Ausgang> fuenf_spiele() {
    auto spiel = [](PartieNr n, std::int64_t ende, std::vector<std::string> namen,
                    std::vector<int> platzierung) {
        Ausgang a{n, ende, "normal", {}, std::move(platzierung)};
        for (int f = 0; f < ANZAHL_FARBEN; ++f) {
            a.plaetze[f] = {namen[f], namen[f] != "Bot"};
        }
        return a;
    };
    return {spiel(1, 1000, {"Anna", "Bernd", "Bot", "Bot"}, {0, 2, 1, 3}),
            spiel(4, 5000, {"Anna", "Carla", "Bot", "Dora"}, {1, 0, 3, 2}),
            spiel(2, 5000, {"Bernd", "Anna", "Bot", "Bot"}, {3, 1, 0, 2}),
            spiel(3, 5000, {"Emil", "Bot", "Carla", "Bot"}, {2, 0, 1, 3}),
            spiel(5, 7000, {"Anna", "Emil", "Bot", "Bot"}, {1, 0, 2, 3})};
}

// However the games come in (live, those of one timer turn in the order they changed; after a
// restart, by end time and number), the list is the one of the games in that order.
TEST(Wertung, ReihenfolgeDesEintragensZaehltNicht) {
    std::vector<Ausgang> spiele = fuenf_spiele();
    std::vector<Ausgang> geordnet = spiele;
    std::sort(geordnet.begin(), geordnet.end(), [](const Ausgang& a, const Ausgang& b) {
        return std::pair(a.beendet_ms, a.nummer) < std::pair(b.beendet_ms, b.nummer);
    });
    // Fed in that order, each game comes after all the others.
    Rangliste soll;
    for (const Ausgang& a : geordnet) {
        ASSERT_TRUE(soll.trage_ein(a));
    }
    // The bare arithmetic fed the same games backwards gives another list: the order matters,
    // so a list that took them as they came would differ.
    Rangliste rueckwaerts;
    for (auto a = geordnet.rbegin(); a != geordnet.rend(); ++a) {
        std::vector<std::string> namen;
        std::vector<int> plaetze(ANZAHL_FARBEN);
        for (int f = 0; f < ANZAHL_FARBEN; ++f) {
            namen.push_back(wertungs_name(a->plaetze[f], a->bot_stufe));
            plaetze[a->platzierung[f]] = f + 1;
        }
        rueckwaerts.trage_ein(namen, plaetze);
    }
    EXPECT_NE(rueckwaerts.spieler.at("Anna").wertung.mu, soll.spieler.at("Anna").wertung.mu);
    std::sort(spiele.begin(), spiele.end(),
              [](const Ausgang& a, const Ausgang& b) { return a.nummer < b.nummer; });
    int folgen = 0;
    do {
        Rangliste liste;
        for (const Ausgang& a : spiele) {
            ASSERT_TRUE(liste.trage_ein(a));
        }
        std::string fall = "order";
        for (const Ausgang& a : spiele) {
            fall.append(" ").append(std::to_string(a.nummer));
        }
        erwarte_gleich(liste, soll, fall);
        EXPECT_EQ(liste.spieler.at("Anna").verlauf.front().nummer, 1) << fall;
        EXPECT_EQ(liste.spieler.at("Anna").verlauf.back().nummer, 5) << fall;
        ++folgen;
    } while (std::next_permutation(spiele.begin(), spiele.end(), [](const auto& a, const auto& b) {
        return a.nummer < b.nummer;
    }));
    EXPECT_EQ(folgen, 120);
}

// Games taken out (pruned from the file) leave the list as if they had never been in it: the
// rest counted again in order, and a name with no game left gone from it.
TEST(Wertung, HerausgenommeneSpieleZaehlenNichtMehr) {
    const std::vector<Ausgang> spiele = fuenf_spiele();
    struct Fall {
        std::vector<PartieNr> heraus;
        std::size_t weg;
    };
    for (const Fall& f : {Fall{{1}, 1}, Fall{{3, 5}, 2}, Fall{{2, 99}, 1}, Fall{{99}, 0},
                          Fall{{1, 2, 3, 4, 5}, 5}}) {
        std::string fall = "out:";
        for (PartieNr n : f.heraus) {
            fall.append(" ").append(std::to_string(n));
        }
        Rangliste liste;
        Rangliste soll;
        for (const Ausgang& a : spiele) {
            liste.trage_ein(a);
            if (std::find(f.heraus.begin(), f.heraus.end(), a.nummer) == f.heraus.end()) {
                soll.trage_ein(a);
            }
        }
        EXPECT_EQ(liste.nimm_heraus(f.heraus), f.weg) << fall;
        erwarte_gleich(liste, soll, fall);
        EXPECT_EQ(liste.spiele(), spiele.size() - f.weg) << fall;
        for (PartieNr n : f.heraus) {
            EXPECT_FALSE(liste.gezaehlt(n)) << fall;
        }
    }
    // Emil played games 3 and 5 only.
    Rangliste liste;
    for (const Ausgang& a : spiele) {
        liste.trage_ein(a);
    }
    liste.nimm_heraus({3, 5});
    EXPECT_FALSE(liste.spieler.contains("Emil"));
    EXPECT_TRUE(liste.trage_ein(spiele[3])) << "a game taken out may come back";
    EXPECT_EQ(liste.spieler.at("Emil").spiele, 1);
}

} // namespace
} // namespace zb::server
