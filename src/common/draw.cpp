// SPDX-License-Identifier: MIT
// Shapes are drawn by cairo straight into the SDL surface's pixels, so edges are anti-aliased
// and the geometry is exact: pixel (x, y) covers the square [x, x+1) x [y, y+1).
#include "common/draw.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zb {

namespace {

constexpr double PI = 3.14159265358979323846;

bool cairo_compatible(const SDL_Surface* s) {
    return s != nullptr && s->pixels != nullptr &&
           (s->format->format == SDL_PIXELFORMAT_RGB888 ||
            s->format->format == SDL_PIXELFORMAT_ARGB8888);
}

// A cairo context over the surface's own pixels; valid until end() is called.
struct CairoTarget {
    SDL_Surface* surface = nullptr;
    SDL_Surface* proxy = nullptr; // a 32-bit copy when the target has another pixel layout
    cairo_surface_t* cs = nullptr;
    cairo_t* cr = nullptr;
    bool locked = false;
};

CairoTarget begin(SDL_Surface* s) {
    CairoTarget t;
    if (s == nullptr) {
        return t;
    }
    if (!cairo_compatible(s)) {
        // Draw on a copy in a layout cairo knows, and copy it back in end().
        t.proxy = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGB888, 0);
        if (t.proxy == nullptr) {
            return t;
        }
        t.surface = s;
        s = t.proxy;
    }
    if (SDL_MUSTLOCK(s)) {
        if (SDL_LockSurface(s) != 0) {
            return t;
        }
        t.locked = true;
    }
    cairo_format_t fmt =
        s->format->format == SDL_PIXELFORMAT_ARGB8888 ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24;
    if (t.proxy == nullptr) {
        t.surface = s;
    }
    t.cs = cairo_image_surface_create_for_data(static_cast<unsigned char*>(s->pixels), fmt, s->w,
                                               s->h, s->pitch);
    t.cr = cairo_create(t.cs);
    cairo_set_antialias(t.cr, CAIRO_ANTIALIAS_GRAY);
    return t;
}

void end(CairoTarget& t) {
    if (t.cr != nullptr) {
        cairo_destroy(t.cr);
        cairo_surface_flush(t.cs);
        cairo_surface_destroy(t.cs);
    }
    if (t.locked) {
        SDL_UnlockSurface(t.proxy != nullptr ? t.proxy : t.surface);
    }
    if (t.proxy != nullptr) {
        SDL_BlitSurface(t.proxy, nullptr, t.surface, nullptr);
        SDL_FreeSurface(t.proxy);
    }
    t = {};
}

// How blit_translucent changes each of a pixel's four bytes: byte k becomes
// (byte * mul[k] + add[k]) / 255. A byte that is no colour channel (alpha or padding) keeps its
// value: (d * 255 + 127) / 255 is d.
struct BytePlan {
    std::uint16_t mul[4] = {255, 255, 255, 255};
    std::uint16_t add[4] = {127, 127, 127, 127};

    void set(unsigned shift, unsigned m, unsigned plus) {
        // The byte in memory that holds bits [shift, shift + 8) of the pixel value.
        const unsigned k = SDL_BYTEORDER == SDL_LIL_ENDIAN ? shift / 8 : 3 - shift / 8;
        mul[k] = static_cast<std::uint16_t>(m);
        add[k] = static_cast<std::uint16_t>(plus);
    }
};

// Applies the plan to n bytes (whole pixels). Every intermediate value is at most
// 255 * 255 + 127 = 65152, so it fits 16 bits, and for those values (x + 1 + (x >> 8)) >> 8
// equals x / 255 exactly: the vector path gives the very bytes of the plain loop.
void blend_bytes(std::uint8_t* p, int n, const BytePlan& plan) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i mul =
        _mm_setr_epi16(static_cast<short>(plan.mul[0]), static_cast<short>(plan.mul[1]),
                       static_cast<short>(plan.mul[2]), static_cast<short>(plan.mul[3]),
                       static_cast<short>(plan.mul[0]), static_cast<short>(plan.mul[1]),
                       static_cast<short>(plan.mul[2]), static_cast<short>(plan.mul[3]));
    const __m128i add =
        _mm_setr_epi16(static_cast<short>(plan.add[0]), static_cast<short>(plan.add[1]),
                       static_cast<short>(plan.add[2]), static_cast<short>(plan.add[3]),
                       static_cast<short>(plan.add[0]), static_cast<short>(plan.add[1]),
                       static_cast<short>(plan.add[2]), static_cast<short>(plan.add[3]));
    const __m128i one = _mm_set1_epi16(1);
    const __m128i zero = _mm_setzero_si128();
    auto div_255 = [&](__m128i x) {
        return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(x, one), _mm_srli_epi16(x, 8)), 8);
    };
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        const __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(v, zero), mul), add);
        const __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(v, zero), mul), add);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(p + i),
                         _mm_packus_epi16(div_255(lo), div_255(hi)));
    }
#endif
    for (; i < n; ++i) {
        const unsigned x = p[i] * unsigned{plan.mul[i & 3]} + plan.add[i & 3];
        p[i] = static_cast<std::uint8_t>(x / 255);
    }
}

void set_colour(cairo_t* cr, RGB c) {
    cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0);
}

void rounded_path(cairo_t* cr, double x, double y, double w, double h, double r) {
    r = std::clamp(r, 0.0, std::min(w, h) / 2.0);
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, PI / 2, PI);
    cairo_arc(cr, x + r, y + r, r, PI, 3 * PI / 2);
    cairo_close_path(cr);
}

// The frame of every shape: a cairo context over dst with c as its source, the shape's path
// and stroke or fill, and the pixels handed back. Nothing is drawn when no context can be made
// (no surface, or its copy or lock failed); a layout cairo does not know is drawn on a copy.
template <class Shape> void draw_with_cairo(SDL_Surface* dst, RGB c, Shape shape) {
    CairoTarget t = begin(dst);
    if (t.cr == nullptr) {
        return;
    }
    set_colour(t.cr, c);
    shape(t.cr);
    end(t);
}

} // namespace

void fill_rect(SDL_Surface* dst, Rect r, RGB c) {
    if (dst == nullptr || r.w <= 0 || r.h <= 0) {
        return;
    }
    SDL_Rect sr{r.x, r.y, r.w, r.h};
    SDL_FillRect(dst, &sr, SDL_MapRGB(dst->format, c.r, c.g, c.b));
}

void fill_circle(SDL_Surface* dst, int cx, int cy, int radius, RGB c) {
    if (radius <= 0) {
        return;
    }
    draw_with_cairo(dst, c, [&](cairo_t* cr) {
        cairo_arc(cr, cx + 0.5, cy + 0.5, radius, 0, 2 * PI);
        cairo_fill(cr);
    });
}

void circle_ring(SDL_Surface* dst, int cx, int cy, int radius, int width, RGB c) {
    if (radius <= 0 || width <= 0) {
        return;
    }
    width = std::min(width, radius);
    draw_with_cairo(dst, c, [&](cairo_t* cr) {
        // The ring lies inside the radius: its stroke is centred half a width inside.
        cairo_set_line_width(cr, width);
        cairo_arc(cr, cx + 0.5, cy + 0.5, radius - width / 2.0, 0, 2 * PI);
        cairo_stroke(cr);
    });
}

void fill_rounded_rect(SDL_Surface* dst, Rect r, int radius, RGB c) {
    if (r.w <= 0 || r.h <= 0) {
        return;
    }
    if (radius <= 0) {
        fill_rect(dst, r, c);
        return;
    }
    draw_with_cairo(dst, c, [&](cairo_t* cr) {
        rounded_path(cr, r.x, r.y, r.w, r.h, radius);
        cairo_fill(cr);
    });
}

void outline_rounded_rect(SDL_Surface* dst, Rect r, int width, int radius, RGB c) {
    if (r.w <= 0 || r.h <= 0 || width <= 0) {
        return;
    }
    draw_with_cairo(dst, c, [&](cairo_t* cr) {
        // The outline lies inside the rectangle: the path runs half a width inside its edges.
        double half = width / 2.0;
        cairo_set_line_width(cr, width);
        cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
        rounded_path(cr, r.x + half, r.y + half, r.w - width, r.h - width,
                     std::max(0.0, radius - half));
        cairo_stroke(cr);
    });
}

void thick_line(SDL_Surface* dst, int x1, int y1, int x2, int y2, int width, RGB c) {
    if (width <= 0) {
        return;
    }
    draw_with_cairo(dst, c, [&](cairo_t* cr) {
        cairo_set_line_width(cr, width);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
        cairo_move_to(cr, x1 + 0.5, y1 + 0.5);
        cairo_line_to(cr, x2 + 0.5, y2 + 0.5);
        cairo_stroke(cr);
    });
}

void blit_translucent(SDL_Surface* dst, Rect r, RGBA c) {
    if (dst == nullptr || r.w <= 0 || r.h <= 0 || dst->format->BytesPerPixel != 4) {
        return;
    }
    // Source over with a constant colour: each channel becomes
    // (src * a + dst * (255 - a)) / 255, rounded. Black at alpha 180 leaves 75/255.
    SDL_Rect clip{r.x, r.y, r.w, r.h};
    SDL_Rect full{0, 0, dst->w, dst->h};
    SDL_Rect area;
    if (!SDL_IntersectRect(&clip, &full, &area)) {
        return;
    }
    const unsigned a = c.a;
    const unsigned keep = 255 - a;
    auto mix = [&](unsigned d, unsigned s) { return (s * a + d * keep + 127) / 255; };
    if (SDL_MUSTLOCK(dst) && SDL_LockSurface(dst) != 0) {
        return;
    }
    const SDL_PixelFormat* f = dst->format;
    // Channels of whole bytes (every 32-bit format SDL draws into): the layer covers up to the
    // whole board, 640 000 pixels, so it is blended byte by byte, many bytes at once.
    const bool whole_bytes = f->Rmask >> f->Rshift == 0xFF && f->Gmask >> f->Gshift == 0xFF &&
                             f->Bmask >> f->Bshift == 0xFF && f->Rshift % 8 == 0 &&
                             f->Gshift % 8 == 0 && f->Bshift % 8 == 0;
    if (whole_bytes) {
        BytePlan plan;
        plan.set(f->Rshift, keep, c.r * a + 127);
        plan.set(f->Gshift, keep, c.g * a + 127);
        plan.set(f->Bshift, keep, c.b * a + 127);
        for (int y = area.y; y < area.y + area.h; ++y) {
            auto* row = static_cast<std::uint8_t*>(dst->pixels) + y * dst->pitch + area.x * 4;
            blend_bytes(row, area.w * 4, plan);
        }
    } else {
        const std::uint32_t rest_mask = ~(f->Rmask | f->Gmask | f->Bmask);
        for (int y = area.y; y < area.y + area.h; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(dst->pixels) +
                                                         y * dst->pitch);
            for (int x = area.x; x < area.x + area.w; ++x) {
                std::uint32_t px = row[x];
                unsigned dr = (px & f->Rmask) >> f->Rshift;
                unsigned dg = (px & f->Gmask) >> f->Gshift;
                unsigned db = (px & f->Bmask) >> f->Bshift;
                row[x] = (px & rest_mask) | (mix(dr, c.r) << f->Rshift) |
                         (mix(dg, c.g) << f->Gshift) | (mix(db, c.b) << f->Bshift);
            }
        }
    }
    if (SDL_MUSTLOCK(dst)) {
        SDL_UnlockSurface(dst);
    }
}

RGB read_pixel(SDL_Surface* s, int x, int y) {
    if (s == nullptr || x < 0 || y < 0 || x >= s->w || y >= s->h || s->format->BytesPerPixel != 4) {
        return {};
    }
    const auto* row = static_cast<const std::uint8_t*>(s->pixels) + y * s->pitch;
    std::uint32_t px = reinterpret_cast<const std::uint32_t*>(row)[x];
    RGB c;
    SDL_GetRGB(px, s->format, &c.r, &c.g, &c.b);
    return c;
}

SDL_Surface* make_canvas(int w, int h) {
    return SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGB888);
}

} // namespace zb
