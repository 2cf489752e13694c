// SPDX-License-Identifier: MIT
// Frame cost of the game screen, drawn off screen onto a 1100 x 800 surface exactly as the frame
// loop composes it, with and without the result overlay, against the floor: clearing the whole
// surface and copying one full-size surface onto it.
//
// Usage: zb_bench_frame [FRAMES] [ROUNDS]; prints median microseconds per frame.
#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench_util.h"
#include "board/brett_zeichnen.h"
#include "board/visuelle_figur.h"
#include "common/draw.h"
#include "common/fonts.h"
#include "die/wuerfel.h"
#include "panels/sidebar.h"
#include "shell/widgets/input_box.h"

namespace {

using namespace zb;
using bench::Uhr;

constexpr int BREITE = 1100;
constexpr int HOEHE = 800;

// Column first, then row: the order that both "haus_pos" and "raster_pos" carry in the record.
Json zelle(int spalte, int zeile) {
    return Json::array({spalte, zeile});
}

// A game in full swing: every piece somewhere, eleven chat lines (eight shown), die at 4.
Json spielstand(bool beendet) {
    Json figuren = Json::array();
    const std::vector<std::vector<int>> haus = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int f = 0; f < ANZAHL_FARBEN; ++f) {
        for (int k = 0; k < FIGUREN_PRO_FARBE; ++k) {
            const Zelle h = START_HAAEUSER[f][k];
            // Pieces 0 and 1 of each colour stand on the track, 2 and 3 stay on their home cells.
            // The start offset of ten per colour spreads them out: colour 2, piece 1 lands on 2 *
            // 10 + 1 * 7 + 3 = 30 before the wrap at SPUR_LAENGE.
            const Zelle r = k < 2 ? LAUFWECKS_RASTER[(f * 10 + k * 7 + 3) % SPUR_LAENGE] : h;
            figuren.push_back({{"spieler", std::string(REIHENFOLGE[f])},
                               {"figur_id", f * 4 + k},
                               {"haus_pos", zelle(h.spalte, h.zeile)},
                               {"raster_pos", zelle(r.spalte, r.zeile)}});
        }
    }
    Json chat = Json::array();
    for (int i = 0; i < 11; ++i) {
        // The senders rotate through Spieler 1 to 4, and the trailing number makes every line a
        // different text: i = 5 is from Spieler 2 and ends in 5.
        chat.push_back("Spieler " + std::to_string(i % 4 + 1) +
                       ": das war knapp, gleich bist du dran " + std::to_string(i));
    }
    Json r = {{"spiel_gestartet", true}, {"figuren", figuren},       {"aktueller_spieler_idx", 1},
              {"wuerfel_wert", 4},       {"chat_nachrichten", chat}, {"spiel_beendet", beendet}};
    // Only a finished game carries placements; zeichne_frame draws the result overlay from the
    // same record once "spiel_beendet" is true.
    if (beendet) {
        r["platzierungen"] = Json::array({{{"farbe", "GRUEN"}, {"name", "Anna"}, {"platz", 1}},
                                          {{"farbe", "ROT"}, {"name", "Bot ROT"}, {"platz", 2}},
                                          {{"farbe", "GELB"}, {"name", "Spieler 1"}, {"platz", 3}},
                                          {{"farbe", "BLAU"}, {"name", "Bot BLAU"}, {"platz", 4}}});
    }
    return r;
}

// All that zeichne_frame needs for one screen. record and figuren start empty and must be filled
// before the first frame, since the frame indexes pieces 0, 4, 8 and 12. The fonts open on
// construction, so TTF_Init has to come first, and the struct doesn't close them: main does.
struct Szene {
    Json record;
    std::vector<VisuelleFigur> figuren;
    AnimierterWuerfel wuerfel{945, 380};
    InputBox chat_box{815, 730, 260, 35};
    std::optional<std::string> meine_farbe = std::string("GELB");
    Font font_titel = open_font(32, true);
    Font font_sub = open_font(15, false);
    Font font_status = open_font(16, true);
    Font font_rang = open_font(20, true);
};

// One game-screen frame as the frame loop draws it: clear, board, pieces, overlay, sidebar.
void zeichne_frame(Szene& s, SDL_Surface* ziel) {
    // Four pieces are mid-glide in every frame; the die rolls in every frame.
    for (int i = 0; i < 4; ++i) {
        // Setting the position anew before each draw, 150 left of and 90 below the target, undoes
        // any progress of the last frame. Without it the glides could finish and later frames
        // would measure resting pieces.
        VisuelleFigur& f = s.figuren[static_cast<std::size_t>(i * 4)];
        f.curr_x = f.target_x - 150.0;
        f.curr_y = f.target_y + 90.0;
    }
    // Rewound every frame so that the roll can't run out during a long measurement.
    s.wuerfel.anim_timer = 10;

    fill_rect(ziel, {0, 0, ziel->w, ziel->h}, HINTERGRUND);
    zeichne_brett(ziel);
    const int am_zug = aktueller_farbe(s.record);
    figuren_frame(s.figuren, s.record, am_zug, ziel);
    if (truthy_member(s.record, "spiel_beendet")) {
        zeichne_ergebnis(ziel, s.record, s.font_titel, s.font_rang);
    }
    zeichne_sidebar(ziel, s.record, s.meine_farbe, am_zug, s.wuerfel, s.chat_box, s.font_status,
                    s.font_sub);
}

// Takes the median of each round, then the median of those: with the defaults, 5 rounds of 300
// frames become 5 medians and then one number. A few slow frames don't move a round's value, and
// one disturbed round doesn't move the result.
template <typename F> double median_mikros(int frames, int runden, F&& einmal) {
    std::vector<double> runden_werte;
    for (int r = 0; r < runden; ++r) {
        std::vector<double> werte;
        werte.reserve(static_cast<std::size_t>(frames));
        for (int i = 0; i < frames; ++i) {
            const auto t0 = Uhr::now();
            einmal();
            werte.push_back(bench::mikros_seit(t0));
        }
        runden_werte.push_back(bench::median(werte));
    }
    return bench::median(runden_werte);
}

} // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::atoi(argv[1]) : 300;
    const int runden = argc > 2 ? std::atoi(argv[2]) : 5;
    if (TTF_Init() != 0) {
        std::fprintf(stderr, "TTF_Init: %s\n", TTF_GetError());
        return 1;
    }
    {
        SDL_Surface* ziel = make_canvas(BREITE, HOEHE);
        SDL_Surface* quelle = make_canvas(BREITE, HOEHE);
        fill_rect(quelle, {0, 0, BREITE, HOEHE}, SIDEBAR_BG);
        // Without blending the blit is a plain copy of pixels, which is what the floor is meant to
        // cost.
        SDL_SetSurfaceBlendMode(quelle, SDL_BLENDMODE_NONE);

        const double boden = median_mikros(frames, runden, [&] {
            fill_rect(ziel, {0, 0, BREITE, HOEHE}, HINTERGRUND);
            SDL_BlitSurface(quelle, nullptr, ziel, nullptr);
        });

        Szene spiel;
        spiel.record = spielstand(false);
        spiel.figuren = baue_figuren(spiel.record);
        spiel.chat_box.text = "Gleich bin ich dran, pass auf!";
        spiel.chat_box.active = true;
        // Setting active by hand doesn't touch the colour, so the focused look is set along with
        // it.
        spiel.chat_box.color = spiel.chat_box.color_active;
        const double spiel_us = median_mikros(frames, runden, [&] { zeichne_frame(spiel, ziel); });

        Szene ende;
        ende.record = spielstand(true);
        ende.figuren = baue_figuren(ende.record);
        ende.chat_box.text = spiel.chat_box.text;
        const double ende_us = median_mikros(frames, runden, [&] { zeichne_frame(ende, ziel); });

        bench::zahl("frame_floor_us", boden);
        bench::zahl("frame_game_us", spiel_us);
        bench::zahl("frame_overlay_us", ende_us);
        // Dividing by the floor measured in the same run makes results easier to compare between
        // machines: 900 us over a floor of 300 us gives 3.
        bench::zahl("frame_game_ratio", spiel_us / boden);
        bench::zahl("frame_overlay_ratio", ende_us / boden);

        for (Szene* s : {&spiel, &ende}) {
            // Five fonts per scene, the chat box's own among them; they must be closed while
            // SDL_ttf is still running, hence before TTF_Quit.
            for (Font* f : {&s->font_titel, &s->font_sub, &s->font_status, &s->font_rang,
                            &s->chat_box.font}) {
                close_font(*f);
            }
        }
        SDL_FreeSurface(ziel);
        SDL_FreeSurface(quelle);
    }
    TTF_Quit();
    fonts_quit();
    return 0;
}
