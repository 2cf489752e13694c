// SPDX-License-Identifier: MIT
// The learned evaluation: its speed on one core, and how honest its chances are on games of
// each population that its training never saw (seeds of their own). Prints the reliability
// table of each population and "key value" lines for scripts/bench; also what loading the
// weights costs a server's start.
//   zb_bench_bewertung [GAMES [SEED [THREADS]]]   (defaults 2000, 20260101, every core)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "gewichte.h"
#include "server/lernen/kalibrierung.h"
#include "server/spiel/bewertungsnetz.h"

using namespace zb::server;

namespace {

// Read from the steady clock, so a change of the wall time cannot bend a measurement. The epoch is
// arbitrary: only the difference of two calls means anything.
double sekunden() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Microseconds per evaluation of positions from real games, one core.
double mikrosekunden_je_schaetzung(const Netz& netz) {
    const std::vector<Probe> proben =
        sammle({{{Besetzung::Normal, 20}, {Besetzung::Zufall, 20}}, 5, 0.5, 1});
    std::vector<Spiel> stellungen;
    for (const Probe& p : proben) {
        stellungen.push_back(spiel_aus(p));
    }
    double summe = 0.0; // keeps the work from being optimised away
    const int runden = 20;
    const double beginn = sekunden();
    for (int r = 0; r < runden; ++r) {
        for (const Spiel& s : stellungen) {
            summe += schaetze(netz, s).platz[0];
        }
    }
    const double dauer = sekunden() - beginn;
    std::printf("(checksum %.1f over %zu positions)\n", summe, stellungen.size());
    return dauer * 1e6 / (static_cast<double>(runden) * static_cast<double>(stellungen.size()));
}

// What a server's start spends on its weights: reading, parsing and checking the shipped file
// as lade_bewertung does, and of that the check of its estimates alone; medians of 21 runs, ms.
void ladezeiten(const Netz& netz) {
    std::vector<double> laden;
    std::vector<double> pruefen;
    for (int i = 0; i < 21; ++i) {
        std::string fehler;
        double beginn = sekunden();
        const bool gelesen = lade_bewertung(standard_bewertung_datei(), fehler) != nullptr;
        laden.push_back((sekunden() - beginn) * 1e3);
        beginn = sekunden();
        const bool gut = netz_pruefen(netz, fehler);
        pruefen.push_back((sekunden() - beginn) * 1e3);
        if (!gelesen || !gut) {
            std::fprintf(stderr, "zb_bench_bewertung: %s\n", fehler.c_str());
            std::exit(1);
        }
    }
    std::sort(laden.begin(), laden.end());
    std::sort(pruefen.begin(), pruefen.end());
    std::printf("weights_load_ms %.2f\n", laden[laden.size() / 2]);
    std::printf("weights_check_ms %.3f\n", pruefen[pruefen.size() / 2]);
}

void zeige(Besetzung b, const Kalibrierung& k, int spiele) {
    const std::string name(besetzung_name(b));
    std::printf("\n%s: %d games, %lld points (colour x position, every fifth position)\n",
                name.c_str(), spiele, k.punkte);
    std::printf("  bin        points   given    won     gap\n");
    for (int i = 0; i < 10; ++i) {
        const Fach& f = k.faecher[static_cast<std::size_t>(i)];
        // The gap is won minus given, so a plus means the chances were too low. A bin is marked
        // only with 300 points or more and a gap above five points: 42 % given and 48 % won over
        // 400 points shows +6.0 and "(off)", over 299 points no mark.
        std::printf(
            "  %3d-%3d %%  %8lld  %5.1f %%  %5.1f %%  %+5.1f%s\n", i * 10, i * 10 + 10, f.punkte,
            f.vorhersage * 100, f.haeufigkeit * 100, (f.haeufigkeit - f.vorhersage) * 100,
            f.punkte >= 300 && std::abs(f.haeufigkeit - f.vorhersage) > 0.05 ? "  (off)" : "");
    }
    // Stays 0 when no chance fell under 1 %, which avoids a division by zero.
    const double unter = k.unter_1 > 0 ? static_cast<double>(k.unter_1_siege) / k.unter_1 : 0.0;
    std::printf("calibration_error_%s %.4f\n", name.c_str(), k.fehler);
    std::printf("brier_%s %.4f\n", name.c_str(), k.brier);
    std::printf("log_loss_%s %.4f\n", name.c_str(), k.logverlust);
    std::printf("under_1pct_given_%s %lld\n", name.c_str(), k.unter_1);
    std::printf("under_1pct_won_pct_%s %.2f\n", name.c_str(), unter * 100);
}

} // namespace

int main(int argc, char** argv) {
    const int spiele = argc > 1 ? std::atoi(argv[1]) : 2000;
    const std::uint64_t seed = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 20260101;
    const int threads = argc > 3
                            ? std::atoi(argv[3])
                            : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    if (spiele < 1 || threads < 1) {
        std::fprintf(stderr, "usage: zb_bench_bewertung [GAMES [SEED [THREADS]]]\n");
        return 2;
    }
    const auto netz = zb::bench::lade_gewichte("zb_bench_bewertung");
    std::printf("weights %s\n", netz->kennung.c_str());
    std::printf("evaluation_us %.2f\n", mikrosekunden_je_schaetzung(*netz));
    ladezeiten(*netz);
    for (Besetzung b : {Besetzung::Mischung, Besetzung::Stark, Besetzung::Normal, Besetzung::Leicht,
                        Besetzung::Zufall}) {
        const double beginn = sekunden();
        const Kalibrierung k = kalibriere(*netz, {b, spiele, seed, 0.2, threads});
        zeige(b, k, spiele);
        std::printf("(%.0f s)\n", sekunden() - beginn);
    }
    return 0;
}
