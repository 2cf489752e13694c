// SPDX-License-Identifier: MIT
// The gliding pieces: building them from a record, one glide step per frame, drawing, hits.
#include "board/visuelle_figur.h"

#include <cmath>
#include <cstdint>
#include <utility>

#include "common/draw.h"
#include "common/zwischenspeicher.h"
#include "die/schritt_sound.h"
#include "shared/brett_aussehen.h"
#include "shared/farben.h"

namespace zb {

namespace {

using aussehen::EINRASTEN;
using aussehen::GLANZ_RADIUS;
using aussehen::GLANZ_VERSATZ;
using aussehen::GLEIT_FAKTOR;
using aussehen::RING_BREITE;
using aussehen::RING_BREITE_AM_ZUG;

RGB fuellfarbe(const std::string& spieler) {
    auto idx = farb_index(spieler);
    return idx ? SPIELER_FARBEN[*idx] : TEXT_DARK;
}

} // namespace

VisuelleFigur::VisuelleFigur(std::string spieler_farbe, Json id, Zelle haus_pos)
    : spieler(std::move(spieler_farbe)), figur_id(std::move(id)) {
    const Pixel p = grid_zu_pixel(haus_pos.spalte, haus_pos.zeile);
    curr_x = target_x = p.x;
    curr_y = target_y = p.y;
}

void VisuelleFigur::set_ziel_position(Zelle grid_pos) {
    const Pixel p = grid_zu_pixel(grid_pos.spalte, grid_pos.zeile);
    if (p.x != target_x || p.y != target_y) {
        target_x = p.x;
        target_y = p.y;
        spiele(SOUND_SCHRITT);
    }
}

void VisuelleFigur::update() {
    const double dx = target_x - curr_x;
    const double dy = target_y - curr_y;
    if (std::fabs(dx) > EINRASTEN || std::fabs(dy) > EINRASTEN) {
        // Both axes move, even when only one offset is above the snap distance.
        curr_x += dx * GLEIT_FAKTOR;
        curr_y += dy * GLEIT_FAKTOR;
    } else {
        curr_x = target_x;
        curr_y = target_y;
    }
}

void VisuelleFigur::zeichne(SDL_Surface* surface, bool ist_am_zug) const {
    // Whole pixels, the fraction dropped: a piece gliding right or down lags a pixel behind.
    const int cx = static_cast<int>(curr_x);
    const int cy = static_cast<int>(curr_y);
    const RGB farbe = fuellfarbe(spieler);
    auto formen = [&] {
        fill_circle(surface, cx, cy, RADIUS_FIGUR, farbe);
        if (ist_am_zug) {
            circle_ring(surface, cx, cy, RADIUS_FIGUR, RING_BREITE_AM_ZUG, AM_ZUG_FARBE);
        } else {
            circle_ring(surface, cx, cy, RADIUS_FIGUR, RING_BREITE, SCHWARZ);
        }
        fill_circle(surface, cx - GLANZ_VERSATZ, cy - GLANZ_VERSATZ, GLANZ_RADIUS, WEISS);
    };
    // The shapes are anti-aliased onto whatever lies below, inside the circle's square and a
    // margin of two pixels; a piece that stands still over an unchanged board is copied from
    // the memo instead of being drawn again. schluessel names place, fill colour and ring.
    const SDL_Rect box{cx - RADIUS_FIGUR - 2, cy - RADIUS_FIGUR - 2, 2 * RADIUS_FIGUR + 5,
                       2 * RADIUS_FIGUR + 5};
    const std::uint64_t schluessel = std::uint64_t{static_cast<std::uint16_t>(cx)} |
                                     std::uint64_t{static_cast<std::uint16_t>(cy)} << 16 |
                                     std::uint64_t{farbe.r} << 32 | std::uint64_t{farbe.g} << 40 |
                                     std::uint64_t{farbe.b} << 48 | std::uint64_t{ist_am_zug} << 56;
    zeichne_gemerkt(surface, box, schluessel, formen);
}

bool VisuelleFigur::getroffen(int x, int y) const {
    const double dx = x - curr_x;
    const double dy = y - curr_y;
    return std::sqrt(dx * dx + dy * dy) <= RADIUS_FIGUR;
}

std::vector<VisuelleFigur> baue_figuren(const Json& spielstand) {
    std::vector<VisuelleFigur> figuren;
    const Json* liste = member(spielstand, "figuren");
    if (liste == nullptr || !liste->is_array()) {
        return figuren;
    }
    figuren.reserve(liste->size());
    for (const Json& eintrag : *liste) {
        std::string spieler = as_text(member(eintrag, "spieler")).value_or("");
        const Json* id = member(eintrag, "figur_id");
        auto haus = as_zelle(member(eintrag, "haus_pos"));
        if (!haus) {
            haus = as_zelle(member(eintrag, "raster_pos"));
        }
        figuren.emplace_back(std::move(spieler), id != nullptr ? *id : Json(),
                             haus.value_or(ERSATZ_START));
    }
    return figuren;
}

int aktueller_farbe(const Json& spielstand) {
    auto idx = as_int(member(spielstand, "aktueller_spieler_idx"));
    if (!idx || *idx < 0 || *idx >= ANZAHL_FARBEN) {
        return -1;
    }
    return static_cast<int>(*idx);
}

void figuren_frame(std::vector<VisuelleFigur>& figuren, const Json& spielstand, int am_zug,
                   SDL_Surface* surface) {
    const Json* liste = member(spielstand, "figuren");
    for (std::size_t i = 0; i < figuren.size(); ++i) {
        VisuelleFigur& figur = figuren[i];
        const Json* eintrag = liste != nullptr ? element(*liste, i) : nullptr;
        bool ist_am_zug = false;
        if (eintrag != nullptr) {
            // An entry without a usable cell leaves the piece on its last target.
            if (auto zelle = as_zelle(member(*eintrag, "raster_pos"))) {
                figur.set_ziel_position(*zelle);
            }
            auto farbe = as_farbe(member(*eintrag, "spieler"));
            ist_am_zug = am_zug >= 0 && farbe && *farbe == am_zug;
        }
        figur.update();
        figur.zeichne(surface, ist_am_zug);
    }
}

std::vector<int> getroffene_figuren(const std::vector<VisuelleFigur>& figuren, int x, int y) {
    std::vector<int> treffer;
    for (std::size_t i = 0; i < figuren.size(); ++i) {
        if (figuren[i].getroffen(x, y)) {
            treffer.push_back(static_cast<int>(i));
        }
    }
    return treffer;
}

} // namespace zb
