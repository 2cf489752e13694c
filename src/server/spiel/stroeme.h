// SPDX-License-Identifier: MIT
// Generators for offline games that depend on a seed and a game's number alone, so that every
// game can be played on any thread in any order and still see the same numbers.
#pragma once

#include <cstdint>

#include "server/spiel/regeln.h"

namespace zb::server {

// splitmix64: turns (seed, game, stream) into unrelated generator seeds.
inline std::uint64_t mische(std::uint64_t x) {
    x += 0x9e3779b97f4a7c15ULL;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
    return x ^ (x >> 31);
}

inline Rng strom(std::uint64_t seed, std::uint64_t nummer, std::uint64_t art) {
    return Rng(mische(seed ^ mische(nummer * 8 + art)));
}

} // namespace zb::server
