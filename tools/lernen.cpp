// SPDX-License-Identifier: MIT
// Makes the weights of the learned evaluation from a seed: plays the games, trains the network,
// measures its calibration on games of another seed and writes the weights file with the
// command and figures that made it. scripts/train runs it; see the README's "The evaluation".
#include <charconv>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>

#include "server/lernen/kalibrierung.h"
#include "server/lernen/lernen.h"

using namespace zb::server;

namespace {

struct Einstellungen {
    std::uint64_t seed = 14;
    int spiele = 1000000;      // games of the levels that need no network
    int starke_spiele = 40000; // then games with the strong level too, played with a first network
    double anteil = 0.012;     // share of each game's positions kept
    int verborgen = 256;
    int epochen = 4;
    int threads = 2;
    int pruefspiele = 1000; // mix games of another seed for the calibration figures
    std::string aus = "data/bewertung.netz";
};

double sekunden() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool zahl(std::string_view text, auto& ziel) {
    auto [ende, ec] = std::from_chars(text.data(), text.data() + text.size(), ziel);
    return ec == std::errc() && ende == text.data() + text.size();
}

std::vector<std::pair<Besetzung, int>> anteile(int spiele, bool mit_stark) {
    const int rein = spiele / 10;
    std::vector<std::pair<Besetzung, int>> p = {
        {Besetzung::Normal, rein}, {Besetzung::Leicht, rein}, {Besetzung::Zufall, rein}};
    if (mit_stark) {
        p.push_back({Besetzung::Stark, rein});
    }
    p.push_back({Besetzung::Mischung, spiele - rein * static_cast<int>(p.size())});
    return p;
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // progress shows while it runs, also into a file
    Einstellungen e;
    std::string befehl = "zb-lernen";
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        befehl.append(" ").append(a);
        const std::string_view wert = i + 1 < argc ? argv[i + 1] : "";
        bool ok = true;
        if (a == "--seed") {
            ok = zahl(wert, e.seed);
        } else if (a == "--games") {
            ok = zahl(wert, e.spiele) && e.spiele >= 20;
        } else if (a == "--strong-games") {
            ok = zahl(wert, e.starke_spiele) && e.starke_spiele >= 0;
        } else if (a == "--sample") {
            ok = zahl(wert, e.anteil) && e.anteil > 0.0 && e.anteil <= 1.0;
        } else if (a == "--hidden") {
            ok = zahl(wert, e.verborgen) && e.verborgen >= 1 && e.verborgen <= 4096;
        } else if (a == "--epochs") {
            ok = zahl(wert, e.epochen) && e.epochen >= 1;
        } else if (a == "--threads") {
            ok = zahl(wert, e.threads) && e.threads >= 1 && e.threads <= 256;
        } else if (a == "--check-games") {
            ok = zahl(wert, e.pruefspiele) && e.pruefspiele >= 0;
        } else if (a == "--out") {
            e.aus = wert;
            ok = !wert.empty();
        } else {
            std::fprintf(
                stderr, "usage: zb-lernen [--seed N] [--games N] [--strong-games N] [--sample P] "
                        "[--hidden N] [--epochs N] [--threads N] [--check-games N] [--out FILE]\n");
            return 2;
        }
        if (!ok) {
            std::fprintf(stderr, "zb-lernen: %s needs a valid number or name\n", argv[i]);
            return 2;
        }
        befehl.append(" ").append(wert);
        ++i;
    }
    const double beginn = sekunden();
    auto fortschritt = [&](int epoche, double lern, double pruef) {
        std::printf("  epoch %d: training loss %.4f, held-out loss %.4f (%.0f s)\n", epoche, lern,
                    pruef, sekunden() - beginn);
        std::fflush(stdout);
    };

    // First a network from the levels that need none, so that the strong bot can play in the
    // games that follow; the final network learns from both.
    std::printf("games without the strong level: %d\n", e.spiele);
    std::vector<Probe> proben = sammle({anteile(e.spiele, false), e.seed, e.anteil, e.threads});
    std::printf("  %zu positions (%.0f s)\n", proben.size(), sekunden() - beginn);
    Lernbericht erster_bericht;
    Lernauftrag auftrag{e.verborgen, std::max(1, e.epochen / 2), 256, 1e-3, e.seed, 0.05};
    const Netz erstes = trainiere(auftrag, proben, erster_bericht, fortschritt);

    std::printf("games with every level: %d\n", e.starke_spiele);
    std::vector<Probe> zweite =
        sammle({anteile(e.starke_spiele, true), e.seed + 1, e.anteil, e.threads, &erstes});
    std::printf("  %zu positions (%.0f s)\n", zweite.size(), sekunden() - beginn);
    proben.insert(proben.end(), zweite.begin(), zweite.end());
    zweite = {};

    Lernbericht bericht;
    auftrag.epochen = e.epochen;
    auftrag.seed = e.seed + 2;
    const Netz netz = trainiere(auftrag, std::move(proben), bericht, fortschritt);
    const double lernzeit = sekunden() - beginn;

    char zeile[256];
    std::string herkunft = "made by: ";
    herkunft.append(befehl).append("\n");
    std::snprintf(zeile, sizeof zeile,
                  "%d + %d games, a share of %.3g of their positions, seed %llu, %d hidden "
                  "units, %d epochs, %d threads: %.0f s\n",
                  e.spiele, e.starke_spiele, e.anteil, static_cast<unsigned long long>(e.seed),
                  e.verborgen, e.epochen, e.threads, lernzeit);
    herkunft += zeile;
    std::snprintf(zeile, sizeof zeile, "loss: training %.4f, held-out %.4f\n",
                  bericht.verlust.back(), bericht.pruefung.back());
    herkunft += zeile;
    if (e.pruefspiele > 0) {
        const Kalibrierung k =
            kalibriere(netz, {Besetzung::Mischung, e.pruefspiele, e.seed + 1000, 0.2, e.threads});
        std::snprintf(zeile, sizeof zeile,
                      "calibration on %d mix games of seed %llu: error %.4f, Brier %.4f, "
                      "under 1 %%: %lld given, %lld won\n",
                      e.pruefspiele, static_cast<unsigned long long>(e.seed + 1000), k.fehler,
                      k.brier, k.unter_1, k.unter_1_siege);
        herkunft += zeile;
    }
    std::fputs(herkunft.c_str(), stdout);
    std::ofstream datei(e.aus, std::ios::binary | std::ios::trunc);
    datei << netz_schreiben(netz, herkunft);
    if (!datei.flush()) {
        std::fprintf(stderr, "zb-lernen: cannot write %s\n", e.aus.c_str());
        return 1;
    }
    std::printf("wrote %s (%s)\n", e.aus.c_str(), netz_kennung(netz).c_str());
    return 0;
}
