// SPDX-License-Identifier: MIT
#include "server/spiel/bot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "server/spiel/regeln.h"
#include "server/test_netz.h"

namespace zb::server {
namespace {

// Far above any real game (a few hundred actions), low enough to catch a stuck loop quickly.
constexpr int MAX_AKTIONEN = 20000;

// Called before and after an action, so that the difference in a rival's count shows how many of
// its pieces were sent back.
int im_haus(const Spiel& s, int farbe) {
    return static_cast<int>(std::count(s.schritt[farbe].begin(), s.schritt[farbe].end(), IM_HAUS));
}

// Everything that must hold between any two actions of any game.
void pruefe_invarianten(const Spiel& s, const std::string& wo) {
    // Pieces are compared by grid cell, not by `schritt`: steps run along each colour's own path,
    // so equal steps of two colours are different fields. Yard pieces are left out.
    std::set<std::pair<int, int>> belegt; // non-yard cells over all colours
    for (int f = 0; f < ANZAHL_FARBEN; ++f) {
        for (int i = 0; i < FIGUREN_PRO_FARBE; ++i) {
            int p = s.schritt[f][i];
            ASSERT_TRUE(p == IM_HAUS || (p >= 0 && p <= ZIEL_ENDE)) << wo;
            if (p == IM_HAUS) {
                continue;
            }
            Zelle z = raster_pos(f, i, p);
            ASSERT_TRUE(belegt.insert({z.spalte, z.zeile}).second)
                << wo << ": two pieces on one cell, farbe " << f << " schritt " << p;
        }
    }
    ASSERT_GE(s.wurf, 1) << wo;
    ASSERT_LE(s.wurf, 6) << wo;
    ASSERT_GE(s.wuerfe, 0) << wo;
    ASSERT_LE(s.wuerfe, 3) << wo;
    ASSERT_EQ(s.beendet, s.platzierung.size() == ANZAHL_FARBEN) << wo;
    // The set drops duplicates, so equal sizes mean that no colour holds two places.
    std::set<int> plaetze(s.platzierung.begin(), s.platzierung.end());
    ASSERT_EQ(plaetze.size(), s.platzierung.size()) << wo;
    for (int f = 0; f < ANZAHL_FARBEN; ++f) {
        bool platziert = plaetze.count(f) > 0;
        // The last colour gets its place without bringing its pieces home, so `ist_fertig` and
        // `platziert` may differ for it once the game has ended.
        bool letzter = s.beendet && s.platzierung.back() == f;
        if (!letzter) {
            ASSERT_EQ(ist_fertig(s, f), platziert) << wo << ": farbe " << f;
        }
    }
    // Whatever play reaches is accepted when read back from a file.
    ASSERT_TRUE(ist_gueltig(s)) << wo;
    if (!s.beendet) {
        ASSERT_EQ(plaetze.count(s.am_zug), 0u) << wo << ": finished colour on turn";
        if (s.zug_offen) {
            ASSERT_FALSE(legale_zuege(s, s.wurf).empty()) << wo;
        }
    }
}

// Whole games, the bot strategy on one seat and random movers elsewhere, checked step by step.
TEST(GanzeSpiele, InvariantsHoldAfterEveryAction) {
    for (std::uint64_t seed = 1; seed <= 40; ++seed) {
        Rng rng(seed);
        Spiel s;
        // Seeds 1 to 40 modulo four give the bot each seat in ten games.
        const int bot_farbe = static_cast<int>(seed % ANZAHL_FARBEN);
        int aktionen = 0;
        // Kept over the whole game, because places are numbered across actions.
        int fertig_meldungen = 0;
        while (!s.beendet) {
            ASSERT_LT(aktionen, MAX_AKTIONEN) << "seed " << seed << " does not end";
            const std::string wo =
                "seed " + std::to_string(seed) + " action " + std::to_string(aktionen);
            // Read before the action, which may already pass the turn to the next colour.
            const int mover = s.am_zug;
            std::array<int, ANZAHL_FARBEN> haus_vorher{};
            for (int f = 0; f < ANZAHL_FARBEN; ++f) {
                haus_vorher[f] = im_haus(s, f);
            }
            std::vector<Ereignis> ereignisse;
            bool angenommen = false;
            if (mover == bot_farbe) {
                angenommen = bot_aktion(s, rng, Spielweise::Normal, test::test_netz(), &ereignisse);
            } else if (!s.zug_offen) {
                angenommen = wuerfeln(s, rng, &ereignisse);
            } else {
                auto figur = zufall_waehle(s, rng);
                ASSERT_TRUE(figur) << wo;
                angenommen = ziehe(s, *figur, &ereignisse);
            }
            ASSERT_TRUE(angenommen) << wo;
            ++aktionen;
            // A failed ASSERT in the helper only leaves the helper; this wrapper ends the test as
            // well.
            ASSERT_NO_FATAL_FAILURE(pruefe_invarianten(s, wo));

            // Every capture event matches exactly one opponent piece gone back to its yard.
            int geschlagen = 0;
            // A rival's yard may only grow during an action: going from 2 to 3 pieces adds 1 to
            // `geschlagen` and so calls for one `Schlag` event.
            for (int f = 0; f < ANZAHL_FARBEN; ++f) {
                if (f != mover) {
                    ASSERT_GE(im_haus(s, f), haus_vorher[f]) << wo;
                    geschlagen += im_haus(s, f) - haus_vorher[f];
                }
            }
            // The mover may bring a piece out but never loses one by its own action.
            ASSERT_LE(im_haus(s, mover), haus_vorher[mover]) << wo;
            int schlag_meldungen = 0;
            for (const Ereignis& e : ereignisse) {
                ASSERT_EQ(e.farbe, mover) << wo;
                if (e.art == Ereignis::Art::Schlag) {
                    ++schlag_meldungen;
                    ASSERT_NE(e.opfer_farbe, mover) << wo;
                } else {
                    // Anything but a capture is taken as a finish. The second finish of a game
                    // must carry `platz` 2 and find the mover at `platzierung[1]`.
                    ++fertig_meldungen;
                    ASSERT_EQ(e.platz, fertig_meldungen) << wo;
                    ASSERT_EQ(s.platzierung[e.platz - 1], mover) << wo;
                }
            }
            ASSERT_EQ(schlag_meldungen, geschlagen) << wo;
        }
        // One fewer than the colours: the third finish also settles fourth place, which gets no
        // event of its own.
        EXPECT_EQ(fertig_meldungen, ANZAHL_FARBEN - 1) << "seed " << seed;
    }
}

} // namespace
} // namespace zb::server
