// SPDX-License-Identifier: MIT
// The result overlay: the dimmed board, the box, the title and one line per placing.
#include <array>
#include <string>
#include <string_view>

#include "board/brett_zeichnen.h"
#include "common/draw.h"
#include "common/text.h"
#include "shared/farben.h"

namespace zb {

namespace {

constexpr Rect ABDUNKLUNG = {0, 0, 800, 800};
constexpr RGBA ABDUNKLUNG_FARBE = {0, 0, 0, 180};
constexpr Rect BOX = {150, 150, 500, 500};
constexpr int BOX_RADIUS = 16;
constexpr int BOX_RAND = 4;
constexpr std::string_view TITEL = "🏆 SPIELERGEBNIS 🏆";
constexpr int TITEL_Y = 180;
constexpr int ZEILE_X = 200;
constexpr int ERSTE_ZEILE_Y = 260;
constexpr int ZEILEN_ABSTAND = 60;

// Selected by "platz" - 1; place 4 has three blanks where the others have a medal.
constexpr std::array<std::string_view, 4> MEDAILLEN = {"🥇 1. Platz", "🥈 2. Platz",
                                                       "🥉 3. Platz", "   4. Platz"};

} // namespace

void zeichne_ergebnis(SDL_Surface* surface, const Json& spielstand, Font& font_titel,
                      Font& font_rang) {
    blit_translucent(surface, ABDUNKLUNG, ABDUNKLUNG_FARBE);
    fill_rounded_rect(surface, BOX, BOX_RADIUS, CARD_BG);
    outline_rounded_rect(surface, BOX, BOX_RAND, BOX_RADIUS, ACCENT_BLUE);

    const int mitte = BOX.x + BOX.w / 2;
    const TextSize titel = text_size(font_titel, TITEL);
    draw_text(surface, font_titel, TITEL, TEXT_DARK, mitte - titel.w / 2, TITEL_Y);

    const Json* liste = member(spielstand, "platzierungen");
    if (liste == nullptr || !liste->is_array()) {
        return;
    }
    int y = ERSTE_ZEILE_Y;
    for (const Json& eintrag : *liste) {
        // A placing without a place 1-4 or without a name has no line to show; it takes no
        // line either, so the following placings close up.
        auto platz = as_int(member(eintrag, "platz"));
        auto name = as_text(member(eintrag, "name"));
        if (!platz || *platz < 1 || *platz > 4 || !name) {
            continue;
        }
        auto farbe = as_farbe(member(eintrag, "farbe"));
        const RGB farbwert = farbe ? SPIELER_FARBEN[*farbe] : TEXT_DARK;
        std::string text(MEDAILLEN[*platz - 1]);
        text += ": ";
        text += *name;
        draw_text(surface, font_rang, text, farbwert, ZEILE_X, y);
        y += ZEILEN_ABSTAND;
    }
}

} // namespace zb
