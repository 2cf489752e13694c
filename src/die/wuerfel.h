// The animated die of the sidebar.
#pragma once

#include <SDL.h>

#include <random>

#include "net/record.h"

namespace zb {

struct AnimierterWuerfel {
    int ziel_x = 0;
    int ziel_y = 0;
    int groesse = 90;
    double curr_x = 0;
    double curr_y = 0;
    Json wert = 1; // as the server sent it
    int anim_timer = 0;
    std::mt19937 rng{std::random_device{}()}; // the rolling faces

    AnimierterWuerfel(int ziel_x, int ziel_y, int groesse = 90);

    void starte_animation();
    // The left-press hit test: a 91 x 91 square centred on the target, all bounds included.
    bool getroffen(int x, int y) const;
    // Draws shadow, face, border and pips; counts a running animation down.
    void zeichne(SDL_Surface* surface);
};

} // namespace zb
