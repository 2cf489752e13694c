// SPDX-License-Identifier: MIT
// The offline games of --simulate, timed by the system's clocks.
#pragma once

#include "server/spiel/simulation.h"

namespace zb::server {

// simuliere() with the throughput taken from a monotonic wall clock and each think time from
// the CPU time of the thread that chose, so that the waits for a core that a busy machine adds
// to the wall clock do not count.
SimErgebnis simuliere(const Netz& netz, const SimAuftrag& auftrag);

} // namespace zb::server
