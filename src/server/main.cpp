// zwirbelbahn-server: reads the command line, then either plays offline games for the
// simulation figures or runs the network server until SIGINT or SIGTERM.
#include <csignal>
#include <cstdio>
#include <iostream>
#include <random>

#include <asio.hpp>

#include "server/optionen.h"
#include "server/server.h"
#include "server/simulation.h"

namespace {

using namespace zb::server;

std::uint64_t zufalls_seed() {
    std::random_device quelle;
    return (std::uint64_t{quelle()} << 32) ^ quelle();
}

int simulation(int spiele, std::uint64_t seed) {
    SimErgebnis e = simuliere(spiele, seed);
    std::printf("games: %d\n", e.spiele);
    std::printf("seed: %llu\n", static_cast<unsigned long long>(seed));
    std::printf("bot wins: %d\n", e.bot_siege);
    std::printf("win rate: %.2f %% (25 %% is par)\n", e.siegquote * 100.0);
    std::printf("games per second: %.0f\n", e.spiele_pro_sekunde);
    std::printf("mean actions per game: %.1f\n", e.mittlere_zuege);
    return 0;
}

int serve(Einstellungen einstellungen) {
    hebe_dateilimit();
    // Everything runs on this one thread, so the reactor needs no locks around its I/O.
    asio::io_context io(ASIO_CONCURRENCY_HINT_UNSAFE_IO);
    Server server(io, einstellungen);
    // Taken over before the server announces that it listens: whoever starts it may stop it as
    // soon as it has read that line.
    asio::signal_set signale(io, SIGINT, SIGTERM);
    signale.async_wait([&](const asio::error_code& ec, int signal) {
        if (ec) {
            return;
        }
        std::cerr << log_zeile(0, signal == SIGINT ? "stopping (SIGINT)" : "stopping (SIGTERM)")
                  << '\n';
        server.stoppe();
    });
    std::string fehler;
    if (!server.starte(fehler)) {
        std::cerr << "zwirbelbahn-server: " << fehler << '\n';
        return 1;
    }
    std::cerr << log_zeile(0, "seed " + std::to_string(einstellungen.seed)) << '\n';
    io.run();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> argumente(argv + 1, argv + argc);
    OptionenErgebnis r = lese_optionen(argumente);
    if (!r.optionen) {
        std::cerr << "zwirbelbahn-server: " << r.fehler << "\n"
                  << "Try 'zwirbelbahn-server --help' for more information.\n";
        return 2;
    }
    Optionen& o = *r.optionen;
    if (o.hilfe) {
        std::cout << HILFE;
        return 0;
    }
    if (!o.seed_gesetzt) {
        o.einstellungen.seed = zufalls_seed();
    }
    if (o.simulate) {
        return simulation(*o.simulate, o.einstellungen.seed);
    }
    return serve(o.einstellungen);
}
