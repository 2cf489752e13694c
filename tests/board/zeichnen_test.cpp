// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <SDL_ttf.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "board/brett_zeichnen.h"
#include "board/visuelle_figur.h"
#include "common/draw.h"
#include "common/text.h"
#include "shared/farben.h"

namespace zb {
namespace {

// Both ring colours are spelled out here as literals, so a changed colour in the drawing code
// makes these tests fail.
constexpr RGB FELD_RAND = {180, 190, 200};
constexpr RGB RING_AM_ZUG = {241, 196, 15};

// Owns an 800 x 800 surface until the end of its scope. The helpers take it by reference: a copy
// would free the same surface twice.
struct Leinwand {
    SDL_Surface* s = make_canvas(800, 800);
    ~Leinwand() { SDL_FreeSurface(s); }
    RGB at(int x, int y) const { return read_pixel(s, x, y); }
};

// Field circles: the fill at the centre, the grey ring 29 px right of it (ring spans 28..30).
void erwarte_feld(const Leinwand& l, Zelle z, RGB fuellung) {
    const Pixel p = grid_zu_pixel(z.spalte, z.zeile);
    EXPECT_EQ(l.at(p.x, p.y), fuellung) << z.spalte << "," << z.zeile;
    EXPECT_EQ(l.at(p.x + 29, p.y), FELD_RAND) << z.spalte << "," << z.zeile;
    // Read above the centre as well as to the right of it, so that a ring shifted or cut off along
    // one axis is noticed.
    EXPECT_EQ(l.at(p.x, p.y - 29), FELD_RAND) << z.spalte << "," << z.zeile;
}

TEST(ZeichneBrett, FieldsInTheirColoursOnTheWhiteSquare) {
    Leinwand l;
    // The ground differs from white, so the white pixels checked below must have been painted by
    // zeichne_brett and cannot be left over from the canvas.
    fill_rect(l.s, {0, 0, 800, 800}, HINTERGRUND);
    zeichne_brett(l.s);
    for (int i = 0; i < SPUR_LAENGE; ++i) {
        RGB fuellung = WEISS;
        // Every tenth field of the track carries a player's colour, in the order of
        // SPIELER_FARBEN: field 0 has colour 0, field 20 has colour 2. The fields between are
        // white.
        if (i % 10 == 0) {
            fuellung = SPIELER_FARBEN[i / 10];
        }
        erwarte_feld(l, LAUFWECKS_RASTER[i], fuellung);
    }
    for (int f = 0; f < ANZAHL_FARBEN; ++f) {
        for (int k = 0; k < FIGUREN_PRO_FARBE; ++k) {
            erwarte_feld(l, START_HAAEUSER[f][k], SPIELER_FARBEN[f]);
            erwarte_feld(l, ZIEL_HAAEUSER[f][k], SPIELER_FARBEN[f]);
        }
    }
    // The centre cell, the gaps between fields and the strips outside the grid stay white.
    const Pixel punkte[] = {{396, 396}, {396 + 29, 396}, {72, 72},  {795, 400},
                            {400, 795}, {799, 799},      {792, 36}, {36, 792}};
    // Eleven cells of 72 px end at 792, so a coordinate of 792 is the first one past the grid.
    // (72, 72) is a corner shared by four cells, and 396 + 29 is where a ring would lie if the
    // centre cell held a field.
    for (const Pixel& p : punkte) {
        EXPECT_EQ(l.at(p.x, p.y), WEISS) << p.x << "," << p.y;
    }
}

// Two pieces built from a well-formed record; GRUEN (position 1 of the turn order) is on turn.
Json grund_record() {
    // Home and current cell agree, so pieces built from this record already rest on their targets,
    // and a frame with the same record does not move them.
    return Json::parse(R"({"aktueller_spieler_idx": 1, "figuren": [
        {"spieler": "GRUEN", "figur_id": 0, "haus_pos": [9, 0], "raster_pos": [9, 0]},
        {"spieler": "ROT", "figur_id": 1, "haus_pos": [9, 9], "raster_pos": [9, 9]}]})");
}

// Ring colour of a drawn piece, read 23 px right of its drawing centre (both rings cover it).
RGB ring_farbe(const Leinwand& l, const VisuelleFigur& f) {
    // The cast drops the fraction just as the piece's own drawing does, so a gliding piece is
    // sampled relative to the centre it was really drawn at.
    return l.at(static_cast<int>(f.curr_x) + 23, static_cast<int>(f.curr_y));
}

TEST(FigurenFrame, RingedAndUnringedPieces) {
    Leinwand l;
    zeichne_brett(l.s);
    auto figuren = baue_figuren(grund_record());
    figuren_frame(figuren, grund_record(), aktueller_farbe(grund_record()), l.s);
    const Pixel gruen = grid_zu_pixel(9, 0);
    const Pixel rot = grid_zu_pixel(9, 9);
    // Each distance from the centre picks one layer: 10 is the fill, 19 the fill just inside the
    // wide ring, 23 the ring. 27 lies beyond the piece's radius of 24 but before the field's grey
    // ring at 28, so it shows the field.
    EXPECT_EQ(l.at(gruen.x + 10, gruen.y), SPIELER_FARBEN[1]);
    EXPECT_EQ(l.at(gruen.x + 23, gruen.y), RING_AM_ZUG);
    EXPECT_EQ(l.at(gruen.x + 19, gruen.y), SPIELER_FARBEN[1]); // the ring of 3 begins at 21
    EXPECT_EQ(l.at(rot.x + 10, rot.y), SPIELER_FARBEN[2]);
    EXPECT_EQ(l.at(rot.x + 23, rot.y), SCHWARZ);
    EXPECT_EQ(l.at(rot.x - 4, rot.y - 4), WEISS); // highlight dot
    // The 6-px margin of the field stays visible around a resting piece.
    EXPECT_EQ(l.at(rot.x + 27, rot.y), SPIELER_FARBEN[2]);
}

// A faulty entry costs only what depends on it. Without a usable raster_pos the piece keeps its
// target; without a spieler it still gets its new target but no ring. The ring follows the spieler
// in the frame's record, not the one the piece was built with: in "short list" ROT is on turn, yet
// its piece has no entry and stays unringed.
TEST(FigurenFrame, RecordsOutsideTheProtocol) {
    const Pixel gruen_haus = grid_zu_pixel(9, 0);
    const Pixel rot_haus = grid_zu_pixel(9, 9);
    const Pixel gruen_neu = grid_zu_pixel(6, 0);
    struct Fall {
        const char* name;
        const char* record;
        // Both arrays go by the piece's position in the list: 0 is GRUEN, 1 is ROT.
        Pixel ziel[2];
        bool geringt[2];
    };
    const Fall faelle[] = {
        {"well formed",
         R"({"aktueller_spieler_idx": 1, "figuren": [{"spieler": "GRUEN", "raster_pos": [6, 0]},
             {"spieler": "ROT", "raster_pos": [9, 9]}]})",
         {gruen_neu, rot_haus},
         {true, false}},
        {"short list",
         R"({"aktueller_spieler_idx": 2, "figuren": [{"spieler": "GRUEN", "raster_pos": [6, 0]}]})",
         {gruen_neu, rot_haus},
         {false, false}},
        {"no raster_pos",
         R"({"aktueller_spieler_idx": 1, "figuren": [{"spieler": "GRUEN"}, {"spieler": "ROT"}]})",
         {gruen_haus, rot_haus},
         {true, false}},
        {"unusable raster_pos",
         R"({"aktueller_spieler_idx": 1, "figuren": [{"spieler": "GRUEN", "raster_pos": [6]},
             {"spieler": "ROT", "raster_pos": "9,9"}]})",
         {gruen_haus, rot_haus},
         {true, false}},
        {"no or unknown spieler",
         R"({"aktueller_spieler_idx": 1, "figuren": [{"raster_pos": [6, 0]},
             {"spieler": "LILA", "raster_pos": [9, 9]}]})",
         {gruen_neu, rot_haus},
         {false, false}},
        {"turn index 4",
         R"({"aktueller_spieler_idx": 4, "figuren": [{"spieler": "GRUEN", "raster_pos": [6, 0]},
             {"spieler": "ROT", "raster_pos": [9, 9]}]})",
         {gruen_neu, rot_haus},
         {false, false}},
        {"turn index missing",
         R"({"figuren": [{"spieler": "GRUEN", "raster_pos": [6, 0]},
             {"spieler": "ROT", "raster_pos": [9, 9]}]})",
         {gruen_neu, rot_haus},
         {false, false}},
        {"entries not objects",
         R"({"aktueller_spieler_idx": 1, "figuren": [5, null]})",
         {gruen_haus, rot_haus},
         {false, false}},
        {"figuren not a list",
         R"({"aktueller_spieler_idx": 1, "figuren": {"0": 1}})",
         {gruen_haus, rot_haus},
         {false, false}},
        {"record not an object", R"([1, 2])", {gruen_haus, rot_haus}, {false, false}},
    };
    for (const auto& f : faelle) {
        SCOPED_TRACE(f.name);
        // Built anew for each case, because figuren_frame changes the targets, and the cases that
        // expect an unmoved piece need its home cell as the starting target.
        auto figuren = baue_figuren(grund_record());
        const Json record = Json::parse(f.record);
        Leinwand l;
        figuren_frame(figuren, record, aktueller_farbe(record), l.s);
        for (int i = 0; i < 2; ++i) {
            // Targets are compared, not current positions, since one frame covers only a quarter
            // of the way: GRUEN going from x 684 to 468 stands at 630 after it.
            EXPECT_EQ(figuren[i].target_x, f.ziel[i].x) << "piece " << i;
            EXPECT_EQ(figuren[i].target_y, f.ziel[i].y) << "piece " << i;
            EXPECT_EQ(ring_farbe(l, figuren[i]), f.geringt[i] ? RING_AM_ZUG : SCHWARZ)
                << "piece " << i;
        }
    }
}

// Shares one pair of fonts among the overlay tests, as opening them is needed only once. SDL_ttf
// must be running before open_font, and both fonts must be closed before TTF_Quit.
class Ergebnis : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(TTF_Init(), 0);
        titel = open_font(32, true);
        rang = open_font(20, true);
        ASSERT_NE(titel.ttf, nullptr);
        ASSERT_NE(rang.ttf, nullptr);
    }
    static void TearDownTestSuite() {
        close_font(titel);
        close_font(rang);
        TTF_Quit();
    }

    // The board with the overlay for a record.
    static void zeichne(Leinwand& l, const char* record) {
        // The board comes first because the overlay dims what is already on the surface.
        zeichne_brett(l.s);
        zeichne_ergebnis(l.s, Json::parse(record), titel, rang);
    }

    // Pixels of exactly this colour in the placing line that starts at y.
    static int zaehle(const Leinwand& l, int y, RGB c) {
        // The band is 60 px high, the distance between two lines, so neighbouring lines are not
        // counted twice, and x 160 to 639 stays clear of the box's outline. Smoothed glyph edges
        // are blends and do not match, so the count covers just the solid parts of the text.
        int n = 0;
        for (int yy = y; yy < y + 60; ++yy) {
            for (int x = 160; x < 640; ++x) {
                n += l.at(x, yy) == c;
            }
        }
        return n;
    }

    static Font titel;
    static Font rang;
};
Font Ergebnis::titel;
Font Ergebnis::rang;

TEST_F(Ergebnis, DimmedBoardBoxAndCentredTitle) {
    Leinwand l;
    zeichne(l, R"({"spiel_beendet": true})");
    EXPECT_EQ(l.at(795, 795), (RGB{75, 75, 75})); // white strip, dimmed
    EXPECT_EQ(l.at(400, 149), (RGB{75, 75, 75})); // just above the box
    EXPECT_EQ(l.at(400, 151), ACCENT_BLUE);       // outline, 4 px inside the box
    // The box is 500 px wide, x 150 to 649, so 151 and 648 each lie one pixel inside its left and
    // right edge.
    EXPECT_EQ(l.at(151, 400), ACCENT_BLUE);
    EXPECT_EQ(l.at(648, 400), ACCENT_BLUE);
    EXPECT_EQ(l.at(400, 155), CARD_BG);
    EXPECT_EQ(l.at(400, 600), CARD_BG);
    EXPECT_NE(l.at(151, 151), ACCENT_BLUE); // rounded corner: the box's corner pixel is cut

    const TextSize t = text_size(titel, "🏆 SPIELERGEBNIS 🏆");
    // Guards the checks below: with a failed or tiny measurement the limits derived from t.w would
    // say little.
    ASSERT_GT(t.w, 100);
    int links = 800;
    int rechts = -1;
    for (int y = 180; y < 180 + t.h; ++y) {
        for (int x = 155; x < 645; ++x) {
            // The scanned columns lie inside the outline, so whatever differs from the box colour
            // belongs to the title, smoothed edges included.
            if (l.at(x, y) != CARD_BG) {
                links = std::min(links, x);
                rechts = std::max(rechts, x);
            }
        }
    }
    // The title's ink must stay within its measured width, centred on 400: a width of 301 allows x
    // 250 to 550. The 4 px of tolerance below are for the blank margins of the outer glyphs, which
    // need not be equal.
    EXPECT_GE(links, 400 - t.w / 2);
    EXPECT_LT(rechts, 400 - t.w / 2 + t.w);
    EXPECT_NEAR((links + rechts) / 2.0, 400.0, 4.0);
    // Nothing of the title above y 180.
    for (int x = 155; x < 645; ++x) {
        ASSERT_EQ(l.at(x, 179), CARD_BG) << x;
    }
}

TEST_F(Ergebnis, LinesInTheOrderReceived) {
    Leinwand l;
    zeichne(l, R"({"spiel_beendet": true, "platzierungen": [
        {"farbe": "GRUEN", "name": "Bea", "platz": 2},
        {"farbe": "GELB", "name": "Anna", "platz": 1},
        {"farbe": "ROT", "name": "Carl", "platz": 3},
        {"farbe": "BLAU", "name": "Dora", "platz": 4}]})");
    // The colour index expected in each line follows the list, not the place: GRUEN (1) comes
    // first although its place is 2.
    const int farbe_der_zeile[] = {1, 0, 2, 3};
    for (int zeile = 0; zeile < 4; ++zeile) {
        for (int f = 0; f < ANZAHL_FARBEN; ++f) {
            const int n = zaehle(l, 260 + 60 * zeile, SPIELER_FARBEN[f]);
            if (f == farbe_der_zeile[zeile]) {
                EXPECT_GT(n, 20) << "line " << zeile;
            } else {
                // This holds for the medals too: none of their pixels may have exactly another
                // player's colour.
                EXPECT_EQ(n, 0) << "line " << zeile << " colour " << f;
            }
        }
    }
    // Each line is exactly its text drawn at x 200 and its own y on the white box.
    const char* texte[] = {"🥈 2. Platz: Bea", "🥇 1. Platz: Anna", "🥉 3. Platz: Carl",
                           "   4. Platz: Dora"};
    for (int zeile = 0; zeile < 4; ++zeile) {
        const int y = 260 + 60 * zeile;
        Leinwand soll;
        // The same ground as in the box is needed here, since smoothed glyph edges blend with what
        // lies under them.
        fill_rect(soll.s, {0, 0, 800, 800}, CARD_BG);
        draw_text(soll.s, rang, texte[zeile], SPIELER_FARBEN[farbe_der_zeile[zeile]], 200, y);
        int abweichend = 0;
        for (int yy = y; yy < y + 60; ++yy) {
            for (int x = 155; x < 645; ++x) {
                // Differences are summed so that a wrong line gives one message, not one for each
                // pixel.
                abweichend += l.at(x, yy) != soll.at(x, yy);
            }
        }
        EXPECT_EQ(abweichend, 0) << "line " << zeile;
    }
    // Each line's text starts at x 200; place 4 starts three blanks further right.
    auto erste_spalte = [&](int y) {
        // Goes column by column from left of x 200, so text that starts too early is found as
        // well. A line without ink gives -1, which fails the lower limits below.
        for (int x = 160; x < 640; ++x) {
            for (int yy = y; yy < y + 40; ++yy) {
                if (l.at(x, yy) != CARD_BG) {
                    return x;
                }
            }
        }
        return -1;
    };
    EXPECT_GE(erste_spalte(260), 200);
    EXPECT_LT(erste_spalte(260), 215); // the medal glyph has a little room on its left
    EXPECT_GE(erste_spalte(440), 200 + text_size(rang, "   ").w);
}

// Seven unusable entries stand before the two good ones. If they took up lines, Bea would be at y
// 260 + 7 * 60 = 680, below the box; she is expected at 260 and Anna at 320.
TEST_F(Ergebnis, UnusablePlacingsAreSkippedWithoutALine) {
    Leinwand l;
    zeichne(l, R"({"spiel_beendet": true, "platzierungen": [
        {"farbe": "GELB", "name": "Null", "platz": 0},
        {"farbe": "GELB", "name": "Fuenf", "platz": 5},
        {"farbe": "GELB", "name": "Text", "platz": "1"},
        {"farbe": "GELB", "name": "Halb", "platz": 1.5},
        {"farbe": "GELB", "platz": 1},
        {"farbe": "GELB", "name": 42, "platz": 1},
        "kein Objekt",
        {"farbe": "GRUEN", "name": "Bea", "platz": 2},
        {"name": "Anna", "platz": 1}]})");
    EXPECT_GT(zaehle(l, 260, SPIELER_FARBEN[1]), 20);
    EXPECT_GT(zaehle(l, 320, TEXT_DARK), 20); // no "farbe": the ordinary text colour
    for (int y = 380; y < 640; ++y) {
        for (int x = 160; x < 640; ++x) {
            ASSERT_EQ(l.at(x, y), CARD_BG) << x << "," << y;
        }
    }
    // The unusable entries that name a colour all use GELB, so a pixel of it in the two lines
    // would betray one of them.
    for (int f = 0; f < ANZAHL_FARBEN; ++f) {
        if (f != 1) {
            EXPECT_EQ(zaehle(l, 260, SPIELER_FARBEN[f]) + zaehle(l, 320, SPIELER_FARBEN[f]), 0);
        }
    }
}

TEST_F(Ergebnis, ListOfPlacingsNotAListOrRecordNotAnObject) {
    for (const char* record :
         {R"({"spiel_beendet": true, "platzierungen": "x"})", R"(null)", R"([{"platz": 1}])"}) {
        Leinwand l;
        zeichne(l, record);
        EXPECT_EQ(l.at(400, 600), CARD_BG) << record; // box drawn, no lines
        // This point lies in the band of the first placing, y 260 to 319, to the right of the
        // text's start at x 200.
        EXPECT_EQ(l.at(250, 280), CARD_BG) << record;
    }
}

TEST_F(Ergebnis, MedalIsDrawnInColour) {
    Leinwand l;
    // A dark line: any strongly coloured pixel in it belongs to the medal glyph.
    zeichne(l, R"({"spiel_beendet": true, "platzierungen": [{"name": "Anna", "platz": 1}]})");
    // The medal's height sets the area searched: twice as wide as high, starting where the line's
    // text starts.
    const int h = text_size(rang, "🥇").h;
    int bunt = 0;
    for (int y = 260; y < 260 + h; ++y) {
        for (int x = 200; x < 200 + 2 * h; ++x) {
            const RGB c = l.at(x, y);
            const int hoch = std::max({c.r, c.g, c.b});
            const int tief = std::min({c.r, c.g, c.b});
            // The spread between the strongest and weakest channel measures colourfulness: (240,
            // 180, 40) gives 200 and counts, while a grey such as (90, 90, 90) gives 0.
            bunt += hoch - tief > 80;
        }
    }
    EXPECT_GT(bunt, 20);
}

} // namespace
} // namespace zb
