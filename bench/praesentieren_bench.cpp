// SPDX-License-Identifier: MIT
// Cost of presenting one drawn 1100 x 800 frame, on the video driver SDL picks (scripts/bench
// runs it on Xvfb): the window surface path (the driver's own framebuffer, what X11 takes)
// against the texture path (upload of the whole frame into a streaming texture, copy and
// present through an SDL renderer; what Wayland and KMS/DRM take). Without a GPU the renderer
// is Mesa's software rasterizer.
//
// Usage: zb_bench_present [PRESENTS]; prints median microseconds per present.
#include <SDL.h>

#include <cstdlib>
#include <vector>

#include "bench_util.h"
#include "common/draw.h"
#include "shell/anzeige.h"

namespace {

using namespace zb;
using bench::Uhr;

// Median microseconds of one present of a frame that changed since the last one.
double miss_praesentation(Anzeige& anzeige, int anzahl) {
    std::vector<double> us;
    us.reserve(static_cast<std::size_t>(anzahl));
    for (int i = 0; i < anzahl; ++i) {
        SDL_Surface* s = zeichenflaeche(anzeige);
        const Uint8 grau = static_cast<Uint8>(i % 256);
        fill_rect(s, {0, 0, s->w, s->h}, RGB{grau, grau, grau});
        const auto t0 = Uhr::now();
        if (!zeige(anzeige)) {
            return -1;
        }
        us.push_back(bench::mikros_seit(t0));
    }
    return bench::median(us);
}

} // namespace

int main(int argc, char** argv) {
    const int anzahl = argc > 1 ? std::atoi(argv[1]) : 300;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "zb_bench_present: %s\n", SDL_GetError());
        return 1;
    }
    // Two windows: SDL settles the window surface's backing once, at the first surface.
    SDL_Window* w1 = SDL_CreateWindow("a", 0, 0, 1100, 800, 0);
    SDL_Window* w2 = SDL_CreateWindow("b", 0, 0, 1100, 800, 0);
    Anzeige flaeche;
    Anzeige textur;
    if (w1 == nullptr || w2 == nullptr || !oeffne_anzeige(flaeche, w1) ||
        flaeche.renderer != nullptr || !oeffne_textur_anzeige(textur, w2)) {
        std::fprintf(stderr, "zb_bench_present: no display (%s)\n", SDL_GetError());
        return 1;
    }
    bench::zahl("present_surface_us", miss_praesentation(flaeche, anzahl));
    bench::zahl("present_texture_us", miss_praesentation(textur, anzahl));
    schliesse_anzeige(textur);
    schliesse_anzeige(flaeche);
    SDL_DestroyWindow(w2);
    SDL_DestroyWindow(w1);
    SDL_Quit();
    return 0;
}
