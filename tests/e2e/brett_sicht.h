// SPDX-License-Identifier: MIT
// Reading the game screen: where a cell's centre is, whose turn the sidebar names, and whether
// a piece rests on a cell.
#pragma once

#include "fenster_treiber.h"
#include "shared/brett.h"

namespace zb::e2e {

struct Punkt {
    int x;
    int y;
};

inline Punkt mitte(Zelle z) {
    return {z.spalte * 72 + 36, z.zeile * 72 + 36};
}

// "Am Zug: <colour>" is drawn in that colour at (820, 50).
inline bool am_zug(const Bild& b, Rgb farbe) {
    return b.zaehle(820, 50, 200, 24, farbe) > 20;
}

// A resting piece of colour c on a cell: its fill at the centre and its white highlight dot
// 4 pixels up and left. An empty field of the same colour has no dot.
inline bool figur_auf(const Bild& b, Zelle z, Rgb c) {
    const Punkt p = mitte(z);
    return b.at(p.x, p.y) == c && b.at(p.x - 4, p.y - 4) == WEISS;
}

} // namespace zb::e2e
