// SPDX-License-Identifier: MIT
// The lobby's seat cards: one card per colour in turn order, with name and seat status.
#include "panels/lobby_karten.h"

#include "common/draw.h"
#include "common/text.h"

namespace zb {

namespace {

// Cards start at y 140, 230, 320 and so on; a step of 90 with a height of 75 leaves a gap of 15
// pixels.
constexpr int KARTE_X = 350;
constexpr int KARTE_Y0 = 140;
constexpr int KARTE_ABSTAND = 90;
constexpr int KARTE_BREITE = 400;
constexpr int KARTE_HOEHE = 75;
constexpr int KARTE_RADIUS = 10;
constexpr RGB KARTE_RAND = {210, 220, 230};
constexpr int SCHEIBE_X = 385;
constexpr int SCHEIBE_RADIUS = 18;
constexpr int TEXT_X = 425;

constexpr RGB FARBE_MENSCH = {46, 204, 113};
constexpr RGB FARBE_BOT = {140, 150, 160};

// The index is not checked, so callers must pass 0 to ANZAHL_FARBEN - 1.
std::string_view farbe_von(int i) {
    return REIHENFOLGE[static_cast<std::size_t>(i)];
}

} // namespace

bool lobby_karten_sichtbar(const Json& spielstand) {
    // Only the key's presence counts. A "spieler_namen" of another type still shows the cards, and
    // karten_name then falls back to its numbered names.
    return spielstand.is_object() && !spielstand.empty() &&
           member(spielstand, "spieler_namen") != nullptr;
}

std::string karten_name(const Json& spielstand, int i) {
    const Json* namen = member(spielstand, "spieler_namen");
    if (namen != nullptr) {
        // Names are looked up by colour name, not by position. An empty text is still a text and
        // is returned as it is; a missing or non-text entry falls through, so card 0 reads
        // "Spieler 1".
        if (auto name = as_text(member(*namen, farbe_von(i)))) {
            return *name;
        }
    }
    return "Spieler " + std::to_string(i + 1);
}

TextZeile karten_status(const Json& spielstand, const std::optional<std::string>& meine_farbe,
                        int i) {
    const std::string_view c = farbe_von(i);
    // The own seat is tested first, so it wins over whatever "ist_bot" says about that colour.
    if (meine_farbe && *meine_farbe == c) {
        return {"DU (Mensch)", FARBE_MENSCH};
    }
    const Json* bots = member(spielstand, "ist_bot");
    const Json* ist_bot = bots != nullptr ? member(*bots, c) : nullptr;
    // Only a flag that is present and false, such as false, 0 or null, marks a human. A missing
    // list or colour counts as a bot.
    if (ist_bot != nullptr && !truthy(*ist_bot)) {
        return {"Spieler (Bereit)", ACCENT_BLUE};
    }
    return {"KI / Bot", FARBE_BOT};
}

void zeichne_lobby_karten(SDL_Surface* surface, const Json& spielstand,
                          const std::optional<std::string>& meine_farbe, Font& font_status,
                          Font& font_sub) {
    if (!lobby_karten_sichtbar(spielstand)) {
        return;
    }
    for (int i = 0; i < ANZAHL_FARBEN; ++i) {
        const int y = KARTE_Y0 + KARTE_ABSTAND * i;
        const Rect karte = {KARTE_X, y, KARTE_BREITE, KARTE_HOEHE};
        fill_rounded_rect(surface, karte, KARTE_RADIUS, CARD_BG);
        outline_rounded_rect(surface, karte, 2, KARTE_RADIUS, KARTE_RAND);
        // 37 is half the card height of 75, rounded down, which centres the disc vertically.
        fill_circle(surface, SCHEIBE_X, y + 37, SCHEIBE_RADIUS,
                    SPIELER_FARBEN[static_cast<std::size_t>(i)]);
        // The ring uses the disc's centre and radius, so it must come after the fill to stay
        // visible.
        circle_ring(surface, SCHEIBE_X, y + 37, SCHEIBE_RADIUS, 2, SCHWARZ);
        draw_text(surface, font_status, karten_name(spielstand, i), TEXT_DARK, TEXT_X, y + 15);
        const TextZeile status = karten_status(spielstand, meine_farbe, i);
        draw_text(surface, font_sub, status.text, status.farbe, TEXT_X, y + 42);
    }
}

} // namespace zb
