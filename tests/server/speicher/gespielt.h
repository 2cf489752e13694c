// SPDX-License-Identifier: MIT
// Games played to their end by the manager, as the server plays them: a human who moves by the
// rules of thumb after a think of her own, three bots after the manager's pause.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <string>

#include "server/spiel/bot.h"
#include "server/test_netz.h"
#include "server/verwaltung/verwaltung.h"

namespace zb::test {

// The game as it stands when it has just finished, numbered `nummer`; its wall clock starts at
// `ab_ms`, and the seed decides the dice and how long the human thinks. With `bis_aktionen`,
// the game as it stands once its log holds that many entries, still running.
inline server::Partie gespielte_partie(std::uint64_t seed, server::PartieNr nummer = 1,
                                       std::int64_t ab_ms = 1'766'000'000'000,
                                       const std::string& name = "Anna",
                                       std::size_t bis_aktionen = SIZE_MAX) {
    server::Vorgaben vg;
    vg.wanduhr_ab_ms = ab_ms;
    server::Verwaltung v(
        vg, seed, [](server::PartieNr, const std::string&, const std::string&) {},
        test::test_netz());
    std::mt19937_64 denken(seed);
    std::int64_t t = 0;
    const server::PartieNr n = v.beitreten(1, name, "127.0.0.1", t).partie;
    v.starten(1, t);
    while (!v.partie(n)->spiel.beendet && v.partie(n)->protokoll.size() < bis_aktionen) {
        const server::Partie* p = v.partie(n);
        if (p->spiel.am_zug == 0) {
            t += 300 + static_cast<std::int64_t>(denken() % 3000);
            if (!p->spiel.zug_offen) {
                v.wuerfeln(1, t);
            } else {
                v.ziehen(1, *server::faustregel_zug(p->spiel), t);
            }
        } else {
            // The loop's timer runs a little late.
            t = v.naechste_frist().value_or(t) + static_cast<std::int64_t>(denken() % 4);
            v.takt(t);
        }
    }
    server::Partie fertig = *v.partie(n);
    fertig.nummer = nummer;
    return fertig;
}

} // namespace zb::test
