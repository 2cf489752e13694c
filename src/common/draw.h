// SPDX-License-Identifier: MIT
// The drawing operations of the client, anti-aliased, onto an SDL surface.
//
// Geometry: a circle centred on pixel (cx, cy) has its true centre in the middle of that pixel;
// a ring of width w lies inside the radius; an outline of width w lies inside its rectangle.
// Surfaces are 32-bit XRGB8888 or ARGB8888 (the window surface and the test surfaces both are).
#pragma once

#include <SDL.h>

#include "shared/farben.h"

namespace zb {

struct Rect {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
};

// x <= px < x + w and y <= py < y + h: left and top edges inside, right and bottom outside.
constexpr bool inside(const Rect& r, int px, int py) {
    return r.x <= px && px < r.x + r.w && r.y <= py && py < r.y + r.h;
}

void fill_rect(SDL_Surface* dst, Rect r, RGB c);
void fill_circle(SDL_Surface* dst, int cx, int cy, int radius, RGB c);
void circle_ring(SDL_Surface* dst, int cx, int cy, int radius, int width, RGB c);
void fill_rounded_rect(SDL_Surface* dst, Rect r, int radius, RGB c);
void outline_rounded_rect(SDL_Surface* dst, Rect r, int width, int radius, RGB c);
// A line of the given width centred on the segment between the two pixel centres.
void thick_line(SDL_Surface* dst, int x1, int y1, int x2, int y2, int width, RGB c);
// Fills a w x h layer with a translucent colour and blends it over dst at (x, y), source over.
void blit_translucent(SDL_Surface* dst, Rect r, RGBA c);

// Reads back one pixel as RGB (for tests and checks).
RGB read_pixel(SDL_Surface* s, int x, int y);

// A surface in the window's pixel layout, for drawing off screen; free with SDL_FreeSurface.
SDL_Surface* make_canvas(int w, int h);

} // namespace zb
