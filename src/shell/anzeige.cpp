// The window surface path and the texture path of presenting a frame.
#include "shell/anzeige.h"

#include "common/draw.h"

namespace zb {

bool oeffne_anzeige(Anzeige& anzeige, SDL_Window* window) {
    anzeige = Anzeige{window};
    if (SDL_GetWindowSurface(window) != nullptr) {
        return true;
    }
    return oeffne_textur_anzeige(anzeige, window);
}

bool oeffne_textur_anzeige(Anzeige& anzeige, SDL_Window* window) {
    anzeige = Anzeige{window};
    int w = 0;
    int h = 0;
    SDL_GetWindowSize(window, &w, &h);
    // Any renderer SDL finds for the window. The frame is copied 1:1; where the window has more
    // pixels than its size in points, the renderer scales it up.
    anzeige.renderer = SDL_CreateRenderer(window, -1, 0);
    if (anzeige.renderer != nullptr) {
        // The surface's own format, so that the upload is a plain copy.
        anzeige.textur = SDL_CreateTexture(anzeige.renderer, SDL_PIXELFORMAT_RGB888,
                                           SDL_TEXTUREACCESS_STREAMING, w, h);
    }
    if (anzeige.textur != nullptr) {
        anzeige.leinwand = make_canvas(w, h);
    }
    if (anzeige.leinwand == nullptr) {
        schliesse_anzeige(anzeige);
        return false;
    }
    return true;
}

SDL_Surface* zeichenflaeche(Anzeige& anzeige) {
    if (anzeige.leinwand != nullptr) {
        return anzeige.leinwand;
    }
    return SDL_GetWindowSurface(anzeige.window);
}

bool zeige(Anzeige& anzeige) {
    if (anzeige.renderer == nullptr) {
        return SDL_UpdateWindowSurface(anzeige.window) == 0;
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
    anzeige = Anzeige{anzeige.window};
}

} // namespace zb
