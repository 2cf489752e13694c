// SPDX-License-Identifier: MIT
// Fonts: the family "Segoe UI" looked up through fontconfig, with a sans fallback.
#pragma once

#include <SDL_ttf.h>

#include <string>
#include <unordered_map>
#include <vector>

namespace zb {

// A font used for a character that the main font lacks (emoji, mostly).
struct FallbackFont {
    std::string path;
    int index = 0; // face index inside the font file
    TTF_Font* ttf = nullptr;
    bool scale_to_line = false; // bitmap (colour emoji) fonts: glyphs are scaled to the line height
    bool color = false;         // colour glyphs: SDL_ttf hands them over with premultiplied alpha
    // Runs of a scale_to_line font, already rendered and scaled to the line, by run text and
    // colour: the big colour strikes are costly to render and shrink, and the same medal or
    // trophy is drawn every frame. Freed by close_font; cleared when it grows past a few dozen.
    std::unordered_map<std::string, SDL_Surface*> scaled_runs;
};

struct Font {
    TTF_Font* ttf = nullptr;
    std::string path;
    int size = 0;
    bool bold = false;
    std::vector<FallbackFont> fallbacks; // opened on first need, kept for the run
    // Code point (with EMOJI_STYLE added for emoji presentation) -> index into fallbacks, or -1
    // when no installed font has it. Filled on first need, so fontconfig is asked once per
    // character the main font lacks.
    std::unordered_map<char32_t, int> fallback_of;
};

// Opens "Segoe UI" at size (bold or regular); falls back to "Open Sans" and then to the
// platform's sans font. Needs TTF_Init. Returns a Font with ttf == nullptr only when no font at
// all can be opened.
Font open_font(int size, bool bold);
void close_font(Font& f);

// Releases fontconfig's own data once every Font is closed (at shutdown, next to TTF_Quit);
// without it, leak checkers report fontconfig's start-up allocations at exit.
void fonts_quit();

// Path of the font file that fontconfig picks for a family and weight; empty when fontconfig
// has no font of that family (it would otherwise substitute another family).
std::string find_font_file(const std::string& family, bool bold);

// Path of the platform's default sans font ("sans-serif" in fontconfig); empty when none.
std::string default_sans_file(bool bold);

// Index into f.fallbacks of a font that has the code point, opening it on first need; -1 when
// no installed font has it. Only asked for characters that the main font lacks. With emoji set
// (the character is followed by the emoji variation selector U+FE0F) colour fonts come first.
int fallback_font_for(Font& f, char32_t cp, bool emoji = false);

// Marks a fallback_of key as an emoji-presentation lookup (above every code point).
inline constexpr char32_t EMOJI_STYLE = 0x1000000;

} // namespace zb
