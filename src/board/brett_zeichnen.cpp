// SPDX-License-Identifier: MIT
// The board square with its 72 fields.
#include "board/brett_zeichnen.h"

#include "common/draw.h"
#include "common/zwischenspeicher.h"
#include "shared/brett.h"
#include "shared/brett_aussehen.h"
#include "shared/farben.h"

namespace zb {

namespace {

// The ring goes on after the disc: circle_ring keeps its stroke inside RADIUS_FELD, so a disc
// drawn later would cover it.
void zeichne_feld(SDL_Surface* surface, Zelle zelle, RGB fuellung) {
    const Pixel p = grid_zu_pixel(zelle.spalte, zelle.zeile);
    fill_circle(surface, p.x, p.y, RADIUS_FELD, fuellung);
    circle_ring(surface, p.x, p.y, RADIUS_FELD, aussehen::FELD_RAND_BREITE, FELD_RAND_FARBE);
}

// Also handed to gespeichertes_bild as the painter of the kept picture, so it may depend on
// constants only; anything that changes between calls would go stale there.
void zeichne_brett_direkt(SDL_Surface* surface) {
    fill_rect(surface, {0, 0, BRETT_SEITE, BRETT_SEITE}, WEISS);

    // A track field stays white unless its index i stands in START_FELDER_INDEX; then it takes the
    // colour at the same position in SPIELER_FARBEN.
    for (int i = 0; i < SPUR_LAENGE; ++i) {
        RGB fuellung = WEISS;
        for (int farbe = 0; farbe < ANZAHL_FARBEN; ++farbe) {
            if (START_FELDER_INDEX[farbe] == i) {
                fuellung = SPIELER_FARBEN[farbe];
            }
        }
        zeichne_feld(surface, LAUFWECKS_RASTER[i], fuellung);
    }

    for (int farbe = 0; farbe < ANZAHL_FARBEN; ++farbe) {
        for (const Zelle& zelle : START_HAAEUSER[farbe]) {
            zeichne_feld(surface, zelle, SPIELER_FARBEN[farbe]);
        }
    }
    for (int farbe = 0; farbe < ANZAHL_FARBEN; ++farbe) {
        for (const Zelle& zelle : ZIEL_HAAEUSER[farbe]) {
            zeichne_feld(surface, zelle, SPIELER_FARBEN[farbe]);
        }
    }
}

// Accepts the two layouts that draw.cpp paints in without a converted copy, and only surfaces that
// hold the whole square; larger ones pass too. Reads surface unchecked, so the caller tests for
// null first.
bool als_bild_moeglich(const SDL_Surface* surface) {
    return surface->w >= BRETT_SEITE && surface->h >= BRETT_SEITE &&
           (surface->format->format == SDL_PIXELFORMAT_RGB888 ||
            surface->format->format == SDL_PIXELFORMAT_ARGB8888);
}

} // namespace

void zeichne_brett(SDL_Surface* surface) {
    if (surface == nullptr) {
        return;
    }
    // The board is a function of constants: drawn once into a picture of the same pixel format,
    // then copied. The square covers every pixel of the picture, so the copy is exact.
    if (zwischenspeicher_an() && als_bild_moeglich(surface)) {
        SDL_Surface* bild = gespeichertes_bild("brett", BRETT_SEITE, BRETT_SEITE,
                                               surface->format->format, zeichne_brett_direkt);
        // Without a picture, control falls through to the direct drawing below, so the board still
        // appears. The picture is not freed here.
        if (bild != nullptr) {
            SDL_Rect ziel{0, 0, BRETT_SEITE, BRETT_SEITE};
            SDL_BlitSurface(bild, nullptr, surface, &ziel);
            return;
        }
    }
    zeichne_brett_direkt(surface);
}

} // namespace zb
