// SPDX-License-Identifier: MIT
// Every server test program plays bots or analyses games, so the evaluation's weights from the
// source tree are loaded before the first test runs, as the server loads them at start.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "server/spiel/bewertung.h"

namespace {

struct BewertungLaden : ::testing::Environment {
    void SetUp() override {
        std::ifstream datei(ZB_BEWERTUNG_DATEI, std::ios::binary);
        std::stringstream text;
        text << datei.rdbuf();
        std::string fehler;
        auto netz = zb::server::netz_lesen(text.str(), fehler);
        ASSERT_TRUE(netz) << ZB_BEWERTUNG_DATEI << ": " << fehler;
        zb::server::setze_bewertung(netz);
    }
};

[[maybe_unused]] const auto* const laden = ::testing::AddGlobalTestEnvironment(new BewertungLaden);

} // namespace
