// SPDX-License-Identifier: MIT
// A hand-made race count: how far each colour still has to go, and how likely the next turns
// are to send a piece of it home. The learned evaluation takes these as inputs beside the
// pieces themselves, so that it need not find the distances between colours on its own.
#pragma once

#include <array>
#include <cstdint>

#include "server/spiel/regeln.h"

namespace zb::server {

// Where each colour's next turn can strike, gathered in one pass over the pieces: for each
// colour and track field, bit d (1..12) says a piece of that colour stands d fields behind it
// and may still run that far, and bit 6 also marks the colour's start field while a piece of it
// waits in the yard (a 6 brings that piece out onto whatever stands there).
struct Reichweite {
    std::array<std::array<std::uint16_t, SPUR_LAENGE>, ANZAHL_FARBEN> bits{};
    // Colours with nothing on the track: only a 6 brings them onto it, mostly with three tries.
    std::array<bool, ANZAHL_FARBEN> nur_sechs{};
};

Reichweite reichweite(const Spiel& s);

// Chance that an opponent's next turn can send this track piece of `farbe` home.
double gefahr(const Spiel& s, const Reichweite& r, int farbe, int schritt);

// Expected steps a colour still has to go: every piece to its slot at the end of the lane, a
// yard piece from its yard, threatened pieces weighted by the risk of starting over.
double rest(const Spiel& s, const Reichweite& r, int farbe);

inline bool auf_spur(int schritt) {
    return schritt != IM_HAUS && schritt < ZIEL_ANFANG;
}

} // namespace zb::server
