// SPDX-License-Identifier: MIT
// The evaluation's weights from the source tree, for the tests that play bots or analyse games:
// read on first use, once per test program, and handed in as the server hands in the ones it
// reads at start.
#pragma once

#include <memory>

#include "server/spiel/bewertungsnetz.h"

namespace zb::test {

// For whatever keeps the network alive itself (a Server, work given to another thread).
const std::shared_ptr<const server::Netz>& test_netz_geteilt();

inline const server::Netz& test_netz() {
    return *test_netz_geteilt();
}

// The same weights with every input weight at 3e38: each number finite, as a weights file may
// hold it, yet the sums of the forward pass overflow and every estimate is NaN.
server::Netz ueberlaufendes_netz();

} // namespace zb::test
