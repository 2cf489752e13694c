// SPDX-License-Identifier: MIT
#include "common/text.h"

#include "shared/utf8.h"

#include "common/zwischenspeicher.h"

#include <algorithm>
#include <string>
#include <vector>

namespace zb {

namespace {

constexpr char32_t EMOJI_SELECTOR = 0xFE0F; // asks for the colour (emoji) form of the character

// Characters that take no room and have no glyph of their own: control characters, zero-width
// spaces and joiners, variation selectors (the U+FE0F after many emoji), tag characters.
bool is_invisible(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || (cp >= 0x200B && cp <= 0x200F) ||
           (cp >= 0x2060 && cp <= 0x2064) || (cp >= 0xFE00 && cp <= 0xFE0F) || cp == 0xFEFF ||
           (cp >= 0xE0000 && cp <= 0xE01EF);
}

constexpr int MAIN = -1;

// One stretch of text drawn with one font, and where it lands on the composed line.
struct Run {
    int font = MAIN; // MAIN or an index into Font::fallbacks
    std::string text;
    int x = 0;
    int y = 0;
    int w = 0; // size on the line (after scaling)
    int h = 0;
    bool scaled = false;
};

struct Layout {
    std::vector<Run> runs;
    int w = 0;
    int h = 0;
};

TTF_Font* run_font(const Font& f, const Run& r) {
    return r.font == MAIN ? f.ttf : f.fallbacks[r.font].ttf;
}

// Splits the text into runs by the font that covers each character and places them side by
// side: runs of scalable fonts share the main font's baseline, colour-bitmap runs are scaled
// to the main font's line height and stand on the line's top.
Layout lay_out(Font& f, std::string_view utf8) {
    Layout lay;
    if (!f.ttf) {
        return lay;
    }
    for (size_t i = 0; i < utf8.size();) {
        const char32_t cp = naechster_codepunkt(utf8, i);
        if (is_invisible(cp)) {
            continue;
        }
        int font = MAIN;
        if (!TTF_GlyphIsProvided32(f.ttf, cp)) {
            size_t next = i;
            const bool emoji = i < utf8.size() && naechster_codepunkt(utf8, next) == EMOJI_SELECTOR;
            font = fallback_font_for(f, cp, emoji);
            if (font < 0) {
                font = MAIN; // no installed font has it: the main font's box
            }
        }
        if (lay.runs.empty() || lay.runs.back().font != font) {
            lay.runs.emplace_back();
            lay.runs.back().font = font;
        }
        haenge_utf8_an(lay.runs.back().text, cp);
    }

    const int line_h = TTF_FontHeight(f.ttf);
    const int ascent = TTF_FontAscent(f.ttf);
    int top = 0;
    int bottom = 0;
    int x = 0;
    for (Run& r : lay.runs) {
        TTF_Font* ttf = run_font(f, r);
        int w = 0;
        int h = 0;
        if (TTF_SizeUTF8(ttf, r.text.c_str(), &w, &h) != 0 || w <= 0 || h <= 0) {
            r.w = r.h = 0;
            continue;
        }
        r.scaled = r.font != MAIN && f.fallbacks[r.font].scale_to_line;
        if (r.scaled) {
            r.h = line_h;
            r.w = std::max(1, (w * line_h + h / 2) / h);
            r.y = 0;
        } else {
            r.w = w;
            r.h = h;
            r.y = r.font == MAIN ? 0 : ascent - TTF_FontAscent(ttf);
        }
        r.x = x;
        x += r.w;
        top = std::min(top, r.y);
        bottom = std::max(bottom, r.y + r.h);
    }
    for (Run& r : lay.runs) {
        r.y -= top;
    }
    lay.w = x;
    lay.h = bottom - top;
    return lay;
}

// Area-averaging scale of an ARGB8888 surface to w x h: every target pixel is the
// coverage-weighted mean of the source pixels under it, taken with premultiplied colour so that
// transparent pixels do not darken the edges. Big colour-emoji strikes shrink to a text line
// without the jagged edges that nearest-pixel sampling gives. The source is straight alpha, or
// premultiplied when premul is set (SDL_ttf passes FreeType's colour glyphs on that way); the
// result is straight alpha, as SDL's blits expect.
SDL_Surface* scale_area(SDL_Surface* src, int w, int h, bool premul) {
    SDL_Surface* dst = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!dst) {
        return nullptr;
    }
    const double sx = static_cast<double>(src->w) / w;
    const double sy = static_cast<double>(src->h) / h;
    for (int ty = 0; ty < h; ++ty) {
        const double y0 = ty * sy;
        const double y1 = y0 + sy;
        auto* out = reinterpret_cast<Uint32*>(static_cast<Uint8*>(dst->pixels) + ty * dst->pitch);
        for (int tx = 0; tx < w; ++tx) {
            const double x0 = tx * sx;
            const double x1 = x0 + sx;
            double a = 0, r = 0, g = 0, b = 0, area = 0;
            for (int py = static_cast<int>(y0); py < y1 && py < src->h; ++py) {
                const double wy = std::min(y1, py + 1.0) - std::max(y0, double(py));
                const auto* row = reinterpret_cast<const Uint32*>(
                    static_cast<const Uint8*>(src->pixels) + py * src->pitch);
                for (int px = static_cast<int>(x0); px < x1 && px < src->w; ++px) {
                    const double wgt = wy * (std::min(x1, px + 1.0) - std::max(x0, double(px)));
                    const Uint32 p = row[px];
                    const double pa = (p >> 24) * wgt;
                    const double k = premul ? 255.0 * wgt : pa;
                    a += pa;
                    r += ((p >> 16) & 0xFF) * k;
                    g += ((p >> 8) & 0xFF) * k;
                    b += (p & 0xFF) * k;
                    area += wgt;
                }
            }
            Uint32 px = 0;
            if (a > 0 && area > 0) {
                const auto ch = [&](double v) {
                    return static_cast<Uint32>(std::min(255.0, v / a + 0.5));
                };
                const auto alpha = static_cast<Uint32>(std::min(255.0, a / area + 0.5));
                px = (alpha << 24) | (ch(r) << 16) | (ch(g) << 8) | ch(b);
            }
            out[tx] = px;
        }
    }
    return dst;
}

// A run of a colour-bitmap font rendered and scaled to its place on the line, from the font's
// cache when it was drawn before. The surface belongs to the cache.
SDL_Surface* scaled_run(FallbackFont& fb, const Run& r, SDL_Color c) {
    std::string key = r.text;
    key += {'\0', static_cast<char>(c.r), static_cast<char>(c.g), static_cast<char>(c.b)};
    auto it = fb.scaled_runs.find(key);
    if (it != fb.scaled_runs.end()) {
        return it->second;
    }
    SDL_Surface* big = TTF_RenderUTF8_Blended(fb.ttf, r.text.c_str(), c);
    if (!big) {
        return nullptr;
    }
    SDL_Surface* small = scale_area(big, r.w, r.h, fb.color);
    SDL_FreeSurface(big);
    if (!small) {
        return nullptr;
    }
    constexpr size_t MAX_CACHED = 64;
    if (fb.scaled_runs.size() >= MAX_CACHED) {
        for (auto& [text, surface] : fb.scaled_runs) {
            SDL_FreeSurface(surface);
        }
        fb.scaled_runs.clear();
    }
    fb.scaled_runs.emplace(std::move(key), small);
    return small;
}

} // namespace

SDL_Surface* render_text(Font& font, std::string_view utf8, RGB color) {
    Layout lay = lay_out(font, utf8);
    if (lay.w <= 0 || lay.h <= 0) {
        return nullptr;
    }
    const SDL_Color c{color.r, color.g, color.b, 255};
    if (lay.runs.size() == 1 && lay.runs[0].font == MAIN) {
        return TTF_RenderUTF8_Blended(font.ttf, lay.runs[0].text.c_str(), c);
    }
    SDL_Surface* line =
        SDL_CreateRGBSurfaceWithFormat(0, lay.w, lay.h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!line) {
        return nullptr;
    }
    SDL_FillRect(line, nullptr, 0);
    for (const Run& r : lay.runs) {
        if (r.w <= 0) {
            continue;
        }
        SDL_Surface* part = r.scaled ? scaled_run(font.fallbacks[r.font], r, c)
                                     : TTF_RenderUTF8_Blended(run_font(font, r), r.text.c_str(), c);
        if (!part) {
            continue;
        }
        // Runs sit side by side without overlapping, so their pixels are copied, alpha included.
        SDL_SetSurfaceBlendMode(part, SDL_BLENDMODE_NONE);
        SDL_Rect at{r.x, r.y, part->w, part->h};
        SDL_BlitSurface(part, nullptr, line, &at);
        if (!r.scaled) {
            SDL_FreeSurface(part); // scaled runs stay in their font's cache
        }
    }
    return line;
}

TextSize draw_text(SDL_Surface* dst, Font& font, std::string_view utf8, RGB color, int x, int y) {
    // The same text in the same font and colour renders to the same pixels, so a rendered text
    // is kept and blitted again in later frames.
    const bool use_cache = zwischenspeicher_an() && font.ttf != nullptr;
    std::string key;
    SDL_Surface* s = nullptr;
    if (use_cache) {
        key = {static_cast<char>(color.r), static_cast<char>(color.g), static_cast<char>(color.b)};
        key += utf8;
        s = gespeicherter_text(font.ttf, key);
        if (s == nullptr) {
            s = render_text(font, utf8, color);
            if (s != nullptr) {
                speichere_text(font.ttf, key, s);
            }
        }
    } else {
        s = render_text(font, utf8, color);
    }
    if (!s) {
        return {};
    }
    if (dst) {
        SDL_SetSurfaceBlendMode(s, SDL_BLENDMODE_BLEND);
        SDL_Rect at{x, y, s->w, s->h};
        SDL_BlitSurface(s, nullptr, dst, &at);
    }
    const TextSize size{s->w, s->h};
    if (!use_cache) {
        SDL_FreeSurface(s);
    }
    return size;
}

TextSize text_size(Font& font, std::string_view utf8) {
    const Layout lay = lay_out(font, utf8);
    if (lay.w <= 0 || lay.h <= 0) {
        return {};
    }
    return {lay.w, lay.h};
}

} // namespace zb
