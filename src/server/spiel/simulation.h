// SPDX-License-Identifier: MIT
// Offline games to measure one way of play against three seats of another; a strong seat judges
// by the network handed in.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "server/spiel/bot.h"

namespace zb::server {

struct SimAuftrag {
    int spiele = 0;
    std::uint64_t seed = 0;
    Spielweise stufe = Spielweise::Normal;  // the measured seat
    Spielweise gegner = Spielweise::Zufall; // the other three seats
    int threads = 1;                        // games run side by side; the result is the same
};

struct SimErgebnis {
    int spiele = 0;
    int bot_siege = 0;      // games in which the measured seat took first place
    double siegquote = 0.0; // bot_siege / spiele; 0.25 is par
    // 95 % confidence interval of the win rate (Wilson score interval).
    double quote_unten = 0.0;
    double quote_oben = 0.0;
    // How often the measured seat took each place (index 0 = first); the counts add up to
    // `spiele`.
    std::array<int, ANZAHL_FARBEN> plaetze{};
    double mittlerer_platz = 0.0; // 2.5 is par
    // 95 % confidence interval of the mean placing. The four games of a group share their dice,
    // so their placings are not independent (with equal sides they are exactly 1, 2, 3 and 4):
    // the spread is taken between the groups' sums, not between single games.
    double platz_unten = 0.0;
    double platz_oben = 0.0;
    double spiele_pro_sekunde = 0.0;
    double mittlere_zuege = 0.0; // mean number of actions (rolls and moves) per game
    // Think time (CPU time) of a measured `strong` seat, over its moves with more than one
    // legal choice (a forced move is played without looking ahead).
    long long entscheidungen = 0;
    long long erzwungen = 0; // moves with a single legal choice
    double denkzeit_median_ms = 0.0;
    double denkzeit_p99_ms = 0.0;
    double denkzeit_max_ms = 0.0;
};

// The clocks behind the timing figures, given by the caller so that the games themselves read
// none: seconds of a wall clock for the throughput, and milliseconds of the calling thread's CPU
// time for a choice's think time (called from every thread that plays). A clock not given
// leaves its figures at zero.
struct SimUhren {
    std::function<double()> wand_s;
    std::function<double()> rechenzeit_ms;
};

// Plays `auftrag.spiele` games. Games come in groups of four that share their dice (each colour
// has its own stream of rolls) and seat the measured player on each colour once, so both sides
// get the same luck and the same seats. Everything except the timing figures depends on the
// seed alone, whatever the number of threads.
SimErgebnis simuliere(const Netz& netz, const SimAuftrag& auftrag, const SimUhren& uhren);

} // namespace zb::server
