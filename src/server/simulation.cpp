// Bot strategy against three random movers, with no network and no delays. The clock is read
// only to report throughput; the games themselves depend on the seed alone.
#include "server/simulation.h"

#include <chrono>

#include "server/regeln.h"

namespace zb::server {

namespace {

// A game takes a few hundred actions; this cap only guards the loop against a rules bug.
constexpr int MAX_AKTIONEN = 100000;

// One game with the strategy on `bot_farbe`. Returns the number of actions played.
int spiele_eins(Spiel& s, int bot_farbe, Rng& rng) {
    int aktionen = 0;
    while (!s.beendet && aktionen < MAX_AKTIONEN) {
        ++aktionen;
        if (s.am_zug == bot_farbe) {
            bot_aktion(s, rng);
        } else if (!s.zug_offen) {
            wuerfeln(s, rng);
        } else if (auto figur = zufall_waehle(s, rng)) {
            ziehe(s, *figur);
        }
    }
    return aktionen;
}

} // namespace

SimErgebnis simuliere(int spiele, std::uint64_t seed) {
    SimErgebnis e;
    if (spiele <= 0) {
        return e;
    }
    Rng rng(seed);
    long long aktionen = 0;
    auto beginn = std::chrono::steady_clock::now();
    for (int g = 0; g < spiele; ++g) {
        // Rotating the seat cancels the advantage of rolling first.
        int bot_farbe = g % ANZAHL_FARBEN;
        Spiel s;
        aktionen += spiele_eins(s, bot_farbe, rng);
        if (s.beendet && s.platzierung.front() == bot_farbe) {
            ++e.bot_siege;
        }
    }
    std::chrono::duration<double> dauer = std::chrono::steady_clock::now() - beginn;
    e.spiele = spiele;
    e.siegquote = static_cast<double>(e.bot_siege) / spiele;
    e.spiele_pro_sekunde = dauer.count() > 0 ? spiele / dauer.count() : 0.0;
    e.mittlere_zuege = static_cast<double>(aktionen) / spiele;
    return e;
}

} // namespace zb::server
