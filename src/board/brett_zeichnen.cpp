// The board square with its 72 fields.
#include "board/brett_zeichnen.h"

#include "common/draw.h"
#include "common/farben.h"
#include "shared/brett.h"

namespace zb {

namespace {

constexpr int BRETT_SEITE = 800; // the window height: the board is the window's left square
constexpr RGB FELD_RAND = {180, 190, 200};
constexpr int FELD_RAND_BREITE = 2;

void zeichne_feld(SDL_Surface* surface, Zelle zelle, RGB fuellung) {
    const Pixel p = grid_zu_pixel(zelle.spalte, zelle.zeile);
    fill_circle(surface, p.x, p.y, RADIUS_FELD, fuellung);
    circle_ring(surface, p.x, p.y, RADIUS_FELD, FELD_RAND_BREITE, FELD_RAND);
}

} // namespace

void zeichne_brett(SDL_Surface* surface) {
    fill_rect(surface, {0, 0, BRETT_SEITE, BRETT_SEITE}, WEISS);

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

} // namespace zb
