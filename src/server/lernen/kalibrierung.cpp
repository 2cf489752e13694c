// SPDX-License-Identifier: MIT
#include "server/lernen/kalibrierung.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <vector>

#include "server/lernen/parallel.h"
#include "server/spiel/analyse.h"
#include "server/spiel/stroeme.h"

namespace zb::server {

namespace {

// Plays games on worker threads, noting for each sampled position the chance the net gives every
// colour and whether that colour won, then sorts these pairs into ten bins and turns the sums into
// means. Each game writes only to its own slot of je_partie, so the workers need no lock. The
// slots are added up in game order afterwards, whichever thread finished first.
struct Punkt {
    float chance;
    bool sieg;
};

} // namespace

Kalibrierung kalibriere(const Netz& netz, const Kalibrierauftrag& a) {
    std::vector<std::vector<Punkt>> je_partie(static_cast<std::size_t>(std::max(a.spiele, 0)));
    std::atomic<std::size_t> naechste{0};
    auto arbeite = [&]() {
        for (std::size_t k; (k = naechste++) < je_partie.size();) {
            Rng auswahl = strom(a.seed, k, ANZAHL_FARBEN + 2);
            std::bernoulli_distribution nimm(a.anteil);
            std::vector<std::array<double, ANZAHL_FARBEN>> chancen;
            const auto platz = spiele_partie({a.besetzung, a.seed, k, &netz}, [&](const Spiel& s) {
                // Once a colour has finished, who comes first is settled and the position says
                // nothing about the chances.
                if (s.platzierung.empty() && nimm(auswahl)) {
                    chancen.push_back(sieg_chancen(netz, s));
                }
            });
            // The winner is known only now, which is why the chances were held back until the game
            // ended.
            for (const auto& c : chancen) {
                for (int f = 0; f < ANZAHL_FARBEN; ++f) {
                    je_partie[k].push_back({static_cast<float>(c[f]), platz[f] == 1});
                }
            }
        }
    };
    auf_threads(a.threads, arbeite);

    Kalibrierung k;
    for (const auto& punkte : je_partie) {
        for (const Punkt& p : punkte) {
            const double c = p.chance;
            const double y = p.sieg ? 1.0 : 0.0;
            // A chance of 0.37 gives 3.7 and lands in bin 3; a chance of 1 gives 10 and is clamped
            // to bin 9.
            Fach& fach =
                k.faecher[static_cast<std::size_t>(std::clamp(static_cast<int>(c * 10), 0, 9))];
            ++fach.punkte;
            fach.vorhersage += c;
            fach.haeufigkeit += y;
            ++k.punkte;
            k.brier += (c - y) * (c - y);
            // The floor of 1e-12 limits a single pair to a loss of about 27.6 instead of infinity.
            k.logverlust -= std::log(std::max(p.sieg ? c : 1.0 - c, 1e-12));
            if (c < 0.01) {
                ++k.unter_1;
                k.unter_1_siege += p.sieg ? 1 : 0;
            }
        }
    }
    for (Fach& fach : k.faecher) {
        if (fach.punkte > 0) {
            fach.vorhersage /= static_cast<double>(fach.punkte);
            fach.haeufigkeit /= static_cast<double>(fach.punkte);
            // Weighed by size here and divided by all points below: 200 of 1000 points that are
            // off by 0.05 add 0.01.
            k.fehler +=
                static_cast<double>(fach.punkte) * std::abs(fach.vorhersage - fach.haeufigkeit);
        }
    }
    if (k.punkte > 0) {
        k.fehler /= static_cast<double>(k.punkte);
        k.brier /= static_cast<double>(k.punkte);
        k.logverlust /= static_cast<double>(k.punkte);
    }
    return k;
}

} // namespace zb::server
