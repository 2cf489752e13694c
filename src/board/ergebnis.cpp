// SPDX-License-Identifier: MIT
// The result overlay: the dimmed board, the box, the title and one line per placing.
#include <cstdint>
#include <string>

#include "board/brett_zeichnen.h"
#include "common/draw.h"
#include "common/text.h"
#include "shared/brett.h"
#include "shared/brett_aussehen.h"
#include "shared/farben.h"

namespace zb {

namespace {

constexpr Rect ABDUNKLUNG = {0, 0, BRETT_SEITE, BRETT_SEITE};
constexpr RGBA ABDUNKLUNG_FARBE = {0, 0, 0, aussehen::ABDUNKLUNG_ALPHA};
constexpr Rect BOX = {aussehen::BOX_X, aussehen::BOX_Y, aussehen::BOX_SEITE, aussehen::BOX_SEITE};

} // namespace

void zeichne_ergebnis(SDL_Surface* surface, const Json& spielstand, Font& font_titel,
                      Font& font_rang) {
    blit_translucent(surface, ABDUNKLUNG, ABDUNKLUNG_FARBE);
    fill_rounded_rect(surface, BOX, aussehen::BOX_RADIUS, CARD_BG);
    outline_rounded_rect(surface, BOX, aussehen::BOX_RAND, aussehen::BOX_RADIUS, ACCENT_BLUE);

    const int mitte = BOX.x + BOX.w / 2;
    const TextSize titel = text_size(font_titel, aussehen::TITEL);
    draw_text(surface, font_titel, aussehen::TITEL, TEXT_DARK, mitte - titel.w / 2,
              aussehen::TITEL_Y);

    const Json* liste = member(spielstand, "platzierungen");
    if (liste == nullptr || !liste->is_array()) {
        return;
    }
    int y = aussehen::ERSTE_ZEILE_Y;
    for (const Json& eintrag : *liste) {
        // A placing without a place 1-4 or without a name has no line to show; it takes no
        // line either, so the following placings close up.
        auto platz = as_int(member(eintrag, "platz"));
        auto name = as_text(member(eintrag, "name"));
        const auto plaetze = static_cast<std::int64_t>(aussehen::MEDAILLEN.size());
        if (!platz || *platz < 1 || *platz > plaetze || !name) {
            continue;
        }
        auto farbe = as_farbe(member(eintrag, "farbe"));
        const RGB farbwert = farbe ? SPIELER_FARBEN[*farbe] : TEXT_DARK;
        std::string text(aussehen::MEDAILLEN[*platz - 1]);
        text += ": ";
        text += *name;
        draw_text(surface, font_rang, text, farbwert, aussehen::ZEILE_X, y);
        y += aussehen::ZEILEN_ABSTAND;
    }
}

} // namespace zb
