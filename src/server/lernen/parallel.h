// SPDX-License-Identifier: MIT
// The threads that play the training's and the calibration's games.
#pragma once

#include <thread>
#include <vector>

namespace zb::server {

// Runs `arbeite` on `threads` threads, the calling one among them, and returns once all are
// done. The work is shared out by the function itself (a counter of games taken, say).
template <typename F> void auf_threads(int threads, F&& arbeite) {
    std::vector<std::jthread> helfer;
    for (int t = 1; t < threads; ++t) {
        helfer.emplace_back(arbeite);
    }
    arbeite();
}

} // namespace zb::server
