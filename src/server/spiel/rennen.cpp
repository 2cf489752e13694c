// SPDX-License-Identifier: MIT
#include "server/spiel/rennen.h"

#include <bit>

namespace zb::server {

namespace {

// Extra steps a yard piece costs beyond its way: the 6 that brings it out moves nothing else,
// but a piece out also gives later rolls a choice, so the cost is set low.
constexpr double EINSTIEG = 1.5;
// A lane piece short of its final slot will need an exact roll.
constexpr double LUECKE = 1.5;
// How much a threat from an opponent that rolls only after the threatened colour counts: the
// piece may move away first.
constexpr double RISIKO = 0.5;

// An opponent that rolls before `farbe` rolls again threatens in full; a threat from one that
// rolls after it counts less, since `farbe` may move the piece away first.
double gewicht(const Spiel& s, int farbe, int gegner) {
    int bis_gegner = (gegner - s.am_zug + ANZAHL_FARBEN) % ANZAHL_FARBEN;
    int bis_farbe = (farbe - s.am_zug + ANZAHL_FARBEN) % ANZAHL_FARBEN;
    return bis_gegner < bis_farbe ? 1.0 : RISIKO;
}

} // namespace

Reichweite reichweite(const Spiel& s) {
    Reichweite r;
    for (int f = 0; f < ANZAHL_FARBEN; ++f) {
        r.nur_sechs[f] = true;
        for (int p : s.schritt[f]) {
            if (p == IM_HAUS) {
                r.bits[f][START_FELDER_INDEX[f]] |= 1u << 6;
                continue;
            }
            if (!auf_spur(p)) {
                continue;
            }
            r.nur_sechs[f] = false;
            const int von = spur_index(f, p);
            for (int d = 1; d <= 12 && p + d < ZIEL_ANFANG; ++d) {
                r.bits[f][(von + d) % SPUR_LAENGE] |= static_cast<std::uint16_t>(1u << d);
            }
        }
    }
    return r;
}

// Chance that an opponent's next turn can send this track piece home: an exact roll of 1..6,
// or a 6 and then the rest for a piece 7..12 fields behind. A colour that may only wait for
// its 6 gets three tries at it.
double gefahr(const Spiel& s, const Reichweite& r, int farbe, int schritt) {
    const int ziel = spur_index(farbe, schritt);
    double heil = 1.0;
    for (int f = 0; f < ANZAHL_FARBEN; ++f) {
        const unsigned bits = r.bits[f][ziel];
        if (f == farbe || bits == 0) {
            continue;
        }
        const bool sechs = (bits & (1u << 6)) != 0;
        double p = std::popcount(bits & 0x7Eu) / 6.0;
        if (!sechs) {
            p += std::popcount(bits & 0x1F80u) / 36.0;
        } else if (r.nur_sechs[f]) {
            p = 91.0 / 216.0; // 1 - (5/6)^3
        }
        heil *= 1.0 - p * gewicht(s, farbe, f);
    }
    return 1.0 - heil;
}

// Expected steps a colour still has to go: every piece to its slot at the end of the lane, a
// yard piece from its yard, threatened pieces weighted by the risk of starting over.
double rest(const Spiel& s, const Reichweite& r, int farbe) {
    const auto& eigene = s.schritt[farbe];
    double schritte = -6.0; // the four final slots 40..43 lie 3, 2, 1, 0 short of the lane end
    for (int p : eigene) {
        if (p == IM_HAUS) {
            schritte += ZIEL_ENDE + 1 + EINSTIEG;
            continue;
        }
        schritte += ZIEL_ENDE - p;
        if (auf_spur(p)) {
            schritte += gefahr(s, r, farbe, p) * (p + 1 + EINSTIEG);
            continue;
        }
        int davor = 0; // own pieces ahead in the lane
        for (int q : eigene) {
            davor += q > p ? 1 : 0;
        }
        if (p + davor < ZIEL_ENDE) {
            schritte += LUECKE;
        }
    }
    return schritte;
}

} // namespace zb::server
