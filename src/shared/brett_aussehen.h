// SPDX-License-Identifier: MIT
// The board's look beyond its colours (farben.h) and its grid (brett.h): how the pieces are
// ringed and glide, and the result box with its texts. The client draws with these numbers; the
// web side's board draws with the same ones and hands them to the pages' scripts as data
// attributes, so that a change here shows in the window and in the browser alike.
#pragma once

#include <array>
#include <string_view>

namespace zb::aussehen {

// Every field's outline ring.
inline constexpr int FELD_RAND_BREITE = 2;

// A piece: the outline ring, wider (and in AM_ZUG_FARBE) for the colour on turn, and a small
// white highlight up and to the left of the centre.
inline constexpr int RING_BREITE = 2;
inline constexpr int RING_BREITE_AM_ZUG = 3;
inline constexpr int GLANZ_RADIUS = 3;
inline constexpr int GLANZ_VERSATZ = 4;

// The glide, counted in frames: each frame a piece covers this share of its remaining way, and
// once both remaining offsets are at most EINRASTEN pixels it is put onto its target.
inline constexpr double GLEIT_FAKTOR = 0.25;
inline constexpr double EINRASTEN = 0.5;

// The result once the game is over: the board dimmed by black at this alpha, then a square box
// with a rounded outline, the title centred on the box, one line per placing.
inline constexpr int ABDUNKLUNG_ALPHA = 180;
inline constexpr int BOX_X = 150;
inline constexpr int BOX_Y = 150;
inline constexpr int BOX_SEITE = 500;
inline constexpr int BOX_RADIUS = 16;
inline constexpr int BOX_RAND = 4;
inline constexpr std::string_view TITEL = "🏆 SPIELERGEBNIS 🏆";
inline constexpr int TITEL_Y = 180;
inline constexpr int ZEILE_X = 200;
inline constexpr int ERSTE_ZEILE_Y = 260;
inline constexpr int ZEILEN_ABSTAND = 60;

// A placing's line starts with the label of its place, selected by place - 1; place 4 has three
// blanks where the others have a medal.
inline constexpr std::array<std::string_view, 4> MEDAILLEN = {"🥇 1. Platz", "🥈 2. Platz",
                                                              "🥉 3. Platz", "   4. Platz"};

} // namespace zb::aussehen
