// SPDX-License-Identifier: MIT
// Inside the learned evaluation: the network's shape, its inputs and its forward pass, shared by
// the evaluation and by the training that makes the weights.
#pragma once

#include <Eigen/Core>
#include <array>
#include <string>

#include "server/spiel/bewertung.h"

namespace zb::server {

// The inputs, seen from the colour on turn: colour r is the r-th to roll from now (0 = on turn).
// Per colour a block of MERKMALE_JE_FARBE:
//   0..43   pieces at each progress (track 0..39, lane 40..43)
//   44..47  pieces in the yard: at least 1, 2, 3, 4
//   48      has its place; 49 finished first
//   50      steps still to go by the race count, /100
//   51      progress the next turns are expected to send home, /40
//   52      the greatest chance that one of its pieces is sent home
// then for each pair of colours (a, b), a != b, how many pieces of b stand where a piece of a
// can strike in one turn: 1..6 fields ahead of it (its yard counts as 6 behind its start
// field), and 7..12 ahead (a 6 and the rest);
// then, once for the position: a move owed, the roll (six), the rolls made this turn (0..3).
inline constexpr int MERKMALE_JE_FARBE = 53;
inline constexpr int REICHWEITEN = 7;
inline constexpr int MERKMAL_PAARE = ANZAHL_FARBEN * MERKMALE_JE_FARBE;
inline constexpr int MERKMAL_ZUG_OFFEN =
    MERKMAL_PAARE + ANZAHL_FARBEN * (ANZAHL_FARBEN - 1) * REICHWEITEN;
inline constexpr int MERKMAL_WURF = MERKMAL_ZUG_OFFEN + 1; // + roll - 1
inline constexpr int MERKMAL_WUERFE = MERKMAL_WURF + 6;    // + rolls made, up to 3
inline constexpr int EINGABEN = MERKMAL_WUERFE + 4;
// The outputs, in the same order of colours: four logits of who finishes first, then for each
// colour four logits of its place.
inline constexpr int AUSGABEN = ANZAHL_FARBEN + ANZAHL_FARBEN * ANZAHL_FARBEN;

// At most this many inputs are not zero: a piece each, three yard marks and five figures per
// colour, every pair's reaches, and the three of the die.
inline constexpr int MAX_AKTIVE = ANZAHL_FARBEN * (FIGUREN_PRO_FARBE + 4 + 5) +
                                  ANZAHL_FARBEN * (ANZAHL_FARBEN - 1) * REICHWEITEN + 3;

// The inputs that are not zero.
struct Merkmale {
    std::array<int, MAX_AKTIVE> index{};
    std::array<float, MAX_AKTIVE> wert{};
    int anzahl = 0;
};

Merkmale merkmale(const Spiel& s);

struct Netz {
    int verborgen = 0;
    Eigen::MatrixXf
        w1; // verborgen x EINGABEN: one column per input, so a sparse input adds columns
    Eigen::VectorXf b1;
    Eigen::MatrixXf w2; // AUSGABEN x verborgen
    Eigen::VectorXf b2;
    std::string kennung; // see netz_kennung
};

// A network of the given size with small random weights (for training).
Netz neues_netz(int verborgen, std::uint64_t seed);
// Works out the checksum name after the weights changed.
void netz_benennen(Netz& netz);

// The raw outputs (logits) for the inputs.
using Ausgabe = Eigen::Matrix<float, AUSGABEN, 1>;
Ausgabe vorwaerts(const Netz& netz, const Merkmale& m);

} // namespace zb::server
