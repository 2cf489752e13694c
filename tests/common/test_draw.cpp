// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>

#include "common/draw.h"

namespace zb {
namespace {

// Checks the drawing routines by painting on a surface and reading single pixels back just inside
// and just outside each expected edge. Most tests build their own Canvas, a 200 by 200 surface
// that starts white and is freed when the test ends, so no test sees another's pixels. The two
// tests about pixel layouts create their surfaces directly from SDL, because there the byte order
// is the point. Expected values are worked out from geometry or from the blend formula, not from
// stored images.
struct Canvas {
    SDL_Surface* s = make_canvas(200, 200);
    Canvas() { fill_rect(s, {0, 0, 200, 200}, WEISS); }
    ~Canvas() { SDL_FreeSurface(s); }
    RGB at(int x, int y) const { return read_pixel(s, x, y); }
};

constexpr RGB ROT = {230, 60, 60};

TEST(Draw, InsideTakesLeftAndTopEdgesOnly) {
    Rect r{440, 420, 220, 45};
    // The rectangle covers x 440 to 659 and y 420 to 464. 440 + 220 = 660 and 420 + 45 = 465 are
    // the first coordinates outside.
    struct Case {
        int x, y;
        bool in;
    } cases[] = {{440, 420, true},  {659, 464, true},  {660, 430, false},
                 {500, 465, false}, {439, 430, false}, {500, 419, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(inside(r, c.x, c.y), c.in) << c.x << "," << c.y;
    }
}

TEST(Draw, FilledCircleCoversItsRadiusAroundThePixelCentre) {
    Canvas c;
    // The circle is centred on the middle of pixel 100, at 100.5. Pixel 71 therefore starts 28.5
    // away and ends 29.5 away, still within 30, while the near side of pixel 68 is already 31.5
    // away.
    fill_circle(c.s, 100, 100, 30, ROT);
    EXPECT_EQ(c.at(100, 100), ROT);
    EXPECT_EQ(c.at(71, 100), ROT); // 28.5 from the centre
    EXPECT_EQ(c.at(128, 100), ROT);
    EXPECT_EQ(c.at(68, 100), WEISS); // 31.5 away
    EXPECT_EQ(c.at(132, 100), WEISS);
    // Anti-aliased: a pixel on the rim is a blend.
    RGB rim = c.at(100 + 21, 100 + 21);
    // The middle of pixel (121, 121) is 21 * sqrt(2) = 29.7 from the centre and its corners lie at
    // about 29.0 and 30.4, so the radius of 30 cuts through it.
    EXPECT_NE(rim, ROT);
    EXPECT_NE(rim, WEISS);
}

TEST(Draw, RingLiesInsideItsRadius) {
    Canvas c;
    circle_ring(c.s, 100, 100, 30, 2, SCHWARZ);
    EXPECT_EQ(c.at(71, 100), SCHWARZ); // spans 28.5 to 29.5 from the centre
    EXPECT_EQ(c.at(129, 100), SCHWARZ);
    // This pixel spans 25.5 to 26.5 from the centre, short of the ring's inner edge at 30 - 2 =
    // 28.
    EXPECT_EQ(c.at(74, 100), WEISS);
    EXPECT_EQ(c.at(68, 100), WEISS);
    EXPECT_EQ(c.at(100, 100), WEISS);
}

TEST(Draw, RoundedRectangleFillsExactlyItsPixelsAwayFromCorners) {
    Canvas c;
    // Columns 20 to 119 and rows 30 to 79 are filled. The edge samples sit at row 50 and column
    // 60, clear of the 8 pixel corners.
    fill_rounded_rect(c.s, {20, 30, 100, 50}, 8, ROT);
    EXPECT_EQ(c.at(20, 50), ROT);
    EXPECT_EQ(c.at(119, 50), ROT);
    EXPECT_EQ(c.at(120, 50), WEISS);
    EXPECT_EQ(c.at(60, 30), ROT);
    EXPECT_EQ(c.at(60, 79), ROT);
    EXPECT_EQ(c.at(60, 80), WEISS);
    EXPECT_EQ(c.at(20, 30), WEISS); // the corner is cut
}

TEST(Draw, OutlineLiesInsideTheRectangle) {
    Canvas c;
    // The 3 is the border width, and it grows inward: columns 20 to 22 and 117 to 119 are black,
    // and nothing is drawn outside the rectangle.
    outline_rounded_rect(c.s, {20, 30, 100, 50}, 3, 10, SCHWARZ);
    for (int x : {20, 21, 22, 117, 118, 119}) {
        EXPECT_EQ(c.at(x, 55), SCHWARZ) << x;
    }
    EXPECT_EQ(c.at(19, 55), WEISS);
    EXPECT_EQ(c.at(23, 55), WEISS);
    EXPECT_EQ(c.at(120, 55), WEISS);
    EXPECT_EQ(c.at(60, 79), SCHWARZ);
    EXPECT_EQ(c.at(60, 80), WEISS);
}

TEST(Draw, ThickLineIsCentredOnThePixelColumn) {
    Canvas c;
    // A width of 3 puts one column on each side of column 100.
    thick_line(c.s, 100, 0, 100, 199, 3, SCHWARZ);
    EXPECT_EQ(c.at(99, 50), SCHWARZ);
    EXPECT_EQ(c.at(100, 50), SCHWARZ);
    EXPECT_EQ(c.at(101, 50), SCHWARZ);
    EXPECT_EQ(c.at(98, 50), WEISS);
    EXPECT_EQ(c.at(102, 50), WEISS);
}

TEST(Draw, TranslucentBlackAt180ScalesWhiteTo75) {
    Canvas c;
    fill_rect(c.s, {0, 0, 50, 50}, ROT);
    // White becomes 255 * 75 / 255 = 75. Over the red square, 230 * 75 / 255 = 67.6 has to give
    // 68, which plain truncation would miss.
    blit_translucent(c.s, {0, 0, 100, 100}, {0, 0, 0, 180});
    EXPECT_EQ(c.at(60, 60), (RGB{75, 75, 75}));
    EXPECT_EQ(c.at(10, 10), (RGB{68, 18, 18})); // rounded to the nearest level
    EXPECT_EQ(c.at(150, 150), WEISS);
}

// Every pixel of every 32-bit layout against the rounded formula, with any value in every byte:
// inside the clipped rectangle each channel is blended, the alpha or padding byte is kept, and
// nothing outside changes. Odd widths leave pixels for the loop after the wide steps.
TEST(Draw, TranslucentLayerMatchesTheRoundedFormulaInEveryLayout) {
    const Uint32 formate[] = {SDL_PIXELFORMAT_RGB888, SDL_PIXELFORMAT_ARGB8888,
                              SDL_PIXELFORMAT_ABGR8888, SDL_PIXELFORMAT_RGBA8888,
                              SDL_PIXELFORMAT_BGR888};
    // The cases are a rectangle inside the surface, one overhanging all four sides, the exact
    // surface, one that touches only the last pixel (36, 8), and alpha 0, which must leave every
    // pixel as it was.
    const std::pair<Rect, RGBA> faelle[] = {
        {{3, 2, 29, 5}, {0, 0, 0, 180}},       {{-4, -1, 50, 30}, {250, 17, 99, 1}},
        {{0, 0, 37, 9}, {255, 255, 255, 254}}, {{36, 8, 5, 5}, {12, 200, 77, 128}},
        {{1, 1, 35, 3}, {90, 0, 255, 0}},
    };
    for (Uint32 format : formate) {
        for (const auto& [rect, farbe] : faelle) {
            SCOPED_TRACE(std::string(SDL_GetPixelFormatName(format)) + " alpha " +
                         std::to_string(farbe.a));
            SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 37, 9, 32, format);
            ASSERT_NE(s, nullptr);
            // A fixed start value gives the same pixels on every run, so a failure can be
            // repeated.
            std::uint32_t wert = 12345;
            // Rows are stepped in bytes by the pitch, which may exceed the width times four. The
            // returned reference serves both for filling and for checking.
            auto pixel = [&](int x, int y) -> std::uint32_t& {
                return reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(s->pixels) +
                                                        y * s->pitch)[x];
            };
            for (int y = 0; y < s->h; ++y) {
                for (int x = 0; x < s->w; ++x) {
                    wert = wert * 1103515245u + 12345u;
                    pixel(x, y) = wert;
                }
            }
            // The blend overwrites its input, so the old pixels have to be saved first.
            SDL_Surface* vorher = SDL_DuplicateSurface(s);
            ASSERT_NE(vorher, nullptr);
            blit_translucent(s, rect, farbe);
            const SDL_PixelFormat* f = s->format;
            // Adding 127 before dividing by 255 rounds to the nearest level. For q = 0, d = 230
            // and alpha 180 this is (230 * 75 + 127) / 255 = 68.
            auto kanal = [&](std::uint32_t px, Uint32 maske, Uint8 shift, unsigned q) {
                const unsigned d = (px & maske) >> shift;
                return ((q * farbe.a + d * (255u - farbe.a) + 127) / 255) << shift;
            };
            for (int y = 0; y < s->h; ++y) {
                for (int x = 0; x < s->w; ++x) {
                    const std::uint32_t alt = reinterpret_cast<std::uint32_t*>(
                        static_cast<std::uint8_t*>(vorher->pixels) + y * vorher->pitch)[x];
                    // The rectangle is not clipped here: the loops visit only pixels of the
                    // surface, so the overhang never comes up.
                    const bool drin =
                        x >= rect.x && x < rect.x + rect.w && y >= rect.y && y < rect.y + rect.h;
                    const std::uint32_t rest = alt & ~(f->Rmask | f->Gmask | f->Bmask);
                    const std::uint32_t soll = drin ? rest |
                                                          kanal(alt, f->Rmask, f->Rshift, farbe.r) |
                                                          kanal(alt, f->Gmask, f->Gshift, farbe.g) |
                                                          kanal(alt, f->Bmask, f->Bshift, farbe.b)
                                                    : alt;
                    ASSERT_EQ(pixel(x, y), soll) << "at " << x << ", " << y;
                }
            }
            SDL_FreeSurface(vorher);
            SDL_FreeSurface(s);
        }
    }
}

TEST(Draw, OtherPixelLayoutsAreDrawnThroughACopy) {
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, 60, 60, 32, SDL_PIXELFORMAT_ABGR8888);
    ASSERT_NE(s, nullptr);
    fill_rect(s, {0, 0, 60, 60}, WEISS);
    fill_circle(s, 30, 30, 10, ROT);
    // Reading through read_pixel gives colours by channel, so the same constants hold although red
    // and blue are swapped in this layout.
    EXPECT_EQ(read_pixel(s, 30, 30), ROT);
    EXPECT_EQ(read_pixel(s, 5, 5), WEISS);
    SDL_FreeSurface(s);
}

} // namespace
} // namespace zb
