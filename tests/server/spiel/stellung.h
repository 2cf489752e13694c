// SPDX-License-Identifier: MIT
// Building positions for the rules tests: start from an empty board and place pieces.
#pragma once

#include <initializer_list>

#include "server/spiel/regeln.h"

namespace zb::server::test {

inline constexpr int GELB = 0;
inline constexpr int GRUEN = 1;
inline constexpr int ROT = 2;
inline constexpr int BLAU = 3;

struct Figur {
    int farbe;
    int figur;
    int schritt;
};

// Every piece not listed stays in its yard.
inline Spiel stellung(int am_zug, std::initializer_list<Figur> figuren) {
    Spiel s;
    s.am_zug = am_zug;
    for (const Figur& f : figuren) {
        s.schritt[f.farbe][f.figur] = f.schritt;
    }
    return s;
}

// The progress a colour's piece needs to stand on a given track index.
inline int schritt_auf(int farbe, int index) {
    return (index - START_FELDER_INDEX[farbe] + SPUR_LAENGE) % SPUR_LAENGE;
}

} // namespace zb::server::test
