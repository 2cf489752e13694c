// SPDX-License-Identifier: MIT
// A push button; stateless, hover worked out at each drawing.
#pragma once

#include <SDL.h>

#include <string>

#include "common/draw.h"
#include "common/fonts.h"
#include "shell/widgets/event.h"

namespace zb {

struct Button {
    Rect rect;
    std::string text;
    RGB base_color = {46, 204, 113};
    Font font; // "Segoe UI" 18, bold; opened by the constructor

    Button(int x, int y, int w, int h, std::string text, RGB color = {46, 204, 113});

    // Draws as if the pointer were at (mx, my).
    void zeichne_bei(SDL_Surface* surface, int mx, int my);
    // A press of any mouse button inside rect.
    bool wurde_geklickt(const Event& e) const;
};

// base_color with every channel raised by 25, capped at 255.
RGB hover_farbe(RGB farbe);

} // namespace zb
