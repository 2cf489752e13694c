// SPDX-License-Identifier: MIT
// Pixel checks on drawn surfaces.
#pragma once

#include <SDL.h>

#include "common/draw.h"

namespace zb::test {

// True when some pixel of the area has exactly this colour.
inline bool hat_farbe(SDL_Surface* s, Rect r, RGB c) {
    for (int y = r.y; y < r.y + r.h; ++y) {
        for (int x = r.x; x < r.x + r.w; ++x) {
            if (read_pixel(s, x, y) == c) {
                return true;
            }
        }
    }
    return false;
}

} // namespace zb::test
