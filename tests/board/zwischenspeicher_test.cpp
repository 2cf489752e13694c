// SPDX-License-Identifier: MIT
// A frame drawn through the kept pictures (board, rendered texts) is pixel for pixel the frame
// drawn without them, on both pixel layouts the client draws on, cold and warm.
#include <gtest/gtest.h>

#include <SDL_ttf.h>

#include <cstring>
#include <string>
#include <vector>

#include "board/brett_zeichnen.h"
#include "board/visuelle_figur.h"
#include "common/draw.h"
#include "common/text.h"
#include "common/zwischenspeicher.h"

namespace zb {
namespace {

Json spielende() {
    Json figuren = Json::array();
    for (int f = 0; f < ANZAHL_FARBEN; ++f) {
        for (int k = 0; k < FIGUREN_PRO_FARBE; ++k) {
            const Zelle h = START_HAAEUSER[f][k];
            const Zelle r = LAUFWECKS_RASTER[(f * 10 + k * 3) % SPUR_LAENGE];
            figuren.push_back({{"spieler", std::string(REIHENFOLGE[f])},
                               {"figur_id", f * 4 + k},
                               {"haus_pos", {h.spalte, h.zeile}},
                               {"raster_pos", {r.spalte, r.zeile}}});
        }
    }
    return {{"figuren", figuren},
            {"aktueller_spieler_idx", 2},
            {"spiel_beendet", true},
            {"platzierungen", Json::array({{{"farbe", "ROT"}, {"name", "Anna"}, {"platz", 1}},
                                           {{"farbe", "GELB"}, {"name", "Bär"}, {"platz", 2}},
                                           {{"farbe", "BLAU"}, {"name", "Bot"}, {"platz", 4}}})}};
}

struct Fonts {
    Font titel = open_font(32, true);
    Font rang = open_font(20, true);
    Font sub = open_font(15, false);
    ~Fonts() {
        close_font(titel);
        close_font(rang);
        close_font(sub);
    }
};

// Board, gliding pieces, overlay with placings, chat-like lines: everything that is kept.
void zeichne(SDL_Surface* s, Fonts& fonts) {
    const Json record = spielende();
    std::vector<VisuelleFigur> figuren = baue_figuren(record);
    fill_rect(s, {0, 0, s->w, s->h}, HINTERGRUND);
    zeichne_brett(s);
    figuren_frame(figuren, record, aktueller_farbe(record), s); // first glide step of each
    zeichne_ergebnis(s, record, fonts.titel, fonts.rang);
    draw_text(s, fonts.sub, "Chat: Hallo 🎲 zusammen", TEXT_DARK, 815, 505);
    draw_text(s, fonts.sub, "Chat: Hallo 🎲 zusammen", ACCENT_BLUE, 815, 529);
}

bool gleich(SDL_Surface* a, SDL_Surface* b) {
    for (int y = 0; y < a->h; ++y) {
        if (std::memcmp(static_cast<Uint8*>(a->pixels) + y * a->pitch,
                        static_cast<Uint8*>(b->pixels) + y * b->pitch, a->w * 4) != 0) {
            return false;
        }
    }
    return true;
}

TEST(Zwischenspeicher, FrameThroughCachesEqualsFrameWithout) {
    ASSERT_EQ(TTF_Init(), 0);
    {
        Fonts fonts;
        for (Uint32 format : {SDL_PIXELFORMAT_RGB888, SDL_PIXELFORMAT_ARGB8888}) {
            SDL_Surface* ohne = SDL_CreateRGBSurfaceWithFormat(0, 1100, 800, 32, format);
            SDL_Surface* mit = SDL_CreateRGBSurfaceWithFormat(0, 1100, 800, 32, format);
            zwischenspeicher_benutzen(false);
            zeichne(ohne, fonts);
            zwischenspeicher_benutzen(true);
            zeichne(mit, fonts); // cold: fills the caches
            EXPECT_TRUE(gleich(ohne, mit)) << "cold, format " << SDL_GetPixelFormatName(format);
            SDL_FillRect(mit, nullptr, 0);
            zeichne(mit, fonts); // warm: every board and text comes from the caches
            EXPECT_TRUE(gleich(ohne, mit)) << "warm, format " << SDL_GetPixelFormatName(format);
            SDL_FreeSurface(ohne);
            SDL_FreeSurface(mit);
        }
    }
    leere_zwischenspeicher();
    TTF_Quit();
}

// A piece that stands still is copied from its memo only while everything under it is as it
// was: a changed ground (even one pixel at the margin), another place or the ring of the colour
// on turn is drawn anew; two pieces on one place keep a memo each. Each step is compared with the
// same step drawn without any memo.
TEST(Zwischenspeicher, StandingPieceIsCopiedOnlyOverTheSameGround) {
    struct Schritt {
        const char* name;
        RGB grund;
        bool punkt; // one pixel at the box's corner, two pixels off the circle
        int x;
        bool am_zug;
        int anzahl = 1; // pieces of one colour on one place, each drawn over the one before
    };
    const Schritt schritte[] = {
        {"first", HINTERGRUND, false, 100, false},
        {"same again", HINTERGRUND, false, 100, false},
        {"other ground", WEISS, false, 100, false},
        {"first ground again", HINTERGRUND, false, 100, false},
        {"one pixel at the margin", HINTERGRUND, true, 100, false},
        {"on turn", HINTERGRUND, false, 100, true},
        {"one pixel further", HINTERGRUND, false, 101, true},
        {"two on one place", HINTERGRUND, false, 101, true, 2},
        {"two on one place again", HINTERGRUND, false, 101, true, 2},
        {"one of them left", HINTERGRUND, false, 101, true},
    };
    for (Uint32 format : {SDL_PIXELFORMAT_RGB888, SDL_PIXELFORMAT_ARGB8888}) {
        SDL_Surface* ohne = SDL_CreateRGBSurfaceWithFormat(0, 200, 200, 32, format);
        SDL_Surface* mit = SDL_CreateRGBSurfaceWithFormat(0, 200, 200, 32, format);
        for (const Schritt& s : schritte) {
            SCOPED_TRACE(std::string(s.name) + ", " + SDL_GetPixelFormatName(format));
            VisuelleFigur figur("BLAU", 0, {0, 0});
            figur.curr_x = s.x;
            figur.curr_y = 90;
            for (auto [ziel, an] : {std::pair{ohne, false}, std::pair{mit, true}}) {
                zwischenspeicher_benutzen(an);
                fill_rect(ziel, {0, 0, 200, 200}, s.grund);
                if (s.punkt) {
                    fill_rect(ziel, {s.x - RADIUS_FIGUR - 2, 90 - RADIUS_FIGUR - 2, 1, 1}, SCHWARZ);
                }
                for (int k = 0; k < s.anzahl; ++k) {
                    figur.zeichne(ziel, s.am_zug);
                }
            }
            zwischenspeicher_benutzen(true);
            EXPECT_TRUE(gleich(ohne, mit));
        }
        SDL_FreeSurface(ohne);
        SDL_FreeSurface(mit);
    }
    leere_zwischenspeicher();
}

// A font closed and another opened (possibly at the same address) never sees the old texts.
TEST(Zwischenspeicher, ClosedFontForgetsItsTexts) {
    ASSERT_EQ(TTF_Init(), 0);
    SDL_Surface* a = make_canvas(300, 60);
    SDL_Surface* b = make_canvas(300, 60);
    for (auto [groesse, ziel] : {std::pair{15, a}, std::pair{28, b}}) {
        Font f = open_font(groesse, false);
        fill_rect(ziel, {0, 0, 300, 60}, WEISS);
        draw_text(ziel, f, "Am Zug: ROT", TEXT_DARK, 0, 0);
        close_font(f);
    }
    EXPECT_FALSE(gleich(a, b));
    SDL_FreeSurface(a);
    SDL_FreeSurface(b);
    leere_zwischenspeicher();
    TTF_Quit();
}

} // namespace
} // namespace zb
