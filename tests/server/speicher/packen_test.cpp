// SPDX-License-Identifier: MIT
// The packed form of a finished game's log: every entry the rows can hold comes back exactly,
// and a value that is not what packe wrote is refused with a reason, never taken.
#include <gtest/gtest.h>

#include <boost/crc.hpp>

#include <climits>

#include "gespielt.h"
#include "server/speicher/packen.h"

namespace zb::server {
namespace {

using A = Aktion::Art;

std::vector<Aktion> zurueck(const std::string& daten) {
    std::string fehler;
    auto log = entpacke(daten, fehler);
    EXPECT_TRUE(log) << fehler;
    return log.value_or(std::vector<Aktion>{});
}

// Every kind with the limits of its fields, the compact forms' and past them (those take the
// full form), each in a log of its own after a few ordinary entries, and all in one log.
TEST(Packen, JedeArtKommtMitIhrenGrenzenZurueck) {
    const std::int64_t t = 1'766'000'000'000;
    struct Fall {
        const char* was;
        Aktion aktion;
    };
    const std::vector<Fall> faelle = {
        {"a join", {t, A::Beitritt, 3, 0, 0, 0, "Bär 🎲"}},
        {"a join without a name", {t, A::Beitritt, 0, 0, 0, 0, ""}},
        {"a leave", {t, A::Abgang, 2, 0, 0, 0, ""}},
        {"a bot takes over", {t, A::Bot, 1, 0, 0, 0, ""}},
        {"the start", {t, A::Start, 0, 0, 0, 0, ""}},
        {"the lowest roll", {t, A::Wurf, 2, 1, 0, 0, ""}},
        {"the highest roll", {t, A::Wurf, 3, 6, 0, 0, ""}},
        {"a roll no die gives", {t, A::Wurf, 3, 7, 0, 0, ""}},
        {"a roll of nothing", {t, A::Wurf, 3, 0, 0, 0, ""}},
        {"out of the yard", {t, A::Zug, 1, 3, -1, 0, ""}},
        {"into the goal's last field", {t, A::Zug, 0, 0, 39, 43, ""}},
        {"a move from and to anywhere", {t, A::Zug, 2, 2, 62, 62, ""}},
        {"a move past six bits", {t, A::Zug, 2, 2, 63, -100, ""}},
        {"a move of a piece there is not", {t, A::Zug, 2, 4, 0, 1, ""}},
        {"a capture", {t, A::Schlag, 0, 3, 3, 0, ""}},
        {"a capture with a stray field", {t, A::Schlag, 0, 3, 3, 1, ""}},
        {"the first place", {t, A::Fertig, 2, 1, 0, 0, ""}},
        {"the last place", {t, A::Fertig, 1, 4, 0, 0, ""}},
        {"a fifth place", {t, A::Fertig, 1, 5, 0, 0, ""}},
        {"a chat line", {t, A::Chat, 1, 0, 0, 0, std::string(600, 'x') + "ß😀"}},
        {"an empty chat line", {t, A::Chat, 1, 0, 0, 0, ""}},
        {"fields at their limits", {t, A::Start, 3, -100, 100, -100, "Text wo keiner hingehört"}},
        {"a leave with a text", {t, A::Abgang, 0, 0, 0, 0, "weg"}},
    };
    std::vector<Aktion> alle;
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.was);
        const std::vector<Aktion> log = {{t - 5000, A::Beitritt, 0, 0, 0, 0, "Anna"},
                                         {t - 4000, A::Wurf, 0, 6, 0, 0, ""},
                                         {t - 3000, A::Zug, 0, 0, -1, 0, ""},
                                         f.aktion};
        EXPECT_EQ(zurueck(packe(log)), log);
        alle.push_back(f.aktion);
        alle.back().zeit_ms += static_cast<std::int64_t>(alle.size()) * 777;
    }
    EXPECT_EQ(zurueck(packe(alle)), alle);
    EXPECT_EQ(zurueck(packe({})), std::vector<Aktion>{});
}

// Times anywhere in the range: the first one, gaps of nothing, backwards and across it all.
TEST(Packen, ZeitenJederArtKommenZurueck) {
    const std::vector<std::vector<std::int64_t>> reihen = {
        {0},
        {INT64_MIN, INT64_MAX, INT64_MIN, 0},
        {1'766'000'000'000, 1'766'000'000'000, 1'765'999'999'000, 1'766'000'000'700},
        {-5, -5, 17, 17, 17, INT64_MAX - 1},
    };
    for (const auto& reihe : reihen) {
        std::vector<Aktion> log;
        for (std::int64_t z : reihe) {
            log.push_back({z, A::Wurf, static_cast<int>(log.size() % 4), 3, 0, 0, ""});
        }
        EXPECT_EQ(zurueck(packe(log)), log) << reihe.front();
    }
}

// Real games through the manager come back whole, in a small part of what the rows took.
TEST(Packen, GespielteSpieleKommenGanzZurueck) {
    for (std::uint64_t seed : {1u, 2u, 3u}) {
        const Partie p = test::gespielte_partie(seed);
        const std::string daten = packe(p.protokoll);
        EXPECT_EQ(zurueck(daten), p.protokoll) << seed;
        // A row took some 30 bytes an entry.
        EXPECT_LT(daten.size(), p.protokoll.size() * 3) << seed;
    }
}

std::string mit_pruefsumme(std::string ohne) {
    boost::crc_32_type c;
    c.process_bytes(ohne.data(), ohne.size());
    for (int i = 0; i < 4; ++i) {
        ohne.push_back(static_cast<char>((c.checksum() >> (8 * i)) & 0xff));
    }
    return ohne;
}

// Whatever was done to it, a value that is not as packed is refused with its reason.
TEST(Packen, VerdorbeneWerteWerdenAbgelehnt) {
    const std::vector<Aktion> log = {{1000, A::Beitritt, 0, 0, 0, 0, "Anna"},
                                     {1700, A::Wurf, 0, 6, 0, 0, ""},
                                     {2400, A::Zug, 0, 0, -1, 0, ""},
                                     {2400, A::Chat, 0, 0, 0, 0, "hallo"}};
    const std::string gut = packe(log);
    // The bits and texts without the version byte and the checksum.
    const std::string innen = gut.substr(1, gut.size() - 5);
    struct Fall {
        const char* was;
        std::string daten;
        const char* grund;
    };
    std::vector<Fall> faelle = {
        {"nothing", "", "empty"},
        {"another version", mit_pruefsumme("\x02" + innen), "version 2"},
        {"the checksum changed", gut.substr(0, gut.size() - 1) + "\x01", "checksum"},
        {"a byte more", mit_pruefsumme(gut.substr(0, gut.size() - 4) + "x"), "trailing"},
        {"a text no server writes",
         mit_pruefsumme(gut.substr(0, gut.size() - 6) + "\x01\x02" /* "hallo" -> "hal\x01\x02" */),
         "clean UTF-8"},
        {"more entries than bits", mit_pruefsumme(std::string("\x01\x7f") + innen.substr(1)),
         "header"},
    };
    // Cut short anywhere, or any single bit flipped.
    for (std::size_t n = 0; n < gut.size(); ++n) {
        faelle.push_back({"cut short", gut.substr(0, n), ""});
        for (int bit = 0; bit < 8; ++bit) {
            std::string kaputt = gut;
            kaputt[n] = static_cast<char>(kaputt[n] ^ (1 << bit));
            faelle.push_back({"a bit flipped", kaputt, ""});
        }
    }
    for (const Fall& f : faelle) {
        std::string fehler;
        EXPECT_FALSE(entpacke(f.daten, fehler)) << f.was;
        EXPECT_NE(fehler.find(f.grund), std::string::npos) << f.was << ": " << fehler;
        EXPECT_FALSE(fehler.empty()) << f.was;
    }
}

} // namespace
} // namespace zb::server
