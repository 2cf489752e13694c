// SPDX-License-Identifier: MIT
#include "server/spiel/bewertung.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <string>

#include "server/spiel/bewertungsnetz.h"
#include "server/spiel/stellung.h"
#include "server/test_netz.h"

namespace zb::server {
namespace {

using namespace test;

// A few positions of every kind: the start, a move owed, a colour finished.
std::vector<Spiel> stellungen() {
    Spiel offen = stellung(ROT, {{ROT, 0, 12}, {GELB, 1, 30}, {BLAU, 2, 41}});
    wuerfeln_mit(offen, 4);
    Spiel fertig = stellung(GRUEN, {{BLAU, 0, 40}, {BLAU, 1, 41}, {BLAU, 2, 42}, {BLAU, 3, 43}});
    fertig.platzierung = {BLAU};
    return {Spiel{}, offen, fertig};
}

// Written and read back, a network is the same to the last bit: the same name and the same
// estimate for every position.
TEST(Netz, SchreibenUndLesenGebenDasselbeNetz) {
    const Netz netz = neues_netz(7, 3);
    const std::string text = netz_schreiben(netz, "made by: a test\nsecond line");
    std::string fehler;
    auto gelesen = netz_lesen(text, fehler);
    ASSERT_TRUE(gelesen) << fehler;
    EXPECT_EQ(gelesen->w1, netz.w1);
    EXPECT_EQ(gelesen->b2, netz.b2);
    EXPECT_EQ(netz_kennung(*gelesen), netz_kennung(netz));
    EXPECT_NE(text.find("# made by: a test\n# second line\n"), std::string::npos);
    for (const Spiel& s : stellungen()) {
        const Schaetzung a = schaetze(netz, s);
        const Schaetzung b = schaetze(*gelesen, s);
        EXPECT_EQ(a.sieg, b.sieg);
        EXPECT_EQ(a.platz, b.platz);
    }
}

// Whatever is wrong with a weights file, reading it fails and says what.
TEST(Netz, VerdorbeneDateienWerdenAbgelehnt) {
    const std::string gut = netz_schreiben(neues_netz(5, 4), "test");
    auto ersetze = [&](const std::string& alt, const std::string& neu) {
        std::string t = gut;
        const auto pos = t.find(alt);
        return pos == std::string::npos ? std::string("(not found)")
                                        : t.replace(pos, alt.size(), neu);
    };
    // A digit of the first weight changed: the first number after "w1\n".
    std::string ziffer = gut;
    const auto w1 = ziffer.find("w1\n") + 3;
    const auto stelle = ziffer.find_first_of("123456789", w1);
    ziffer[stelle] = ziffer[stelle] == '9' ? '8' : static_cast<char>(ziffer[stelle] + 1);
    std::string nan = gut;
    nan.replace(w1, nan.find(' ', w1) - w1, "nan");
    struct Fall {
        const char* name;
        std::string text;
        const char* grund;
    } const faelle[] = {
        {"empty", "", "not a weights file"},
        {"something else", "<html>\n", "not a weights file"},
        {"cut short", gut.substr(0, gut.find('\n', gut.size() / 2) + 1), "ends early"},
        {"cut in a line", gut.substr(0, gut.size() / 2), "number is missing"},
        {"checksum line lost", gut.substr(0, gut.rfind("crc32")), "checksum line is missing"},
        {"a digit changed", ziffer, "checksum does not match"},
        {"not a number", nan, "not a number"},
        {"another shape", ersetze("netz 1 " + std::to_string(EINGABEN), "netz 1 99"), "do not fit"},
        {"text after the end", gut + "w1\n", "after the checksum"},
    };
    for (const Fall& f : faelle) {
        std::string fehler;
        EXPECT_FALSE(netz_lesen(f.text, fehler)) << f.name;
        EXPECT_NE(fehler.find(f.grund), std::string::npos) << f.name << ": " << fehler;
    }
}

// Weights that read well can still estimate nonsense, at once or only in some positions; the
// check before use finds it, and says where and what, while the shipped weights pass.
TEST(Netz, UnsinnigeSchaetzungenWerdenAbgelehnt) {
    // Only where a piece stands at the end of its lane, which no opening has.
    Netz spaet = zb::test::test_netz();
    for (int rel = 0; rel < ANZAHL_FARBEN; ++rel) {
        spaet.w1.col(rel * MERKMALE_JE_FARBE + ZIEL_ENDE).setConstant(INFINITY);
    }
    // The outputs of the places alone.
    Netz plaetze = zb::test::test_netz();
    plaetze.w2.bottomRows(AUSGABEN - ANZAHL_FARBEN).setConstant(INFINITY);
    struct Fall {
        const char* name;
        Netz netz;
        const char* grund; // nothing: the weights pass
    };
    const Fall faelle[] = {
        {"the shipped weights", zb::test::test_netz(), nullptr},
        {"a sum that overflows", zb::test::ueberlaufendes_netz(),
         "at the opening, the chances to finish first ("},
        {"overflowing late in a game", spaet, "actions of a test game, the chances to finish"},
        {"the places overflowing", plaetze, "at the opening, the expected places ("},
    };
    for (const Fall& f : faelle) {
        std::string fehler;
        EXPECT_EQ(netz_pruefen(f.netz, fehler), f.grund == nullptr) << f.name;
        if (f.grund) {
            EXPECT_NE(fehler.find(f.grund), std::string::npos) << f.name << ": " << fehler;
            EXPECT_NE(fehler.find("nan"), std::string::npos) << f.name << ": " << fehler;
        } else {
            EXPECT_EQ(fehler, "") << f.name;
        }
    }
}

// The estimate is a distribution: chances add up to one, places lie between the places still
// open, and what is decided is certain.
TEST(Schaetzung, ChancenUndPlaetzePassenZurStellung) {
    for (const Spiel& s : stellungen()) {
        const Schaetzung e = schaetze(zb::test::test_netz(), s);
        EXPECT_NEAR(std::accumulate(e.sieg.begin(), e.sieg.end(), 0.0), 1.0, 1e-9);
        const auto offen_ab = static_cast<double>(s.platzierung.size()) + 1.0;
        for (int f = 0; f < ANZAHL_FARBEN; ++f) {
            const bool platziert =
                std::find(s.platzierung.begin(), s.platzierung.end(), f) != s.platzierung.end();
            EXPECT_GE(e.platz[f], platziert ? 1.0 : offen_ab - 1e-9);
            EXPECT_LE(e.platz[f], 4.0 + 1e-9);
        }
    }
    const Spiel fertig = stellungen().back();
    const Schaetzung e = schaetze(zb::test::test_netz(), fertig);
    EXPECT_EQ(e.sieg[BLAU], 1.0);
    EXPECT_EQ(e.platz[BLAU], 1.0);
}

} // namespace
} // namespace zb::server
