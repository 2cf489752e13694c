// SPDX-License-Identifier: MIT
// The cost of keeping a game on disk: one action of a running game (a roll or a move, now and
// then a chat line) written to the state file, as the server does before it answers anybody.
// Prints the median and the 99th percentile in microseconds.
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_util.h"
#include "gewichte.h"
#include "server/speicher/speicher.h"
#include "server/spiel/bot.h"

using namespace zb;
using namespace zb::server;

int main(int argc, char** argv) {
    const int aktionen = argc > 1 ? std::atoi(argv[1]) : 20000;
    const auto netz = bench::lade_gewichte("zb_bench_speicher");
    std::string ordner = (std::filesystem::temp_directory_path() / "zb-speicher-XXXXXX").string();
    if (!::mkdtemp(ordner.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    Geladen geladen;
    std::string fehler;
    auto speicher = Speicher::oeffne(ordner + "/state.sqlite3", geladen, fehler);
    if (!speicher) {
        std::fprintf(stderr, "%s\n", fehler.c_str());
        return 1;
    }
    // A game as it runs: four seats, a full chat, bots playing every colour.
    Partie p;
    p.nummer = 1;
    p.gestartet = true;
    p.rng.seed(1);
    const char* namen[] = {"Anna", "Bernd", "Carla", "Dora"};
    for (int i = 0; i < ANZAHL_FARBEN; ++i) {
        p.plaetze[i] = {namen[i], VerbindungsId(i + 1), false, "192.168.1." + std::to_string(i)};
    }
    auto chat = [&](std::string zeile) {
        p.chat.push_back(std::move(zeile));
        p.chat_zaehler += 1;
        if (p.chat.size() > MAX_CHAT_ZEILEN) {
            p.chat.pop_front();
        }
    };
    for (int i = 0; i < 100; ++i) {
        chat("Anna: eine Zeile von mittlerer Länge, Nummer " + std::to_string(i));
    }
    std::vector<double> zeiten;
    zeiten.reserve(static_cast<std::size_t>(aktionen));
    for (int n = 0; n < aktionen; ++n) {
        if (p.spiel.beendet) {
            p.spiel = Spiel{};
        }
        bot_aktion(p.spiel, p.rng, Spielweise::Normal, *netz);
        if (n % 10 == 0) {
            chat("Bernd: noch eine Zeile " + std::to_string(n));
        }
        auto beginn = bench::Uhr::now();
        if (!speicher->schreibe(p, fehler)) {
            std::fprintf(stderr, "write failed: %s\n", fehler.c_str());
            return 1;
        }
        zeiten.push_back(bench::mikros_seit(beginn));
    }
    speicher.reset();
    std::filesystem::remove_all(ordner);
    bench::zahl("persist_median_us", bench::median(zeiten));
    bench::zahl("persist_p99_us", bench::quantil(zeiten, 0.99));
    return 0;
}
