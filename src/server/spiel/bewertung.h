// SPDX-License-Identifier: MIT
// The learned evaluation: from a position, each colour's chance to finish first and its expected
// place. A small network, trained on games of the bots and random movers playing each other,
// sees the board from the side of the colour on turn, so one function serves every seat.
//
// Its weights come from a data file the server reads once at start (see netz_lesen); the game
// layer only parses text, it never opens a file. Whatever evaluates (the strong bot, the
// analysis) is handed the network it judges by: the layer keeps none of its own, so a program
// that trains one network after another, or a server with other weights, passes each where
// it is meant.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "server/spiel/regeln.h"

namespace zb::server {

struct Netz; // weights and shape, see bewertungsnetz.h

struct Schaetzung {
    std::array<double, ANZAHL_FARBEN> sieg{};  // chance to finish first; the four add up to one
    std::array<double, ANZAHL_FARBEN> platz{}; // expected place, 1..4
};

// The network's estimate for a position. A colour that has its place has it for certain.
Schaetzung schaetze(const Netz& netz, const Spiel& s);

// Reads a network from the text of its weights file. On failure (not a weights file, a shape
// this program does not know, missing or spoilt numbers, a checksum that does not match) it
// returns nothing and says why in `fehler`.
std::shared_ptr<const Netz> netz_lesen(std::string_view text, std::string& fehler);

// The longest text a weights file can have that netz_lesen would take: its largest shape with
// every number at the longest it is written, and room for comment lines. A reader that finds
// more than this in a file has not been given weights and need not read on.
std::size_t groesste_netz_datei();

// Whether the network's estimates can be played by. Numbers that are finite each can still
// overflow in the sums of the forward pass, and then every estimate is NaN; a network that
// returns nonsense everywhere gives it at once. So the opening and some fifty positions of one
// game, played by the rules of thumb with dice of a fixed seed, are estimated, and each must
// give four chances to finish first within [0, 1] that add up to one and four expected places
// within [1, 4] (up to rounding). On failure `fehler` names the position and the figures.
bool netz_pruefen(const Netz& netz, std::string& fehler);

// The text of a weights file: `herkunft` (how the weights were made: command, seed, figures)
// goes into its comment lines, then the shape, the numbers and a checksum over them.
std::string netz_schreiben(const Netz& netz, std::string_view herkunft);

// A short name for the weights, from their checksum ("netz-1a2b3c4d"): recorded with every
// analysis so that one made by other weights is made again.
std::string netz_kennung(const Netz& netz);

} // namespace zb::server
