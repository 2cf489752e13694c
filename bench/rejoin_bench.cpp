// SPDX-License-Identifier: MIT
// What a join costs when many left seats share its name: the client's default name is
// "Spieler 1", so thousands of seats left in running games can carry it.
//
//   zb_bench_rejoin N   builds N seats named "Spieler 1" that their humans left in running games
//                       (each game keeps one human connected, so none waits or is given up),
//                       and prints the time that took and the median and p99 of a join of
//                       "Spieler 1" from another address, before and after
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_util.h"
#include "gewichte.h"
#include "server/verwaltung/verwaltung.h"

namespace {

using namespace zb;
using bench::Uhr;

// Joins of "Spieler 1" from an address with no left seat, each left again at once.
std::vector<double> joins(server::Verwaltung& v, server::VerbindungsId& id, int anzahl) {
    std::vector<double> zeiten;
    for (int i = 0; i < anzahl; ++i) {
        const server::VerbindungsId meine = id++;
        auto beginn = Uhr::now();
        v.beitreten(meine, "Spieler 1", "192.0.2.1", 0);
        zeiten.push_back(bench::mikros_seit(beginn));
        v.trennen(meine, 0);
    }
    return zeiten;
}

} // namespace

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 20000;
    const auto netz = bench::lade_gewichte("zb_bench_rejoin");
    server::Verwaltung v(server::Vorgaben{}, 1, nullptr, *netz);
    server::VerbindungsId id = 1;
    const auto vorher = joins(v, id, 2000);

    auto beginn = Uhr::now();
    for (int links = 0, spiel = 0; links < n; ++spiel) {
        // Four humans of one name from one address per game; three of them leave.
        const std::string adresse = "10." + std::to_string(spiel / 65536 % 256) + "." +
                                    std::to_string(spiel / 256 % 256) + "." +
                                    std::to_string(spiel % 256);
        const server::VerbindungsId erster = id;
        for (int platz = 0; platz < 4; ++platz) {
            v.beitreten(id++, "Spieler 1", adresse, 0);
        }
        v.starten(erster, 0);
        for (int platz = 1; platz < 4 && links < n; ++platz, ++links) {
            v.trennen(erster + static_cast<server::VerbindungsId>(platz), 0);
        }
    }
    const double aufbau_ms = bench::mikros_seit(beginn) / 1000.0;
    const auto nachher = joins(v, id, 2000);

    bench::zahl("left_seats", n);
    bench::zahl("left_seats_build_ms", aufbau_ms);
    bench::zahl("join_0_us", bench::median(vorher));
    bench::zahl("join_0_p99_us", bench::quantil(vorher, 0.99));
    bench::zahl("join_" + std::to_string(n) + "_us", bench::median(nachher));
    bench::zahl("join_" + std::to_string(n) + "_p99_us", bench::quantil(nachher, 0.99));
    return 0;
}
