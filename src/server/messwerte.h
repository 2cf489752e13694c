// The server's own figures for its operator: plain counters that the connection handling, the
// timers and the state file add to as they go, and that the web side reads to publish them.
#pragma once

#include <cstdint>

namespace zb::server {

struct Messwerte {
    std::uint64_t verbindungen_angenommen = 0; // game connections ever accepted
};

} // namespace zb::server
