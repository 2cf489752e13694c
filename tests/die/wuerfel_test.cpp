// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <set>

#include "common/draw.h"
#include "die/wuerfel.h"

namespace zb {
namespace {

TEST(Wuerfel, ConstructorSetsTargetCentreAndRestingValue) {
    const AnimierterWuerfel w(945, 380);
    EXPECT_EQ(w.groesse, 90);
    EXPECT_EQ(w.curr_x, 945.0);
    EXPECT_EQ(w.curr_y, 380.0);
    EXPECT_EQ(w.wert, Json(1));
    EXPECT_EQ(w.anim_timer, 0);
}

// The square reaches 45 to each side of the centre, bounds included: x 900 to 990 and y 335 to
// 425. The misses lie one pixel beyond each side.
TEST(Wuerfel, HitSquareIncludesAllFourBounds) {
    const AnimierterWuerfel w(945, 380);
    struct Fall {
        int x, y;
        bool treffer;
    };
    const Fall faelle[] = {
        {990, 425, true},  {900, 335, true},  {900, 425, true},
        {990, 335, true},  {945, 380, true},  {899, 380, false},
        {991, 380, false}, {945, 334, false}, {945, 426, false},
    };
    for (const auto& f : faelle) {
        EXPECT_EQ(w.getroffen(f.x, f.y), f.treffer) << f.x << ", " << f.y;
    }
}

// With size 40 the hit square still reaches 45 from the centre: 100 - 45 = 55 and 200 + 45 = 245
// hit, while x = 54 is one pixel too far left.
TEST(Wuerfel, HitSquareFollowsTargetNotSize) {
    const AnimierterWuerfel w(100, 200, 40);
    EXPECT_TRUE(w.getroffen(55, 245));
    EXPECT_FALSE(w.getroffen(54, 200));
}

TEST(Wuerfel, SecondStartResetsCountToTen) {
    AnimierterWuerfel w(945, 380);
    w.starte_animation();
    // Stands for a roll with three draws left; the restart must give 10, not 13.
    w.anim_timer = 3;
    w.starte_animation();
    EXPECT_EQ(w.anim_timer, 10);
}

// A whole number stored as floating point counts (3.0 gives 3), but a fraction, text, null or an
// array gives no face, even when it holds a 3.
TEST(Wuerfel, FaceOfValue) {
    struct Fall {
        Json wert;
        std::optional<int> augen;
    };
    const Fall faelle[] = {
        {1, 1},
        {6, 6},
        {3.0, 3},
        {0, std::nullopt},
        {7, std::nullopt},
        {-2, std::nullopt},
        {3.5, std::nullopt},
        {nullptr, std::nullopt},
        {"x", std::nullopt},
        {"3", std::nullopt},
        {Json::array({3}), std::nullopt},
    };
    for (const auto& f : faelle) {
        EXPECT_EQ(wuerfel_augenzahl(f.wert), f.augen) << f.wert.dump();
    }
}

// The square's corner is the centre minus half the size: 945 - 45 = 900 and 380 - 45 = 335. Pips
// lie on the centre lines or 25 pixels off them, hence 920 and 970 across, 355 and 405 down. The
// vectors are compared element by element, so the order counts too: row by row from the top, each
// from left to right.
TEST(Wuerfel, PipTableForTheSidebarDie) {
    const Rect q = wuerfel_quadrat(945, 380, 90);
    EXPECT_EQ(q.x, 900);
    EXPECT_EQ(q.y, 335);
    EXPECT_EQ(q.w, 90);
    using P = std::vector<Pixel>;
    EXPECT_EQ(augen(1, q), (P{{945, 380}}));
    EXPECT_EQ(augen(2, q), (P{{920, 355}, {970, 405}}));
    EXPECT_EQ(augen(3, q), (P{{920, 355}, {945, 380}, {970, 405}}));
    EXPECT_EQ(augen(4, q), (P{{920, 355}, {970, 355}, {920, 405}, {970, 405}}));
    EXPECT_EQ(augen(5, q), (P{{920, 355}, {970, 355}, {945, 380}, {920, 405}, {970, 405}}));
    EXPECT_EQ(augen(6, q),
              (P{{920, 355}, {970, 355}, {920, 380}, {970, 380}, {920, 405}, {970, 405}}));
    EXPECT_TRUE(augen(0, q).empty());
    EXPECT_TRUE(augen(7, q).empty());
}

// Draws the die onto a fresh sidebar-sized canvas and gives back which pip spots are black.
struct Bild {
    // Owned by this object and freed in its destructor, so a Bild must not be copied: both copies
    // would free the same surface. Pass it by reference.
    SDL_Surface* s = make_canvas(1100, 800);
    ~Bild() { SDL_FreeSurface(s); }
    bool schwarz(int x, int y) const { return read_pixel(s, x, y) == SCHWARZ; }
};

// All seven distinct pip centres of the sidebar die.
const Pixel ALLE_AUGEN[] = {{920, 355}, {945, 380}, {970, 355}, {920, 380},
                            {970, 380}, {920, 405}, {970, 405}};

// Looks at the centre pixel of each possible pip, so the result equals the face drawn, and 0 means
// an empty face.
int schwarze_augen(const Bild& b) {
    int n = 0;
    for (const auto& p : ALLE_AUGEN) {
        n += b.schwarz(p.x, p.y) ? 1 : 0;
    }
    return n;
}

TEST(Wuerfel, DrawsShadowFaceBorderAndPips) {
    AnimierterWuerfel w(945, 380);
    // A floating-point value on purpose: it has to be drawn as the face 3.
    w.wert = 3.0;
    Bild b;
    w.zeichne(b.s);
    EXPECT_TRUE(b.schwarz(920, 355));
    EXPECT_TRUE(b.schwarz(945, 380));
    EXPECT_TRUE(b.schwarz(970, 405));
    EXPECT_EQ(schwarze_augen(b), 3);
    EXPECT_EQ(read_pixel(b.s, 945, 365), WEISS);                // face between the pips
    // The face starts at y 335, so a border of width 3 covers rows 335 to 337; row 336 is its
    // middle and row 338 is already face.
    EXPECT_EQ(read_pixel(b.s, 945, 336), SCHWARZ);              // top border, width 3
    EXPECT_EQ(read_pixel(b.s, 945, 338), WEISS);                // just inside the border
    EXPECT_EQ(read_pixel(b.s, 945, 427), (RGB{200, 200, 200})); // shadow strip below
    EXPECT_NE(read_pixel(b.s, 945, 430), (RGB{200, 200, 200})); // shadow ends at 429
}

TEST(Wuerfel, ValuesOutsideOneToSixShowAnEmptyFace) {
    for (const Json& wert : {Json(0), Json(7), Json(nullptr), Json("x")}) {
        AnimierterWuerfel w(945, 380);
        w.wert = wert;
        Bild b;
        w.zeichne(b.s);
        EXPECT_EQ(schwarze_augen(b), 0) << wert.dump();
        // The centre carries a pip on faces 1, 3 and 5; here it must show the plain white of the
        // face.
        EXPECT_EQ(read_pixel(b.s, 945, 380), WEISS) << wert.dump();
    }
}

// Each draw during a roll uses up one count, so the first leaves 9 and the tenth leaves 0. The
// eleventh shows wert again and the count stays at 0 instead of going negative.
TEST(Wuerfel, TenRandomDrawsThenTheValue) {
    AnimierterWuerfel w(945, 380);
    w.wert = 0; // the resting face is empty, so every rolling face stands out
    w.starte_animation();
    for (int zug = 0; zug < 10; ++zug) {
        // A new canvas for each draw, so that pips of the previous face cannot be counted again.
        Bild b;
        w.zeichne(b.s);
        EXPECT_GT(schwarze_augen(b), 0) << "draw " << zug;
        EXPECT_EQ(w.anim_timer, 9 - zug);
    }
    Bild b;
    w.zeichne(b.s);
    EXPECT_EQ(schwarze_augen(b), 0);
    EXPECT_EQ(w.anim_timer, 0);
}

TEST(Wuerfel, RollingFacesCoverOneToSix) {
    AnimierterWuerfel w(945, 380);
    // The fixed seed makes the faces the same on each run, so the outcome does not vary by chance.
    w.zufall.seed(7);
    std::set<int> gesehen;
    for (int runde = 0; runde < 60; ++runde) {
        // Restarting in each round keeps the count above zero, so all 60 draws show a rolling face
        // and none shows the resting value 1.
        w.starte_animation();
        Bild b;
        w.zeichne(b.s);
        gesehen.insert(schwarze_augen(b)); // face n blackens n distinct pip spots
    }
    // Comparing the whole set also catches an empty face, which would add a 0.
    EXPECT_EQ(gesehen, (std::set<int>{1, 2, 3, 4, 5, 6}));
}

} // namespace
} // namespace zb
