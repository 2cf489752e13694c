// SPDX-License-Identifier: MIT
// The one text routine of the client: every text goes through here.
//
// A text is split into runs by which font covers each character (the main font first, then a
// fallback found through fontconfig, colour emoji included); each run is rendered with its own
// font, blended, and the runs are placed side by side on one line.
#pragma once

#include <SDL.h>

#include <string_view>

#include "common/fonts.h"
#include "shared/farben.h"

namespace zb {

struct TextSize {
    int w = 0;
    int h = 0;
};

// Renders a UTF-8 text onto a new ARGB surface (caller frees it); nullptr for an empty text.
SDL_Surface* render_text(Font& font, std::string_view utf8, RGB color);

// Draws a text with its top-left corner at (x, y); returns the rendered size.
TextSize draw_text(SDL_Surface* dst, Font& font, std::string_view utf8, RGB color, int x, int y);

// The size that render_text would give.
TextSize text_size(Font& font, std::string_view utf8);

} // namespace zb
