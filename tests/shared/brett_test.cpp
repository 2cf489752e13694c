// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <utility>

#include "shared/brett.h"

namespace zb {
namespace {

// A quarter turn clockwise about the centre cell [5, 5].
Zelle vierteldrehung(Zelle z) {
    // The offset from the centre turns from (dx, dy) to (-dy, dx), since rows count downwards.
    // Spelled out, the new column is 5 - (zeile - 5) and the new row 5 + (spalte - 5). Example:
    // {0, 4} goes to {6, 0}.
    return {10 - z.zeile, z.spalte};
}

// True only for cells that share an edge: a diagonal neighbour has distance 2 and the same cell 0,
// and both fail.
bool ein_schritt(Zelle a, Zelle b) {
    return std::abs(a.spalte - b.spalte) + std::abs(a.zeile - b.zeile) == 1;
}

// Pairs bring the ordering std::set needs. As sets, two groups of cells compare equal whatever
// order they list them in.
std::set<std::pair<int, int>> als_menge(const VierZellen& zellen) {
    std::set<std::pair<int, int>> menge;
    for (Zelle z : zellen) {
        menge.insert({z.spalte, z.zeile});
    }
    return menge;
}

TEST(Brett, GridConstants) {
    EXPECT_EQ(FELD_GROESSE, 72);
    EXPECT_EQ(RADIUS_FELD, 30);
    EXPECT_EQ(RADIUS_FIGUR, 24);
}

// Each result is the middle of a cell, 72 * n + 36, so column 5 gives 396. The last case lies off
// the board and must not be clamped: -1 gives -36 and 11 gives 828.
TEST(Brett, GridZuPixelExamples) {
    struct Fall {
        int spalte, zeile;
        Pixel erwartet;
    };
    const Fall faelle[] = {
        {0, 0, {36, 36}},   {0, 4, {36, 324}},   {6, 0, {468, 36}},    {10, 10, {756, 756}},
        {5, 5, {396, 396}}, {10, 4, {756, 324}}, {-1, 11, {-36, 828}},
    };
    for (const auto& f : faelle) {
        EXPECT_EQ(grid_zu_pixel(f.spalte, f.zeile), f.erwartet) << f.spalte << "," << f.zeile;
    }
}

TEST(Brett, TrackIsOneClosedLoopOfSingleSteps) {
    for (int i = 0; i < SPUR_LAENGE; ++i) {
        EXPECT_TRUE(ein_schritt(LAUFWECKS_RASTER[i], LAUFWECKS_RASTER[(i + 1) % SPUR_LAENGE]))
            << "index " << i;
    }
}

TEST(Brett, TablesName72DistinctCellsOnTheGridAndLeaveTheCentreFree) {
    std::set<std::pair<int, int>> zellen;
    // The set drops repeats, so a cell named by two tables does not raise the count checked at the
    // end.
    auto nimm = [&](Zelle z) {
        EXPECT_TRUE(z.spalte >= 0 && z.spalte <= 10 && z.zeile >= 0 && z.zeile <= 10);
        zellen.insert({z.spalte, z.zeile});
    };
    for (Zelle z : LAUFWECKS_RASTER) {
        nimm(z);
    }
    for (int f = 0; f < ANZAHL_FARBEN; ++f) {
        for (Zelle z : START_HAAEUSER[f]) {
            nimm(z);
        }
        for (Zelle z : ZIEL_HAAEUSER[f]) {
            nimm(z);
        }
    }
    EXPECT_EQ(zellen.size(), 72u);
    EXPECT_EQ(zellen.count({5, 5}), 0u);
}

TEST(Brett, QuarterTurnMapsEachColourOntoTheNext) {
    for (int i = 0; i < SPUR_LAENGE; ++i) {
        // A quarter turn moves ten places along the track: index 0 at {0, 4} lands on index 10 at
        // {6, 0}.
        EXPECT_EQ(vierteldrehung(LAUFWECKS_RASTER[i]), LAUFWECKS_RASTER[(i + 10) % SPUR_LAENGE])
            << "track index " << i;
    }
    for (int f = 0; f < ANZAHL_FARBEN; ++f) {
        const int naechste = (f + 1) % ANZAHL_FARBEN;
        for (int k = 0; k < FIGUREN_PRO_FARBE; ++k) {
            EXPECT_EQ(vierteldrehung(ZIEL_HAAEUSER[f][k]), ZIEL_HAAEUSER[naechste][k])
                << REIHENFOLGE[f] << " lane " << k;
        }
        // A copy, turned in place. Unlike the lanes, yards are compared as sets, because turning
        // breaks their reading order: {0, 0} becomes {10, 0}, the top right cell of the next yard,
        // not its first.
        VierZellen gedreht = START_HAAEUSER[f];
        for (Zelle& z : gedreht) {
            z = vierteldrehung(z);
        }
        EXPECT_EQ(als_menge(gedreht), als_menge(START_HAAEUSER[naechste])) << REIHENFOLGE[f];
    }
}

TEST(Brett, StartFieldsAndTheirNeighbours) {
    for (int f = 0; f < ANZAHL_FARBEN; ++f) {
        const int start = START_FELDER_INDEX[f];
        EXPECT_EQ(start, 10 * f);
        // The lane begins next to the track cell just before the start field and runs
        // inward in single steps to a cell beside the centre.
        const Zelle davor = LAUFWECKS_RASTER[(start + SPUR_LAENGE - 1) % SPUR_LAENGE];
        const VierZellen& bahn = ZIEL_HAAEUSER[f];
        EXPECT_TRUE(ein_schritt(davor, bahn[0])) << REIHENFOLGE[f];
        for (int k = 0; k + 1 < FIGUREN_PRO_FARBE; ++k) {
            EXPECT_TRUE(ein_schritt(bahn[k], bahn[k + 1])) << REIHENFOLGE[f] << " " << k;
        }
        EXPECT_TRUE(ein_schritt(bahn[3], Zelle{5, 5})) << REIHENFOLGE[f];
        // Yards are 2 x 2 blocks in reading order.
        const VierZellen& hof = START_HAAEUSER[f];
        EXPECT_EQ(hof[1], (Zelle{hof[0].spalte + 1, hof[0].zeile}));
        EXPECT_EQ(hof[2], (Zelle{hof[0].spalte, hof[0].zeile + 1}));
        EXPECT_EQ(hof[3], (Zelle{hof[0].spalte + 1, hof[0].zeile + 1}));
    }
    // The checks above hold equally for a board turned as a whole with its colours; these fixed
    // cells settle which way round it lies.
    EXPECT_EQ(LAUFWECKS_RASTER[START_FELDER_INDEX[0]], (Zelle{0, 4}));
    EXPECT_EQ(LAUFWECKS_RASTER[START_FELDER_INDEX[1]], (Zelle{6, 0}));
    EXPECT_EQ(LAUFWECKS_RASTER[START_FELDER_INDEX[2]], (Zelle{10, 6}));
    EXPECT_EQ(LAUFWECKS_RASTER[START_FELDER_INDEX[3]], (Zelle{4, 10}));
    EXPECT_EQ(START_HAAEUSER[0][0], (Zelle{0, 0}));
}

} // namespace
} // namespace zb
