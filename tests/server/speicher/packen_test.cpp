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

// An entry with any fields, as the rows may hold it: one the constructors of its kind make not.
Aktion roh(std::int64_t zeit_ms, A art, int farbe, AktionsFelder::Werte felder,
           std::string text = {}) {
    return AktionsFelder::aus(zeit_ms, art, farbe, felder, std::move(text));
}

std::vector<Aktion> zurueck(const std::string& daten) {
    std::string fehler;
    auto log = entpacke(daten, fehler);
    EXPECT_TRUE(log) << fehler;
    return log ? log->protokoll : std::vector<Aktion>{};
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
        {"a join", Aktion::beitritt(t, 3, "Bär 🎲")},
        {"a join without a name", Aktion::beitritt(t, 0, "")},
        {"a join with a stray field", roh(t, A::Beitritt, 1, {0, 0, 7}, "Anna")},
        {"a leave", Aktion::abgang(t, 2)},
        {"a bot takes over", Aktion::bot(t, 1)},
        {"the start", Aktion::start(t)},
        {"the lowest roll", Aktion::wurf(t, 2, 1)},
        {"the highest roll", Aktion::wurf(t, 3, 6)},
        {"a roll no die gives", Aktion::wurf(t, 3, 7)},
        {"a roll of nothing", Aktion::wurf(t, 3, 0)},
        {"a roll with a stray field", roh(t, A::Wurf, 3, {4, 1, 0})},
        {"out of the yard", Aktion::zug(t, 1, 3, -1, 0)},
        {"into the goal's last field", Aktion::zug(t, 0, 0, 39, 43)},
        {"a move from and to anywhere", Aktion::zug(t, 2, 2, 62, 62)},
        {"a move past six bits", Aktion::zug(t, 2, 2, 63, -100)},
        {"a move of a piece there is not", Aktion::zug(t, 2, 4, 0, 1)},
        {"a capture", Aktion::schlag(t, 0, 3, 3)},
        {"a capture with a stray field", roh(t, A::Schlag, 0, {3, 3, 1})},
        {"the first place", Aktion::fertig(t, 2, 1)},
        {"the last place", Aktion::fertig(t, 1, 4)},
        {"a fifth place", Aktion::fertig(t, 1, 5)},
        {"a place with a stray field", roh(t, A::Fertig, 1, {2, 0, 3})},
        {"a chat line", Aktion::chat(t, 1, std::string(600, 'x') + "ß😀")},
        {"an empty chat line", Aktion::chat(t, 1, "")},
        {"fields at their limits",
         roh(t, A::Start, 3, {-100, 100, -100}, "Text wo keiner hingehört")},
        {"a leave with a text", roh(t, A::Abgang, 0, {}, "weg")},
    };
    std::vector<Aktion> alle;
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.was);
        const std::vector<Aktion> log = {Aktion::beitritt(t - 5000, 0, "Anna"),
                                         Aktion::wurf(t - 4000, 0, 6),
                                         Aktion::zug(t - 3000, 0, 0, -1, 0), f.aktion};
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
            log.push_back(Aktion::wurf(z, static_cast<int>(log.size() % 4), 3));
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

// The count of chat lines a log left out comes back with it, from none to the largest; a value
// an older server packed, before there was such a count, reads with none.
TEST(Packen, AusgelasseneChatzeilenKommenMitDemProtokollZurueck) {
    const std::vector<Aktion> log = {Aktion::beitritt(1000, 0, "Anna"), Aktion::wurf(1700, 0, 6),
                                     Aktion::zug(2400, 0, 0, -1, 0),
                                     Aktion::chat(2400, 0, "hallo")};
    std::string fehler;
    for (std::uint64_t ausgelassen :
         {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{171700}, std::uint64_t{UINT64_MAX}}) {
        for (const std::vector<Aktion>& l : {log, std::vector<Aktion>{}}) {
            auto ablauf = entpacke(packe(l, ausgelassen), fehler);
            ASSERT_TRUE(ablauf) << fehler;
            EXPECT_EQ(ablauf->protokoll, l);
            EXPECT_EQ(ablauf->chat_ausgelassen, ausgelassen);
        }
    }
    // `log` as a server packed it whose values had version 1.
    const std::string alt("\x01\x04\xd0\x0f\x00\x0a\x06\xc0\x6a\xf1\x65\x0f\x00\x04"
                          "Anna\x05hallo\xb6\xb5\xbb\x57",
                          28);
    auto ablauf = entpacke(alt, fehler);
    ASSERT_TRUE(ablauf) << fehler;
    EXPECT_EQ(ablauf->protokoll, log);
    EXPECT_EQ(ablauf->chat_ausgelassen, 0u);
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
    const std::vector<Aktion> log = {Aktion::beitritt(1000, 0, "Anna"), Aktion::wurf(1700, 0, 6),
                                     Aktion::zug(2400, 0, 0, -1, 0),
                                     Aktion::chat(2400, 0, "hallo")};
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
        {"a later version", mit_pruefsumme("\x03" + innen), "version 3"},
        {"version 0", mit_pruefsumme(std::string(1, '\0') + innen), "version 0"},
        {"a count of chat lines past 64 bits",
         mit_pruefsumme(std::string(1, '\x02').append(10, '\xff') + innen.substr(1)), "chat lines"},
        {"the checksum changed", gut.substr(0, gut.size() - 1) + "\x01", "checksum"},
        {"a byte more", mit_pruefsumme(gut.substr(0, gut.size() - 4) + "x"), "trailing"},
        {"a text no server writes",
         mit_pruefsumme(gut.substr(0, gut.size() - 6) + "\x01\x02" /* "hallo" -> "hal\x01\x02" */),
         "clean UTF-8"},
        {"more entries than bits", mit_pruefsumme(std::string("\x02\x00\x7f", 3) + innen.substr(2)),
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
