// SPDX-License-Identifier: MIT
// The training that makes the evaluation's weights, and the calibration that says how honest
// they are.
#include "server/lernen/lernen.h"

#include <gtest/gtest.h>

#include <vector>

#include "server/lernen/kalibrierung.h"
#include "server/spiel/bewertungsnetz.h"
#include "server/test_netz.h"

namespace zb::server {
namespace {

// A short training on a few games lowers the loss on positions it did not train on.
TEST(Lernen, KurzesTrainingSenktDenVerlust) {
    Sammelauftrag sammel{{{Besetzung::Normal, 20}, {Besetzung::Zufall, 20}}, 7, 0.2, 2};
    const std::vector<Probe> proben = sammle(sammel);
    ASSERT_GT(proben.size(), 2000u);
    sammel.seed = 8;
    const std::vector<Probe> fremde = sammle(sammel);
    Lernbericht bericht;
    const Netz netz = trainiere({16, 3, 64, 3e-3, 1, 0.1}, proben, bericht);
    ASSERT_EQ(bericht.pruefung.size(), 3u);
    const double vorher = verlust(neues_netz(16, 99), fremde);
    const double nachher = verlust(netz, fremde);
    EXPECT_LT(nachher, vorher - 0.05);
    EXPECT_LT(bericht.verlust.back(), bericht.verlust.front());
}

// The weights that ship are honest on games they never saw: in a few hundred games of every
// level mixed, a colour given a chance wins about that often.
TEST(Kalibrierung, GelieferteGewichteBleibenEhrlich) {
    const Kalibrierung k =
        kalibriere(test::test_netz(), {Besetzung::Mischung, 300, 424242, 0.2, 2});
    ASSERT_GT(k.punkte, 100000);
    EXPECT_LT(k.fehler, 0.05);
    EXPECT_LT(k.brier, 0.17); // always saying 25 % scores 0.1875
}

} // namespace
} // namespace zb::server
