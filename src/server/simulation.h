// Offline games to measure the bot strategy against players that move at random.
#pragma once

#include <cstdint>

namespace zb::server {

struct SimErgebnis {
    int spiele = 0;
    int bot_siege = 0;      // games in which the strategy took first place
    double siegquote = 0.0; // bot_siege / spiele; 0.25 is par
    double spiele_pro_sekunde = 0.0;
    double mittlere_zuege = 0.0; // mean number of actions (rolls and moves) per game
};

// Plays `spiele` games; deterministic in `seed` except for the timing figure.
SimErgebnis simuliere(int spiele, std::uint64_t seed);

} // namespace zb::server
