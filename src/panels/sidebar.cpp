// SPDX-License-Identifier: MIT
// The game screen's sidebar: own colour, turn line, die, chat panel and chat input.
#include "panels/sidebar.h"

#include "common/draw.h"
#include "common/text.h"

namespace zb {

namespace {

constexpr Rect SIDEBAR = {800, 0, 300, 800};
constexpr RGB TRENNLINIE = {200, 210, 220};
constexpr RGB BEENDET_FARBE = {230, 60, 60};
constexpr int STATUS_X = 820;
constexpr int EIGENE_FARBE_Y = 20;
constexpr int ZUG_Y = 50;
constexpr Rect CHAT_PANEL = {815, 500, 260, 220};
constexpr int CHAT_LABEL_Y = 475;
constexpr int CHAT_TEXT_X = 820;
constexpr int CHAT_Y0 = 505;
constexpr int CHAT_ZEILEN_ABSTAND = 24;

// The player colour of a colour name; ordinary text colour for a name outside the turn order.
RGB farbe_fuer(std::string_view name) {
    // The lookup doubles as the range check: a found position indexes the colour table directly,
    // and an unknown name never reaches it.
    const std::optional<int> i = farb_index(name);
    return i ? SPIELER_FARBEN[static_cast<std::size_t>(*i)] : TEXT_DARK;
}

} // namespace

// The name is not checked against the turn order; an unknown one is still shown, in ordinary text
// colour.
std::optional<TextZeile> eigene_farbe_zeile(const std::optional<std::string>& meine_farbe) {
    if (!meine_farbe || meine_farbe->empty()) {
        return std::nullopt;
    }
    return TextZeile{"Du bist: " + *meine_farbe, farbe_fuer(*meine_farbe)};
}

TextZeile zug_zeile(const Json& spielstand, int am_zug) {
    // The end of the game is tested before the turn, so a valid am_zug left in place cannot hide
    // it.
    if (truthy_member(spielstand, "spiel_beendet")) {
        return {"SPIEL BEENDET", BEENDET_FARBE};
    }
    if (am_zug < 0 || am_zug >= ANZAHL_FARBEN) {
        // No colour is known to be on turn: the line keeps its label only.
        return {"Am Zug: ", TEXT_DARK};
    }
    // The cast relies on the range check above; a negative value would turn into a huge index.
    const std::size_t i = static_cast<std::size_t>(am_zug);
    return {"Am Zug: " + std::string(REIHENFOLGE[i]), SPIELER_FARBEN[i]};
}

// Later parts paint over earlier ones, so the background comes first and the texts follow the
// panel they lie on. Besides drawing, the call overwrites the die's value.
void zeichne_sidebar(SDL_Surface* surface, const Json& spielstand,
                     const std::optional<std::string>& meine_farbe, int am_zug,
                     AnimierterWuerfel& wuerfel, InputBox& chat_box, Font& font_status,
                     Font& font_sub) {
    fill_rect(surface, SIDEBAR, SIDEBAR_BG);
    // Drawn after the background, which would otherwise cover the part of the line inside the
    // sidebar.
    thick_line(surface, SIDEBAR.x, 0, SIDEBAR.x, SIDEBAR.h, 3, TRENNLINIE);

    if (const auto eigene = eigene_farbe_zeile(meine_farbe)) {
        draw_text(surface, font_status, eigene->text, eigene->farbe, STATUS_X, EIGENE_FARBE_Y);
    }
    const TextZeile zug = zug_zeile(spielstand, am_zug);
    draw_text(surface, font_status, zug.text, zug.farbe, STATUS_X, ZUG_Y);

    const Json* wert = member(spielstand, "wuerfel_wert");
    // The die is set from the record on each draw, before it paints itself. The value is handed on
    // as raw JSON of whatever type; only a missing key gives 1, while a null that is present stays
    // null.
    wuerfel.wert = wert != nullptr ? *wert : Json(1);
    wuerfel.zeichne(surface);

    draw_text(surface, font_sub, "Chat:", TEXT_DARK, CHAT_PANEL.x, CHAT_LABEL_Y);
    fill_rounded_rect(surface, CHAT_PANEL, 6, CARD_BG);
    int y = CHAT_Y0;
    // chat_zeilen returns at most eight lines, so the last starts at 505 + 7 * 24 = 673, above the
    // panel's lower edge at 720. An empty line still moves y on and keeps its slot.
    for (const std::string& zeile : chat_zeilen(spielstand)) {
        draw_text(surface, font_sub, zeile, TEXT_DARK, CHAT_TEXT_X, y);
        y += CHAT_ZEILEN_ABSTAND;
    }

    chat_box.zeichne(surface);
}

} // namespace zb
