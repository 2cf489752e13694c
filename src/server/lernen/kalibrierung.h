// SPDX-License-Identifier: MIT
// How honest the chances are: games of a population played out, each colour's chance to finish
// first taken at sampled positions and set against who did.
#pragma once

#include <array>
#include <cstdint>

#include "server/lernen/lernen.h"

namespace zb::server {

struct Kalibrierauftrag {
    Besetzung besetzung = Besetzung::Mischung;
    int spiele = 0;
    std::uint64_t seed = 0;
    double anteil = 0.2; // share of positions looked at
    int threads = 1;
};

// Chances from 0.1 k to 0.1 (k + 1) (the last bin takes 1 too).
struct Fach {
    long long punkte = 0;
    double vorhersage = 0.0;  // mean chance given
    double haeufigkeit = 0.0; // how often those colours finished first
};

struct Kalibrierung {
    std::array<Fach, 10> faecher{};
    long long punkte = 0;    // (position, colour) pairs: four per position nobody has finished in
    double fehler = 0.0;     // expected calibration error: bins' |given - seen|, weighed by size
    double brier = 0.0;      // mean squared error of the chances
    double logverlust = 0.0; // mean -log of the chance given to what happened
    long long unter_1 = 0;   // chances under 1 % given
    long long unter_1_siege = 0; // of those, colours that still finished first
};

// The chances are those of `netz`, which the population's strong seats play by too.
Kalibrierung kalibriere(const Netz& netz, const Kalibrierauftrag& auftrag);

} // namespace zb::server
