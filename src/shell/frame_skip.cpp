// SPDX-License-Identifier: MIT
// Deciding whether a frame draws.
#include "shell/frame_skip.h"

namespace zb {

namespace {

bool unter_zeiger(const Button& b, Pixel maus) {
    return inside(b.rect, maus.x, maus.y);
}

} // namespace

Bildstand bildstand(const App& app, SDL_Surface* fenster, Pixel maus) {
    Bildstand s;
    s.fenster = fenster;
    s.zustand = app.zustand;
    // Only the buttons the screen draws light up.
    if (app.zustand == Zustand::MENU && unter_zeiger(app.btn_connect, maus)) {
        s.hover |= 1u;
    }
    // The same mein_idx test as in zeichne_lobby: hovering where no start button is drawn must not
    // cause a redraw.
    if (app.zustand == Zustand::LOBBY && app.net.mein_idx == 0 &&
        unter_zeiger(app.btn_start, maus)) {
        s.hover |= 2u;
    }
    // Taken before drawing: a frame drawn at timer 1 is stored with 1, so the next one, at 0,
    // still differs and draws the die at rest.
    s.wuerfel_timer = app.zustand == Zustand::GAME ? app.wuerfel.anim_timer : 0;
    return s;
}

bool muss_zeichnen(const App& app, const Bildstand& jetzt, const std::vector<Event>& events,
                   Poll abfrage) {
    if (!app.gezeichnet || *app.gezeichnet != jetzt) {
        return true;
    }
    // Text typed into a box is not part of Bildstand, so the event itself has to force the draw.
    for (const Event& e : events) {
        if (e.kind != EventKind::Other) {
            return true;
        }
    }
    if (abfrage == Poll::NEU || jetzt.wuerfel_timer > 0) {
        return true;
    }
    if (app.zustand == Zustand::GAME) {
        for (const VisuelleFigur& f : app.vis_figuren) {
            // Exact comparison relies on the glide finally putting a piece onto its target; one
            // left merely close would redraw every frame.
            if (f.curr_x != f.target_x || f.curr_y != f.target_y) {
                return true;
            }
        }
    }
    return false;
}

} // namespace zb
