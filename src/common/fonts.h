// Fonts: the family "Segoe UI" looked up through fontconfig, with a sans fallback.
#pragma once

#include <SDL_ttf.h>

#include <string>
#include <vector>

namespace zb {

// A font used for a character that the main font lacks (emoji, mostly).
struct FallbackFont {
    std::string path;
    TTF_Font* ttf = nullptr;
    bool scale_to_line = false; // bitmap (colour emoji) fonts: glyphs are scaled to the line height
};

struct Font {
    TTF_Font* ttf = nullptr;
    std::string path;
    int size = 0;
    bool bold = false;
    std::vector<FallbackFont> fallbacks; // opened on first need, kept for the run
};

// Opens "Segoe UI" at size (bold or regular); falls back to the platform's sans font.
// Needs TTF_Init. Returns a Font with ttf == nullptr only when no font at all can be opened.
Font open_font(int size, bool bold);
void close_font(Font& f);

// Path of the font file that fontconfig picks for a family and weight.
std::string find_font_file(const std::string& family, bool bold);

} // namespace zb
