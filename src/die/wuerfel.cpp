// SPDX-License-Identifier: MIT
// The animated die: shows the server's value, rolls visually for ten draws after a click.
#include "die/wuerfel.h"

namespace zb {

namespace {

constexpr RGB SCHATTEN = {200, 200, 200};
constexpr int SCHATTEN_VERSATZ = 5;
constexpr int ECKEN_RADIUS = 14;
constexpr int RAND_BREITE = 3;
constexpr int AUGEN_RADIUS = 6;
constexpr int AUGEN_ABSTAND = 20; // outer pips from the square's edges
// Counted in calls of zeichne, not in time, so how long a roll lasts depends on how often the die
// is drawn.
constexpr int ANIMATIONS_ZUEGE = 10;

} // namespace

AnimierterWuerfel::AnimierterWuerfel(int ziel_x, int ziel_y, int groesse)
    : ziel_x(ziel_x), ziel_y(ziel_y), groesse(groesse), curr_x(ziel_x), curr_y(ziel_y), wert(1),
      anim_timer(0) {}

// A click during a roll sets the count back to ten. wert is left alone, so a new server value may
// arrive at any point of the roll.
void AnimierterWuerfel::starte_animation() {
    anim_timer = ANIMATIONS_ZUEGE;
}

// Measured from ziel_x and ziel_y, not from curr_x and curr_y where the die is drawn.
bool AnimierterWuerfel::getroffen(int x, int y) const {
    return ziel_x - WUERFEL_TREFFER_HALB <= x && x <= ziel_x + WUERFEL_TREFFER_HALB &&
           ziel_y - WUERFEL_TREFFER_HALB <= y && y <= ziel_y + WUERFEL_TREFFER_HALB;
}

std::optional<int> wuerfel_augenzahl(const Json& wert) {
    const auto n = as_int(&wert);
    // The range is checked on the 64-bit value, so the narrowing to int cannot lose anything.
    if (n && *n >= 1 && *n <= 6) {
        return static_cast<int>(*n);
    }
    return std::nullopt;
}

Rect wuerfel_quadrat(double cx, double cy, int groesse) {
    // The whole part of the centre, then half the side with the remainder dropped.
    const int x = static_cast<int>(cx) - groesse / 2;
    const int y = static_cast<int>(cy) - groesse / 2;
    return {x, y, groesse, groesse};
}

// With q.x = 100 and a side of 90 the columns lie at 120, 145 and 170. The side must exceed 40, or
// the outer columns meet or swap.
std::vector<Pixel> augen(int augenzahl, const Rect& q) {
    const int links = q.x + AUGEN_ABSTAND;
    const int mitte_x = q.x + q.w / 2;
    const int rechts = q.x + q.w - AUGEN_ABSTAND;
    const int oben = q.y + AUGEN_ABSTAND;
    const int mitte_y = q.y + q.h / 2;
    const int unten = q.y + q.h - AUGEN_ABSTAND;
    switch (augenzahl) {
    case 1:
        return {{mitte_x, mitte_y}};
    case 2:
        return {{links, oben}, {rechts, unten}};
    case 3:
        return {{links, oben}, {mitte_x, mitte_y}, {rechts, unten}};
    case 4:
        return {{links, oben}, {rechts, oben}, {links, unten}, {rechts, unten}};
    case 5:
        return {{links, oben}, {rechts, oben}, {mitte_x, mitte_y}, {links, unten}, {rechts, unten}};
    case 6:
        return {{links, oben},     {rechts, oben}, {links, mitte_y},
                {rechts, mitte_y}, {links, unten}, {rechts, unten}};
    default:
        return {};
    }
}

void AnimierterWuerfel::zeichne(SDL_Surface* surface) {
    const Rect q = wuerfel_quadrat(curr_x, curr_y, groesse);

    std::optional<int> zeige_wert = wuerfel_augenzahl(wert);
    // A roll hides wert, even an invalid one, behind a new random face on each draw. The tenth
    // draw brings the count to 0, so the eleventh shows wert again, or a blank face if it is no
    // valid number.
    if (anim_timer > 0) {
        zeige_wert = std::uniform_int_distribution<int>(1, 6)(zufall);
        --anim_timer;
    }

    // Painted first, so the face covers all but the strip that sticks out 5 pixels below the
    // square.
    fill_rounded_rect(surface, {q.x, q.y + SCHATTEN_VERSATZ, q.w, q.h}, ECKEN_RADIUS, SCHATTEN);
    fill_rounded_rect(surface, q, ECKEN_RADIUS, WEISS);
    outline_rounded_rect(surface, q, RAND_BREITE, ECKEN_RADIUS, SCHWARZ);
    if (zeige_wert) {
        for (const Pixel& p : augen(*zeige_wert, q)) {
            fill_circle(surface, p.x, p.y, AUGEN_RADIUS, SCHWARZ);
        }
    }
}

} // namespace zb
