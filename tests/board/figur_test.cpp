// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "board/visuelle_figur.h"
#include "common/draw.h"
#include "die/schritt_sound.h"

namespace zb {
namespace {

// Frames until the piece rests on its target, counting the frame of the new target as the first.
int frames_bis_ziel(VisuelleFigur& f, Zelle ziel) {
    f.set_ziel_position(ziel);
    int frames = 0;
    do {
        f.update();
        ++frames;
    } while ((f.curr_x != f.target_x || f.curr_y != f.target_y) && frames < 1000);
    return frames;
}

TEST(VisuelleFigur, StartsAtRestOnItsHomeCellWithoutSound) {
    const int vorher = SOUND_SCHRITT.gespielt;
    VisuelleFigur f("ROT", Json(7), {2, 9});
    EXPECT_EQ(f.spieler, "ROT");
    EXPECT_EQ(f.figur_id, Json(7));
    EXPECT_EQ(f.curr_x, 180.0);
    EXPECT_EQ(f.curr_y, 684.0);
    EXPECT_EQ(f.target_x, 180.0);
    EXPECT_EQ(f.target_y, 684.0);
    EXPECT_EQ(SOUND_SCHRITT.gespielt, vorher);
}

TEST(VisuelleFigur, GlideTakesTheFramesOfTheQuarterStep) {
    struct Fall {
        Zelle von, nach;
        int frames;
    };
    const Fall faelle[] = {
        {{0, 0}, {1, 0}, 19},   // one cell, 72 px
        {{0, 4}, {0, 0}, 24},   // four cells upward
        {{0, 4}, {4, 4}, 24},   // four cells, 288 px
        {{0, 0}, {10, 10}, 27}, // the diagonal across the board
        {{3, 3}, {3, 3}, 1},    // the same cell: nothing to glide
    };
    for (const auto& f : faelle) {
        VisuelleFigur figur("GELB", Json(), f.von);
        EXPECT_EQ(frames_bis_ziel(figur, f.nach), f.frames)
            << f.von.spalte << "," << f.von.zeile << " -> " << f.nach.spalte << "," << f.nach.zeile;
        const Pixel ziel = grid_zu_pixel(f.nach.spalte, f.nach.zeile);
        EXPECT_EQ(figur.curr_x, ziel.x);
        EXPECT_EQ(figur.curr_y, ziel.y);
    }
}

TEST(VisuelleFigur, FirstStepCoversAQuarterAndBothAxesMove) {
    VisuelleFigur f("GELB", Json(), {0, 0});
    f.set_ziel_position({1, 0});
    f.update();
    EXPECT_EQ(f.curr_x, 54.0);
    EXPECT_EQ(f.curr_y, 36.0);

    // Only x is further than half a pixel off, yet y moves too.
    VisuelleFigur g("GELB", Json(), {0, 0});
    g.target_x = 40.0;
    g.target_y = 36.4;
    g.update();
    EXPECT_EQ(g.curr_x, 37.0);
    EXPECT_DOUBLE_EQ(g.curr_y, 36.1);
}

TEST(VisuelleFigur, OffsetsOfHalfAPixelAreSnapped) {
    struct Fall {
        double dx, dy;
        bool snap;
    };
    const Fall faelle[] = {{0.5, 0.5, true},
                           {-0.5, -0.5, true},
                           {0.5, 0.0, true},
                           {0.51, 0.0, false},
                           {0.0, -0.51, false}};
    for (const auto& f : faelle) {
        VisuelleFigur figur("BLAU", Json(), {0, 0});
        figur.curr_x = figur.target_x - f.dx;
        figur.curr_y = figur.target_y - f.dy;
        figur.update();
        const bool am_ziel = figur.curr_x == figur.target_x && figur.curr_y == figur.target_y;
        EXPECT_EQ(am_ziel, f.snap) << f.dx << "," << f.dy;
    }
}

TEST(VisuelleFigur, DrawingCentreDropsTheFraction) {
    // Background grey, so every pixel the piece touches differs from it.
    constexpr RGB GRUND = {100, 100, 100};
    auto zeichne_bei = [&](double x) {
        SDL_Surface* s = make_canvas(200, 100);
        fill_rect(s, {0, 0, 200, 100}, GRUND);
        VisuelleFigur f("GRUEN", Json(), {0, 0});
        f.curr_x = x;
        f.curr_y = 50.0;
        f.zeichne(s);
        return s;
    };
    // After 18 glide steps from 36 towards 108 the piece is at x 107.59; it is drawn at 107.
    VisuelleFigur glide("GRUEN", Json(), {0, 0});
    glide.set_ziel_position({1, 0});
    for (int i = 0; i < 18; ++i) {
        glide.update();
    }
    EXPECT_NEAR(glide.curr_x, 107.59, 0.01);

    SDL_Surface* bei_107_59 = zeichne_bei(glide.curr_x);
    SDL_Surface* bei_108 = zeichne_bei(108.0);
    // The disc of radius 24 centred in pixel 107 spans x 83.5 .. 131.5.
    EXPECT_NE(read_pixel(bei_107_59, 83, 50), GRUND);
    EXPECT_EQ(read_pixel(bei_107_59, 132, 50), GRUND);
    EXPECT_EQ(read_pixel(bei_108, 83, 50), GRUND);
    EXPECT_NE(read_pixel(bei_108, 132, 50), GRUND);
    SDL_FreeSurface(bei_107_59);
    SDL_FreeSurface(bei_108);
}

TEST(VisuelleFigur, StepSoundPlaysOncePerNewTarget) {
    VisuelleFigur f("GELB", Json(), {0, 0});
    const int start = SOUND_SCHRITT.gespielt;
    f.set_ziel_position({0, 0}); // its own home cell: no glide, no sound
    EXPECT_EQ(SOUND_SCHRITT.gespielt, start);
    for (int frame = 0; frame < 5; ++frame) {
        f.set_ziel_position({1, 0});
        f.update();
    }
    EXPECT_EQ(SOUND_SCHRITT.gespielt, start + 1);
    const double x_vorher = f.curr_x;
    f.set_ziel_position({1, 1}); // a new target during the glide sounds again
    EXPECT_EQ(SOUND_SCHRITT.gespielt, start + 2);
    EXPECT_EQ(f.curr_x, x_vorher); // the new target does not move the piece by itself
}

TEST(VisuelleFigur, HitCircleIsTheRadiusAroundTheGlidingCentre) {
    std::vector<VisuelleFigur> figuren;
    figuren.emplace_back("GELB", Json("a"), Zelle{1, 1}); // centre 108, 108
    figuren.emplace_back("ROT", Json("b"), Zelle{1, 1});
    figuren[1].curr_x = 120.5; // gliding, between cells
    figuren.emplace_back("BLAU", Json("c"), Zelle{5, 5});

    struct Fall {
        int x, y;
        std::vector<int> treffer;
    };
    const Fall faelle[] = {
        {108, 108, {0, 1}}, // inside both overlapping circles, lower position first
        {84, 108, {0}},     // exactly 24 left of piece 0; 36.5 from piece 1
        {83, 108, {}},      // 25 away
        {108, 132, {0}},    // exactly 24 below piece 0
        {125, 125, {1}},    // 24.04 from piece 0 misses it; 17.6 from piece 1
        {144, 108, {1}},    // 23.5 from piece 1, 36 from piece 0
        {396, 420, {2}},    // exactly 24 below piece 2
        {396, 421, {}},
    };
    for (const auto& f : faelle) {
        EXPECT_EQ(getroffene_figuren(figuren, f.x, f.y), f.treffer) << f.x << "," << f.y;
    }
}

TEST(AktuellerFarbe, PositionInTheTurnOrderOrNone) {
    struct Fall {
        const char* record;
        int erwartet;
    };
    const Fall faelle[] = {
        {R"({"aktueller_spieler_idx": 0})", 0},
        {R"({"aktueller_spieler_idx": 3})", 3},
        {R"({"aktueller_spieler_idx": 2.0})", 2},
        {R"({"aktueller_spieler_idx": 4})", -1},
        {R"({"aktueller_spieler_idx": -1})", -1},
        {R"({"aktueller_spieler_idx": "1"})", -1},
        {R"({"aktueller_spieler_idx": 1.5})", -1},
        {R"({})", -1},
        {R"([1])", -1},
        {R"(null)", -1},
    };
    for (const auto& f : faelle) {
        EXPECT_EQ(aktueller_farbe(Json::parse(f.record)), f.erwartet) << f.record;
    }
}

TEST(BaueFiguren, OnePiecePerEntryEvenWhenAnEntryIsUnusable) {
    const Json record = Json::parse(R"({"figuren": [
        {"spieler": "GELB", "figur_id": "G1", "haus_pos": [0, 0], "raster_pos": [0, 4]},
        {"spieler": "LILA", "figur_id": 5, "haus_pos": [9, 9]},
        {"figur_id": 6, "raster_pos": [4, 4]},
        {"spieler": 3, "haus_pos": "x"},
        7
    ]})");
    const auto figuren = baue_figuren(record);
    ASSERT_EQ(figuren.size(), 5u);
    struct Erwartet {
        std::string spieler;
        Json id;
        Zelle start;
    };
    const Erwartet erwartet[] = {
        {"GELB", "G1", {0, 0}}, // home cell, not the current cell
        {"LILA", 5, {9, 9}},    // unknown colour kept as received
        {"", 6, {4, 4}},        // no home cell: starts on its current cell
        {"", nullptr, ERSATZ_START},
        {"", nullptr, ERSATZ_START},
    };
    for (std::size_t i = 0; i < figuren.size(); ++i) {
        const Pixel p = grid_zu_pixel(erwartet[i].start.spalte, erwartet[i].start.zeile);
        EXPECT_EQ(figuren[i].spieler, erwartet[i].spieler) << i;
        EXPECT_EQ(figuren[i].figur_id, erwartet[i].id) << i;
        EXPECT_EQ(figuren[i].curr_x, p.x) << i;
        EXPECT_EQ(figuren[i].curr_y, p.y) << i;
    }
    EXPECT_TRUE(baue_figuren(Json::parse(R"({"figuren": {"a": 1}})")).empty());
    EXPECT_TRUE(baue_figuren(Json()).empty());
}

} // namespace
} // namespace zb
