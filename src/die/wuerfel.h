// SPDX-License-Identifier: MIT
// The animated die of the sidebar.
#pragma once

#include <SDL.h>

#include <optional>
#include <random>
#include <vector>

#include "common/draw.h"
#include "net/record.h"
#include "shared/brett.h"

namespace zb {

// Half-width of the die's hit square, a fixed number independent of the die's size.
inline constexpr int WUERFEL_TREFFER_HALB = 45;

struct AnimierterWuerfel {
    int ziel_x = 0;
    int ziel_y = 0;
    int groesse = 90;
    double curr_x = 0;
    double curr_y = 0;
    Json wert = 1; // as the server sent it
    int anim_timer = 0;
    std::mt19937 zufall{std::random_device{}()}; // the rolling faces

    AnimierterWuerfel(int ziel_x, int ziel_y, int groesse = 90);

    void starte_animation();
    // The left-press hit test: a 91 x 91 square centred on the target, all bounds included.
    bool getroffen(int x, int y) const;
    // Draws shadow, face, border and pips; counts a running animation down.
    void zeichne(SDL_Surface* surface);
};

// The face a value shows: 1 to 6 (also 3.0 and the like), nothing for any other value.
std::optional<int> wuerfel_augenzahl(const Json& wert);

// The square a die of this size occupies when centred on (cx, cy).
Rect wuerfel_quadrat(double cx, double cy, int groesse);

// The table `augen`: the pip centres of a face within the square; empty for a face not in 1-6.
std::vector<Pixel> augen(int augenzahl, const Rect& quadrat);

} // namespace zb
