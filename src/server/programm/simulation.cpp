// SPDX-License-Identifier: MIT
#include "server/programm/simulation.h"

#include <chrono>
#include <ctime>

namespace zb::server {

namespace {

// Supplies the clocks for the offline games: seconds from a steady clock, and the calling thread's
// CPU time in milliseconds.
double wand_s() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

double rechenzeit_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

} // namespace

SimErgebnis simuliere(const Netz& netz, const SimAuftrag& auftrag) {
    // The third argument selects the overload that takes clocks, so this is no recursion.
    return simuliere(netz, auftrag, SimUhren{wand_s, rechenzeit_ms});
}

} // namespace zb::server
