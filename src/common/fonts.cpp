// SPDX-License-Identifier: MIT
#include "common/fonts.h"

#include <fontconfig/fontconfig.h>

#include <map>
#include <string>
#include <tuple>

#include "common/zwischenspeicher.h"

namespace zb {

namespace {

struct FontFile {
    std::string path;
    int index = 0;
    int weight = FC_WEIGHT_REGULAR;
};

// The font fontconfig picks for a pattern (after the usual substitutions); when family is given,
// only a match whose family list really contains it counts.
FontFile match(FcPattern* pat, const char* family) {
    FontFile out;
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res = FcResultNoMatch;
    FcPattern* m = FcFontMatch(nullptr, pat, &res);
    if (!m) {
        return out;
    }
    bool family_ok = family == nullptr;
    FcChar8* fam = nullptr;
    for (int i = 0; !family_ok && FcPatternGetString(m, FC_FAMILY, i, &fam) == FcResultMatch; ++i) {
        family_ok = FcStrCmpIgnoreCase(fam, reinterpret_cast<const FcChar8*>(family)) == 0;
    }
    FcChar8* file = nullptr;
    if (family_ok && FcPatternGetString(m, FC_FILE, 0, &file) == FcResultMatch) {
        out.path = reinterpret_cast<const char*>(file);
        FcPatternGetInteger(m, FC_INDEX, 0, &out.index);
        FcPatternGetInteger(m, FC_WEIGHT, 0, &out.weight);
    }
    FcPatternDestroy(m);
    return out;
}

FontFile ask_fontconfig(const char* family, bool bold, bool exact) {
    FcPattern* pat = FcPatternCreate();
    if (!pat) {
        return {};
    }
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcPatternAddInteger(pat, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pat, FC_SLANT, FC_SLANT_ROMAN);
    FontFile out = match(pat, exact ? family : nullptr);
    FcPatternDestroy(pat);
    return out;
}

// fontconfig's answers for (family, bold, exact), asked once each: the client opens nine fonts
// of two weights at start-up, and every match walks fontconfig's whole font list. Forgotten
// in fonts_quit, together with fontconfig's own data.
std::map<std::tuple<std::string, bool, bool>, FontFile>& answers() {
    static std::map<std::tuple<std::string, bool, bool>, FontFile> a;
    return a;
}

FontFile match_family(const char* family, bool bold, bool exact) {
    auto key = std::make_tuple(std::string(family), bold, exact);
    auto& a = answers();
    if (auto it = a.find(key); it != a.end()) {
        return it->second;
    }
    FontFile f = ask_fontconfig(family, bold, exact);
    a.emplace(std::move(key), f);
    return f;
}

// Opens one candidate; a bold font whose file has no bold face gets SDL_ttf's synthetic bold.
bool open_candidate(Font& f, const FontFile& file) {
    if (file.path.empty()) {
        return false;
    }
    f.ttf = TTF_OpenFontIndex(file.path.c_str(), f.size, file.index);
    if (!f.ttf) {
        return false;
    }
    if (f.bold && file.weight < FC_WEIGHT_DEMIBOLD) {
        TTF_SetFontStyle(f.ttf, TTF_STYLE_BOLD);
    }
    f.path = file.path;
    return true;
}

// Colour and bitmap-only fonts (colour emoji) come in fixed strikes that do not follow the point
// size; their glyphs are scaled to the main font's line height instead.
bool has_color(FcPattern* p) {
    FcBool color = FcFalse;
    FcPatternGetBool(p, FC_COLOR, 0, &color);
    return color;
}

bool needs_scaling(FcPattern* p) {
    FcBool scalable = FcTrue;
    FcPatternGetBool(p, FC_SCALABLE, 0, &scalable);
    return !scalable || has_color(p);
}

// Asks fontconfig for the fonts that have cp, best first (sans, the main font's weight), and
// opens the first one that SDL_ttf can use for it. Returns its index in f.fallbacks or -1.
int find_fallback(Font& f, char32_t cp, bool emoji) {
    FcPattern* pat = FcPatternCreate();
    FcCharSet* cs = FcCharSetCreate();
    if (!pat || !cs) {
        if (pat) {
            FcPatternDestroy(pat);
        }
        if (cs) {
            FcCharSetDestroy(cs);
        }
        return -1;
    }
    FcCharSetAddChar(cs, cp);
    FcPatternAddCharSet(pat, FC_CHARSET, cs);
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
    FcPatternAddInteger(pat, FC_WEIGHT, f.bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    if (emoji) {
        FcPatternAddBool(pat, FC_COLOR, FcTrue);
    }
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult res = FcResultNoMatch;
    FcFontSet* set = FcFontSort(nullptr, pat, FcFalse, nullptr, &res);
    int found = -1;
    for (int i = 0; set && found < 0 && i < set->nfont; ++i) {
        FcCharSet* have = nullptr;
        FcChar8* file = nullptr;
        if (FcPatternGetCharSet(set->fonts[i], FC_CHARSET, 0, &have) != FcResultMatch ||
            !FcCharSetHasChar(have, cp) ||
            FcPatternGetString(set->fonts[i], FC_FILE, 0, &file) != FcResultMatch) {
            continue;
        }
        FallbackFont fb;
        fb.path = reinterpret_cast<const char*>(file);
        FcPatternGetInteger(set->fonts[i], FC_INDEX, 0, &fb.index);
        for (size_t k = 0; k < f.fallbacks.size(); ++k) {
            if (f.fallbacks[k].path == fb.path && f.fallbacks[k].index == fb.index) {
                found = static_cast<int>(k);
            }
        }
        if (found >= 0) {
            break;
        }
        if (f.ttf && fb.path == f.path) {
            continue; // the main font itself: fontconfig's coverage and SDL_ttf's disagree
        }
        fb.scale_to_line = needs_scaling(set->fonts[i]);
        fb.color = has_color(set->fonts[i]);
        // A bitmap font picks its strike from the size (as an index, clamped to the strikes it
        // has); a scalable fallback is opened at the main font's point size.
        fb.ttf = TTF_OpenFontIndex(fb.path.c_str(), f.size, fb.index);
        if (!fb.ttf) {
            continue;
        }
        if (!TTF_GlyphIsProvided32(fb.ttf, cp)) {
            TTF_CloseFont(fb.ttf);
            continue;
        }
        f.fallbacks.push_back(fb);
        found = static_cast<int>(f.fallbacks.size()) - 1;
    }
    if (set) {
        FcFontSetDestroy(set);
    }
    FcCharSetDestroy(cs);
    FcPatternDestroy(pat);
    return found;
}

} // namespace

std::string find_font_file(const std::string& family, bool bold) {
    return match_family(family.c_str(), bold, true).path;
}

std::string default_sans_file(bool bold) {
    return match_family("sans-serif", bold, false).path;
}

Font open_font(int size, bool bold) {
    Font f;
    f.size = size;
    f.bold = bold;
    if (open_candidate(f, match_family("Segoe UI", bold, true))) {
        return f;
    }
    if (open_candidate(f, match_family("Open Sans", bold, true))) {
        return f;
    }
    open_candidate(f, match_family("sans-serif", bold, false));
    return f;
}

void close_font(Font& f) {
    for (FallbackFont& fb : f.fallbacks) {
        for (auto& [text, surface] : fb.scaled_runs) {
            SDL_FreeSurface(surface);
        }
        if (fb.ttf) {
            TTF_CloseFont(fb.ttf);
        }
    }
    f.fallbacks.clear();
    f.fallback_of.clear();
    if (f.ttf) {
        vergiss_texte(f.ttf); // a later font may be opened at the same address
        TTF_CloseFont(f.ttf);
    }
    f.ttf = nullptr;
    f.path.clear();
}

void fonts_quit() {
    answers().clear();
    leere_zwischenspeicher();
    FcFini();
}

int fallback_font_for(Font& f, char32_t cp, bool emoji) {
    const char32_t key = emoji ? cp + EMOJI_STYLE : cp;
    auto it = f.fallback_of.find(key);
    if (it != f.fallback_of.end()) {
        return it->second;
    }
    int idx = find_fallback(f, cp, emoji);
    f.fallback_of.emplace(key, idx);
    return idx;
}

} // namespace zb
