// SPDX-License-Identifier: MIT
// The replay as a value: the steps a reader counts leave the chat out, a blunder points at the
// step of its move with the cell the better move reaches, and a log that does not replay, or
// could not be read, shows no analysis.
#include "server/spiel/wiedergabe.h"

#include <gtest/gtest.h>

#include "server/speicher/gespielt.h"
#include "server/spiel/nachspiel.h"
#include "server/test_netz.h"

namespace zb::server {
namespace {

// The first move whose roll left a choice of pieces, and the position it was made in.
std::size_t erster_zug_mit_wahl(const std::vector<Aktion>& log, const Nachspiel& n) {
    for (std::size_t i = 0; i < log.size(); ++i) {
        const Spiel& vorher = n.stellungen[i];
        if (log[i].art == Aktion::Art::Zug && legale_zuege(vorher, vorher.wurf).size() > 1) {
            return i;
        }
    }
    return log.size();
}

TEST(Wiedergabe, ChatZaehltNichtUndDerPatzerZeigtAufSeinenZug) {
    Partie p = test::gespielte_partie(5);
    // A line of chat before the first entry and every roll (never between a move and what it
    // brings): each moves the steps after it up one.
    std::vector<Aktion> log = {Aktion::chat(0, 0, "hallo")};
    for (const Aktion& a : p.protokoll) {
        if (a.art == Aktion::Art::Wurf) {
            log.push_back(Aktion::chat(0, 1, "hallo"));
        }
        log.push_back(a);
    }
    const Nachspiel n = spiele_nach(log, &p.spiel);
    ASSERT_TRUE(n.ok()) << n.fehler;
    const std::size_t zug = erster_zug_mit_wahl(log, n);
    ASSERT_LT(zug, log.size());
    const Spiel& vorher = n.stellungen[zug];
    const auto zuege = legale_zuege(vorher, vorher.wurf);
    const Zug& anders = zuege[0].figur == log[zug].figur() ? zuege[1] : zuege[0];
    Analyse analyse;
    analyse.bewertung = "netz-alt";
    analyse.patzer = {
        {zug, log[zug].farbe, log[zug].figur(), anders.figur, 0.25, 0.5},
        {0, 0, 0, 1, 0.1, 0.2},              // at a chat line: nothing to point at
        {log.size() + 3, 0, 0, 1, 0.1, 0.2}, // past the log
    };

    Aufzeichnung a{log, p.spiel, Analysestand::Fertig, analyse, {}};
    const Wiedergabe w = spiele_wieder(std::move(a), zb::test::test_netz());
    ASSERT_EQ(w.aktionen, p.protokoll);
    ASSERT_EQ(w.bretter.size(), p.protokoll.size() + 1);
    ASSERT_EQ(w.chancen.size(), w.bretter.size());
    EXPECT_EQ(w.bewertung, netz_kennung(zb::test::test_netz()));
    EXPECT_EQ(w.analyse, Analysestand::Fertig);
    EXPECT_EQ(w.analyse_bewertung, "netz-alt");
    EXPECT_FALSE(w.fehler);
    ASSERT_EQ(w.patzer.size(), 1u);
    const GezeigterPatzer& g = w.patzer[0];
    EXPECT_EQ(w.aktionen[g.schritt], log[zug]);
    EXPECT_EQ(g.besser, anders.figur);
    EXPECT_EQ(g.besser_nach, raster_pos(vorher.am_zug, anders.figur, anders.nach));
    EXPECT_DOUBLE_EQ(g.verlust, 0.25);
    // The board of the step is the one the move was made from, the die on it rolled.
    for (int f = 0; f < ANZAHL_FARBEN; ++f) {
        for (int i = 0; i < FIGUREN_PRO_FARBE; ++i) {
            EXPECT_EQ(w.bretter[g.schritt].figuren[static_cast<std::size_t>(f * 4 + i)],
                      raster_pos(f, i, vorher.schritt[f][i]));
        }
    }
    EXPECT_EQ(w.bretter[g.schritt].wuerfel, vorher.wurf);
    EXPECT_EQ(w.bretter[g.schritt].am_zug, vorher.am_zug);
    // Before the start nobody is on turn and no die shows; after the end nobody is on turn.
    EXPECT_EQ(w.bretter.front().am_zug, -1);
    EXPECT_FALSE(w.bretter.front().wuerfel);
    EXPECT_EQ(w.bretter.back().am_zug, -1);
    EXPECT_EQ(w.chancen.back()[static_cast<std::size_t>(p.spiel.platzierung.front())], 1.0);
}

TEST(Wiedergabe, OhneNachspielKeineAnalyse) {
    const Partie p = test::gespielte_partie(6);
    std::vector<Aktion> verschoben = p.protokoll;
    for (Aktion& a : verschoben) {
        if (a.art == Aktion::Art::Zug) {
            a = Aktion::zug(a.zeit_ms, a.farbe, a.figur(), a.von(),
                            a.nach() + 1); // a field too far
            break;
        }
    }
    Analyse analyse{{{10, 0, 0, 1, 0.1, 0.2}}, "netz-alt"};
    struct Fall {
        const char* name;
        Aufzeichnung a;
        bool bretter;
        std::string fehler; // the start of it; empty for none
        Analysestand stand;
    };
    const Fall faelle[] = {
        {"replays",
         {p.protokoll, p.spiel, Analysestand::Fertig, analyse, {}},
         true,
         "",
         Analysestand::Fertig},
        {"analysis to come",
         {p.protokoll, p.spiel, Analysestand::Folgt, {}, {}},
         true,
         "",
         Analysestand::Folgt},
        {"a move the rules refuse",
         {verschoben, p.spiel, Analysestand::Fertig, analyse, {}},
         false,
         "action ",
         Analysestand::Keine},
        {"another end than on file",
         {p.protokoll, Spiel{}, Analysestand::Fertig, analyse, {}},
         false,
         "the replayed game differs",
         Analysestand::Keine},
        {"unreadable",
         {{}, p.spiel, Analysestand::Fertig, analyse, "the log cannot be read: x"},
         false,
         "the log cannot be read: x",
         Analysestand::Keine},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.name);
        const std::size_t eintraege = f.a.protokoll.size();
        const Wiedergabe w = spiele_wieder(f.a, zb::test::test_netz());
        EXPECT_EQ(w.aktionen.size(), eintraege); // what the log says is there to read
        EXPECT_EQ(!w.bretter.empty(), f.bretter);
        EXPECT_EQ(w.chancen.size(), w.bretter.size());
        EXPECT_EQ(w.fehler.value_or("").rfind(f.fehler, 0), 0u) << w.fehler.value_or("");
        EXPECT_EQ(w.fehler.has_value(), !f.fehler.empty());
        EXPECT_EQ(w.analyse, f.stand);
        const bool fertig = f.stand == Analysestand::Fertig;
        EXPECT_EQ(w.analyse_bewertung.has_value(), fertig);
        if (!fertig) {
            EXPECT_TRUE(w.patzer.empty());
        }
    }
}

} // namespace
} // namespace zb::server
