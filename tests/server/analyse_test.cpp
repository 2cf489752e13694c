#include "server/analyse.h"

#include <gtest/gtest.h>

#include <numeric>

#include "server/stellung.h"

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
        const auto c = sieg_chancen(f.s);
        EXPECT_NEAR(std::accumulate(c.begin(), c.end(), 0.0), 1.0, 1e-12) << f.name;
        for (double x : c) {
            EXPECT_GE(x, 0.0) << f.name;
            EXPECT_LE(x, 1.0) << f.name;
        }
        if (f.vorne < 0) {
            for (double x : c) {
                EXPECT_NEAR(x, 0.25, 1e-12) << f.name;
            }
        } else {
            EXPECT_EQ(std::max_element(c.begin(), c.end()) - c.begin(), f.vorne) << f.name;
        }
    }
    EXPECT_EQ(sieg_chancen(fertig)[BLAU], 1.0);
}

// GRUEN has three pieces home and its last four fields before its lane; GELB's 3 can send that
// piece home or move a straggler. The capture is worth most, and every legal move is rated.
TEST(ZugChancen, DerEntscheidendeSchlagVorn) {
    Spiel s = stellung(GELB, {{GELB, 0, 20},
                              {GELB, 1, 4},
                              {ROT, 0, schritt_auf(ROT, 23)},
                              {GRUEN, 0, 37},
                              {GRUEN, 1, 41},
                              {GRUEN, 2, 42},
                              {GRUEN, 3, 43}});
    wuerfeln_mit(s, 3);
    const std::vector<Zugwert> werte = zug_chancen(s);
    ASSERT_EQ(werte.size(), legale_zuege(s, 3).size());
    EXPECT_EQ(werte.front().figur, 1);
    for (std::size_t i = 1; i < werte.size(); ++i) {
        EXPECT_GE(werte[i - 1].chance, werte[i].chance);
    }
    // Against a rival this far ahead every chance is small; the capture still multiplies it.
    EXPECT_GT(werte.front().chance, 2.0 * werte.back().chance);
    // Nothing to rate when no move is owed.
    EXPECT_TRUE(zug_chancen(Spiel{}).empty());
}

} // namespace
} // namespace zb::server
