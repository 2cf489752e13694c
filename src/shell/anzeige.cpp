// SPDX-License-Identifier: MIT
// The window surface path and the texture path of presenting a frame.
#include "shell/anzeige.h"

#include "common/draw.h"

namespace zb {

bool oeffne_anzeige(Anzeige& anzeige, SDL_Window* fenster) {
    anzeige = Anzeige{fenster};
    // Left to itself, SDL on X11 backs the window surface with an OpenGL texture, which loads
    // the GL driver (on machines without a GPU Mesa's llvmpipe: some 100 MB and a quarter of a
    // second before the first frame) and uploads the whole window each frame; the plain X11
    // framebuffer shows the same pixels. SDL reads this once, at the first window surface. The
    // environment variable SDL_FRAMEBUFFER_ACCELERATION still overrides it. Drivers without a
    // framebuffer of their own then give no window surface at all.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_GetWindowSurface(fenster) != nullptr) {
        return true;
    }
    return oeffne_textur_anzeige(anzeige, fenster);
}

bool oeffne_textur_anzeige(Anzeige& anzeige, SDL_Window* fenster) {
    anzeige = Anzeige{fenster};
    int w = 0;
    int h = 0;
    SDL_GetWindowSize(fenster, &w, &h);
    anzeige.leinwand = make_canvas(w, h);
    // Any renderer SDL finds for the window. The frame is copied 1:1; where the window has more
    // pixels than its size in points, the renderer scales it up.
    if (anzeige.leinwand != nullptr) {
        anzeige.renderer = SDL_CreateRenderer(fenster, -1, 0);
    }
    // In the surface's own format, so that the upload is a plain copy of its rows.
    if (anzeige.renderer != nullptr) {
        anzeige.textur = SDL_CreateTexture(anzeige.renderer, anzeige.leinwand->format->format,
                                           SDL_TEXTUREACCESS_STREAMING, w, h);
    }
    if (anzeige.textur == nullptr) {
        schliesse_anzeige(anzeige);
        return false;
    }
    return true;
}

SDL_Surface* zeichenflaeche(Anzeige& anzeige) {
    if (anzeige.leinwand != nullptr) {
        return anzeige.leinwand;
    }
    return SDL_GetWindowSurface(anzeige.fenster);
}

bool zeige(Anzeige& anzeige) {
    if (anzeige.renderer == nullptr) {
        return SDL_UpdateWindowSurface(anzeige.fenster) == 0;
    }
    const SDL_Surface* s = anzeige.leinwand;
    if (SDL_UpdateTexture(anzeige.textur, nullptr, s->pixels, s->pitch) != 0 ||
        SDL_RenderCopy(anzeige.renderer, anzeige.textur, nullptr, nullptr) != 0) {
        return false;
    }
    SDL_RenderPresent(anzeige.renderer);
    return true;
}

void schliesse_anzeige(Anzeige& anzeige) {
    SDL_FreeSurface(anzeige.leinwand);
    if (anzeige.textur != nullptr) {
        SDL_DestroyTexture(anzeige.textur);
    }
    if (anzeige.renderer != nullptr) {
        SDL_DestroyRenderer(anzeige.renderer);
    }
    anzeige = Anzeige{anzeige.fenster};
}

} // namespace zb
