// SPDX-License-Identifier: MIT
// zwirbelbahn-server: reads the command line, then either plays offline games for the
// simulation figures or runs the network server until SIGINT or SIGTERM.
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <random>
#include <thread>

#include <boost/asio.hpp>

#include "server/dienst/bewertung_datei.h"
#include "server/dienst/server.h"
#include "server/programm/ausfuhr.h"
#include "server/programm/optionen.h"
#include "server/programm/simulation.h"
#include "server/speicher/speicher.h"
#include "server/spiel/bewertung.h"
#include "server/web/web.h"

namespace {

using namespace zb::server;

std::uint64_t zufalls_seed() {
    std::random_device quelle;
    return (std::uint64_t{quelle()} << 32) ^ quelle();
}

int simulation(const Optionen& o, const Netz& netz) {
    SimAuftrag a;
    a.spiele = *o.simulate;
    a.seed = o.einstellungen.seed;
    a.stufe = o.einstellungen.bot_stufe;
    a.gegner = o.gegner;
    a.threads = o.threads > 0 ? o.threads
                              : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    SimErgebnis e = simuliere(netz, a);
    std::printf("games: %d\n", e.spiele);
    std::printf("seed: %llu\n", static_cast<unsigned long long>(a.seed));
    std::printf("bot level: %s against 3 x %s\n", spielweise_name(a.stufe).data(),
                spielweise_name(a.gegner).data());
    std::printf("bot wins: %d\n", e.bot_siege);
    std::printf("win rate: %.2f %% (25 %% is par)\n", e.siegquote * 100.0);
    std::printf("95 %% interval: %.2f - %.2f %%\n", e.quote_unten * 100.0, e.quote_oben * 100.0);
    // Computed like the win rate, so that the first place and the win rate read the same.
    auto anteil = [&](int platz) {
        return static_cast<double>(e.plaetze[platz]) / std::max(1, e.spiele) * 100.0;
    };
    std::printf("placings: 1st %.2f %%, 2nd %.2f %%, 3rd %.2f %%, 4th %.2f %% (%d / %d / %d / %d "
                "games)\n",
                anteil(0), anteil(1), anteil(2), anteil(3), e.plaetze[0], e.plaetze[1],
                e.plaetze[2], e.plaetze[3]);
    std::printf("mean placing: %.3f (2.5 is par), 95 %% interval %.3f - %.3f (normal "
                "approximation over the groups of four games that share their dice)\n",
                e.mittlerer_platz, e.platz_unten, e.platz_oben);
    std::printf("games per second: %.0f\n", e.spiele_pro_sekunde);
    std::printf("threads: %d\n", a.threads);
    std::printf("mean actions per game: %.1f\n", e.mittlere_zuege);
    if (a.stufe == Spielweise::Stark) {
        std::printf(
            "think time (CPU) per move with a choice: median %.2f ms, p99 %.2f ms, max %.2f ms "
            "(%lld moves; %lld forced moves not searched)\n",
            e.denkzeit_median_ms, e.denkzeit_p99_ms, e.denkzeit_max_ms, e.entscheidungen,
            e.erzwungen);
    }
    return 0;
}

// The state file to use: as given, none for "none", else the user's default file.
std::optional<std::string> zustand_datei(const std::optional<std::string>& angegeben) {
    if (angegeben) {
        return *angegeben == "none" ? std::string() : *angegeben;
    }
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        const passwd* pw = getpwuid(getuid());
        home = pw ? pw->pw_dir : nullptr;
    }
    return standard_zustand_datei(std::getenv("XDG_STATE_HOME"), home);
}

int serve(Einstellungen einstellungen, const std::optional<zb::web::WebEinstellungen>& web_e,
          std::shared_ptr<const Netz> netz) {
    const std::uint64_t dateilimit = hebe_dateilimit();
    if (auto warnung = dateilimit_warnung(dateilimit, einstellungen.max_verbindungen,
                                          web_e ? web_e->max_klienten : 0)) {
        std::cerr << log_zeile(0, *warnung) << '\n';
    }
    // With a file size limit in force, a write past it must fail like a full disk (the game
    // goes on in memory) instead of the signal ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    // Everything runs on this one thread, so the reactor needs no locks around its I/O.
    boost::asio::io_context io(BOOST_ASIO_CONCURRENCY_HINT_UNSAFE_IO);
    // Taken over before the server announces that it listens: whoever starts it may stop it as
    // soon as it has read that line.
    boost::asio::signal_set signale(io, SIGINT, SIGTERM);
    // A server that stops by itself (nobody played for a while) lets run() return.
    std::function<void()> web_stoppen = [] {};
    einstellungen.beim_selbst_stoppen = [&] {
        signale.cancel();
        web_stoppen();
    };
    const std::string kennung = netz_kennung(*netz);
    Server server(io, einstellungen, std::move(netz));
    signale.async_wait([&](const boost::system::error_code& ec, int signal) {
        if (ec) {
            return;
        }
        std::cerr << log_zeile(0, signal == SIGINT ? "stopping (SIGINT)" : "stopping (SIGTERM)")
                  << '\n';
        server.stoppe();
        web_stoppen();
    });
    std::string fehler;
    if (!server.starte(fehler)) {
        std::cerr << "zwirbelbahn-server: " << fehler << '\n';
        return 1;
    }
    std::optional<zb::web::Web> web;
    if (web_e) {
        web.emplace(server, *web_e);
        web_stoppen = [&web] { web->stoppe(); };
        if (!web->starte(fehler)) {
            std::cerr << "zwirbelbahn-server: " << fehler << '\n';
            server.stoppe();
            return 1;
        }
        const std::string& a = web_e->adresse;
        const std::string host = a.find(':') != std::string::npos ? "[" + a + "]" : a;
        std::cerr << log_zeile(0, "web side on http://" + host + ":" + std::to_string(web->port()) +
                                      "/")
                  << '\n';
    }
    std::cerr << log_zeile(0, "seed " + std::to_string(einstellungen.seed) + ", bot level " +
                                  std::string(spielweise_name(einstellungen.bot_stufe)) +
                                  ", evaluation " + kennung)
              << '\n';
    io.run();
    return 0;
}

// --export: the file is opened for reading only, and nothing is written to it.
int exportiere_partie(const std::string& datei, PartieNr nummer) {
    std::string fehler;
    auto speicher = Speicher::oeffne_lesend(datei, fehler);
    std::optional<std::string> json;
    if (speicher) {
        json = exportiere(*speicher, nummer, fehler);
    }
    if (!json) {
        std::cerr << "zwirbelbahn-server: " << fehler << '\n';
        return 1;
    }
    std::cout << *json;
    return std::cout.flush() ? 0 : 1;
}

// --check-ratings: the file is opened for reading only. Exit 0 when every rating on file is what
// the games give, 1 for a difference or a file that cannot be read.
int pruefe_wertungen(const std::string& datei) {
    std::string fehler;
    auto speicher = Speicher::oeffne_lesend(datei, fehler);
    std::optional<Wertungspruefung> p;
    if (speicher) {
        p = speicher->pruefe_wertungen(fehler);
    }
    if (!p) {
        std::cerr << "zwirbelbahn-server: " << fehler << '\n';
        return 1;
    }
    std::cout << "ratings of " << datei << ": " << p->namen << " names on file, " << p->spiele
              << " finished games counted again: ";
    if (p->unterschiede.empty()) {
        std::cout << "all agree\n";
        return std::cout.flush() ? 0 : 1;
    }
    std::cout << p->unterschiede.size() << " differ\n";
    for (const std::string& zeile : p->unterschiede) {
        std::cout << "  " << zeile << '\n';
    }
    std::cout.flush();
    return 1;
}

// The web side's settings from --http and the options beside it, its address resolved as
// --listen's is (`listen`, already resolved, when --http gives none); false, with the reason,
// when it does not resolve.
bool web_einstellungen(const Optionen& o, const std::string& listen, zb::web::WebEinstellungen& web,
                       std::string& fehler) {
    std::string http_adresse;
    lese_http_adresse(*o.http, http_adresse, web.port);
    if (http_adresse.empty()) {
        web.adresse = listen;
    } else {
        auto a = listen_adresse(http_adresse, fehler);
        if (!a) {
            fehler.replace(fehler.find("--listen"), 8, "--http");
            return false;
        }
        web.adresse = *a;
    }
    web.max_klienten = o.http_max_klienten;
    web.max_pro_netz = o.einstellungen.max_pro_adresse;
    web.max_ausgang_gesamt = o.http_max_ausgang;
    web.max_ausgang_pro_netz = o.http_max_ausgang / 4;
    web.max_live = o.http_max_live;
    web.max_live_pro_netz = o.http_max_live_pro_netz;
    web.host_namen = o.http_hosts;
    return true;
}

int falsche_befehlszeile(const std::string& fehler) {
    std::cerr << "zwirbelbahn-server: " << fehler << "\n"
              << "Try 'zwirbelbahn-server --help' for more information.\n";
    return 2;
}

} // namespace

// Everything on the command line is checked, the listen address resolved too, before anything
// is opened: a mistake there ends the program with status 2 and leaves every file untouched.
int main(int argc, char** argv) {
    std::vector<std::string> argumente(argv + 1, argv + argc);
    OptionenErgebnis r = lese_optionen(argumente);
    if (!r.optionen) {
        return falsche_befehlszeile(r.fehler);
    }
    Optionen& o = *r.optionen;
    if (o.hilfe) {
        std::cout << HILFE;
        return 0;
    }
    if (o.version) {
        std::cout << VERSION_ZEILE;
        return 0;
    }
    std::string fehler;
    auto adresse = listen_adresse(o.einstellungen.listen, fehler);
    if (!adresse) {
        return falsche_befehlszeile(fehler);
    }
    o.einstellungen.listen = *adresse;
    std::optional<zb::web::WebEinstellungen> web;
    if (o.http && !web_einstellungen(o, *adresse, web.emplace(), fehler)) {
        return falsche_befehlszeile(fehler);
    }
    if (!o.seed_gesetzt) {
        o.einstellungen.seed = zufalls_seed();
    }
    // The strong bot and the analysis need the weights; a server without them is not started
    // at all, and before the state file or a port is opened, so that nothing is touched. Only
    // the export and the ratings' check do without them; a simulation comes first and plays
    // even when an --export is given beside it.
    std::shared_ptr<const Netz> netz;
    if (o.simulate || (!o.export_nr && !o.wertungen_pruefen)) {
        netz = lade_bewertung(o.bewertung.value_or(standard_bewertung_datei()), fehler);
        if (!netz) {
            std::cerr << "zwirbelbahn-server: " << fehler
                      << (o.bewertung ? "" : " (give --evaluation FILE for weights elsewhere)")
                      << '\n';
            return 1;
        }
    }
    if (o.simulate) {
        return simulation(o, *netz);
    }
    auto datei = zustand_datei(o.zustand);
    if (!datei) {
        std::cerr << "zwirbelbahn-server: no home folder for the state file; give --state FILE "
                     "or --state none\n";
        return 1;
    }
    if (o.export_nr || o.wertungen_pruefen) {
        if (datei->empty()) {
            return falsche_befehlszeile(std::string(o.export_nr ? "--export" : "--check-ratings") +
                                        " needs a state file (--state FILE)");
        }
        return o.export_nr ? exportiere_partie(*datei, *o.export_nr) : pruefe_wertungen(*datei);
    }
    o.einstellungen.zustand_datei = *datei;
    return serve(o.einstellungen, web, std::move(netz));
}
