// SPDX-License-Identifier: MIT
// What the server holds under a player who reconnects in a loop and under a flood of games left
// waiting, and what the games held at the cap cost:
//
//   zb_bench_bestand kommen-gehen SECONDS  starts the server (its own state file, web side on),
//                                          has Anna start a game with Bernd, and Bernd reconnect
//                                          from another address as fast as he can for SECONDS;
//                                          prints his rejoins, the game's log entries and replay
//                                          (/api/spiel/1/protokoll), the state file and the
//                                          server's memory
//   zb_bench_bestand flut NETWORKS GAMES   starts the server as above; from NETWORKS loopback
//                                          addresses each starts GAMES games and leaves them
//                                          while Anna plays on; prints the games held, the
//                                          server's memory, the size and rebuild time of
//                                          /api/spiele, the state file, and the games a
//                                          restart on that file brings back
//   zb_bench_bestand voll GAMES [CHAR]     in this process, without network: GAMES games held
//                                          at once, each with as much chat in its log as it
//                                          keeps, played to its end with its human still there
//                                          and a full chat after it, all of the longest lines,
//                                          made of CHAR (default x; a 4-byte character is the
//                                          worst); prints the memory they take
//   zb_bench_bestand chat HOURS [CHAR]     in this process, without network, on a state file of
//                                          its own: four humans from four networks in one
//                                          started game chat as fast as the rate lets them, the
//                                          longest lines of CHAR, for HOURS of the manager's
//                                          clock, each line written as the server writes it;
//                                          prints the lines, what the game's log holds, the
//                                          memory it takes and the state file, and the same
//                                          per day of such chat
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_util.h"
#include "gewichte.h"
#include "loopback_sockets.h"
#include "server/speicher/speicher.h"
#include "server/spiel/texte.h"
#include "server/verwaltung/chat.h"
#include "server/verwaltung/verwaltung.h"

extern char** environ;

namespace {

using namespace zb;
using bench::Uhr;
namespace fs = std::filesystem;

// Resident memory of a process in MB, from /proc.
double rss_mb(pid_t pid = 0) {
    std::ifstream status(pid ? "/proc/" + std::to_string(pid) + "/status" : "/proc/self/status");
    std::string zeile;
    while (std::getline(status, zeile)) {
        if (zeile.rfind("VmRSS:", 0) == 0) {
            return std::atof(zeile.c_str() + 6) / 1024.0;
        }
    }
    return 0;
}

// A file's size in MB (the state file, or its write-ahead log beside it, which SQLite folds
// back into it every thousand pages or so).
double datei_mb(const std::string& pfad) {
    std::error_code ec;
    const auto n = fs::file_size(pfad, ec);
    return ec ? 0 : static_cast<double>(n) / 1048576.0;
}

// The server binary on free loopback ports with its web side, bots frozen, its log in the
// folder of its state file.
struct Server {
    pid_t pid = 0;
    int port = 0;
    int http = 0;

    bool starte(const std::string& datei, int nummer) {
        const std::string log = datei + ".log" + std::to_string(nummer);
        std::vector<std::string> args = {
            ZB_SERVER_PROGRAMM, "--listen",         "127.0.0.1", "--port", "0",
            "--http",           "127.0.0.1:0",      "--state",   datei,    "--bot-delay-ms",
            "3600000",          "--turn-timeout-s", "86400",     "--seed", "1"};
        std::vector<char*> argv;
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t aktionen;
        posix_spawn_file_actions_init(&aktionen);
        posix_spawn_file_actions_addopen(&aktionen, 2, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        const int rc = posix_spawn(&pid, argv[0], &aktionen, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&aktionen);
        if (rc != 0) {
            return false;
        }
        for (int i = 0; i < 500 && (port == 0 || http == 0); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::stringstream text;
            text << std::ifstream(log).rdbuf();
            port = zahl_nach(text.str(), "listening on 127.0.0.1:");
            http = zahl_nach(text.str(), "web side on http://127.0.0.1:");
        }
        return port != 0 && http != 0;
    }
    void stoppe() {
        ::kill(pid, SIGTERM);
        ::waitpid(pid, nullptr, 0);
    }
    static int zahl_nach(const std::string& text, const std::string& davor) {
        const auto i = text.find(davor);
        return i == std::string::npos ? 0 : std::atoi(text.c_str() + i + davor.size());
    }
};

// One GET over its own connection; the body, empty on failure.
std::string hole(int port, const std::string& pfad) {
    const int fd = bench::verbinde(port);
    const std::string anfrage =
        "GET " + pfad + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    std::string antwort;
    if (fd >= 0 && bench::schreibe_alles(fd, anfrage.data(), anfrage.size())) {
        char stueck[65536];
        ssize_t n = 0;
        while ((n = ::recv(fd, stueck, sizeof stueck, 0)) > 0) {
            antwort.append(stueck, static_cast<std::size_t>(n));
        }
    }
    if (fd >= 0) {
        ::close(fd);
    }
    const auto kopf_ende = antwort.find("\r\n\r\n");
    return kopf_ende == std::string::npos ? std::string() : antwort.substr(kopf_ende + 4);
}

std::size_t zaehle(const std::string& text, const std::string& was) {
    std::size_t n = 0;
    for (auto i = text.find(was); i != std::string::npos; i = text.find(was, i + 1)) {
        ++n;
    }
    return n;
}

// The games /api/spiele tells of: those it lists and the count of the rest it leaves out.
std::size_t spiele_in(const std::string& liste) {
    std::size_t weitere = 0;
    if (auto i = liste.find("\"weitere\":"); i != std::string::npos) {
        weitere = std::strtoul(liste.c_str() + i + 10, nullptr, 10);
    }
    return zaehle(liste, "\"nummer\":") + weitere;
}

// A connection to 127.0.0.1:port from the loopback address `von`. The port is picked at
// connect, not at bind (IP_BIND_ADDRESS_NO_PORT): a bind that picks it searches past every
// port of the address still in TIME_WAIT, which soon costs milliseconds per reconnect.
int verbinde(int port, const char* von) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int eins = 1;
    ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &eins, sizeof eins);
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &eins, sizeof eins);
    sockaddr_in q{};
    q.sin_family = AF_INET;
    ::inet_pton(AF_INET, von, &q.sin_addr);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && (::bind(fd, reinterpret_cast<sockaddr*>(&q), sizeof q) != 0 ||
                    ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A player's connection that has joined (and, if asked, started its game); -1 on failure. The
// join reply is kept in `antwort`.
int tritt_bei(int port, const char* von, const std::string& name, bool starten,
              std::string& antwort) {
    int fd = verbinde(port, von);
    const std::string anfang = bench::rahmen(R"({"name": ")" + name + "\"}") +
                               (starten ? bench::rahmen(R"({"typ": "START_GAME"})") : "");
    if (fd < 0 || !bench::schreibe_alles(fd, anfang.data(), anfang.size()) ||
        !bench::lies_rahmen(fd, antwort) || (starten && !bench::lies_rahmen(fd, antwort))) {
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    return fd;
}

std::string frischer_ordner() {
    const fs::path ordner = fs::temp_directory_path() / ("zb-bestand-" + std::to_string(getpid()));
    fs::remove_all(ordner);
    fs::create_directories(ordner);
    return ordner.string();
}

int kommen_gehen(int sekunden) {
    const std::string ordner = frischer_ordner();
    const std::string datei = ordner + "/state.sqlite3";
    Server s;
    if (!s.starte(datei, 1)) {
        std::fprintf(stderr, "the server did not start\n");
        return 1;
    }
    const double rss_vorher = rss_mb(s.pid);
    std::string antwort;
    const int anna = tritt_bei(s.port, "127.0.0.1", "Anna", false, antwort);
    int bernd = tritt_bei(s.port, "127.0.0.2", "Bernd", false, antwort);
    const std::string start = bench::rahmen(R"({"typ": "START_GAME"})");
    if (anna < 0 || bernd < 0 || !bench::schreibe_alles(anna, start.data(), start.size()) ||
        !bench::lies_rahmen(anna, antwort)) {
        std::fprintf(stderr, "cannot start the game\n");
        return 1;
    }
    const std::string ruhig = hole(s.http, "/api/spiel/1/protokoll");
    long zurueck = 0;
    long versuche = 0;
    const auto ende = Uhr::now() + std::chrono::seconds(sekunden);
    while (Uhr::now() < ende && bernd >= 0) {
        ::close(bernd);
        bernd = tritt_bei(s.port, "127.0.0.2", "Bernd", false, antwort);
        ++versuche;
        // A join read before the server saw the last close finds the seat taken: a new lobby.
        zurueck += antwort.find(R"("spieler_idx":1,)") != std::string::npos ? 1 : 0;
    }
    const std::string unruhig = hole(s.http, "/api/spiel/1/protokoll");
    bench::zahl("rejoin_seconds", sekunden);
    bench::zahl("rejoin_joins", static_cast<double>(versuche));
    bench::zahl("rejoin_back_to_the_seat", static_cast<double>(zurueck));
    bench::zahl("rejoin_quiet_replay_bytes", static_cast<double>(ruhig.size()));
    bench::zahl("rejoin_replay_bytes", static_cast<double>(unruhig.size()));
    bench::zahl("rejoin_quiet_log_entries", static_cast<double>(zaehle(ruhig, "{\"zeit_ms\":")));
    bench::zahl("rejoin_log_entries", static_cast<double>(zaehle(unruhig, "{\"zeit_ms\":")));
    bench::zahl("rejoin_state_file_mb", datei_mb(datei));
    bench::zahl("rejoin_state_wal_mb", datei_mb(datei + "-wal"));
    bench::zahl("rejoin_server_mb_before", rss_vorher);
    bench::zahl("rejoin_server_mb", rss_mb(s.pid));
    ::close(anna);
    ::close(bernd);
    s.stoppe();
    fs::remove_all(ordner);
    return 0;
}

// The median time of a fresh /api/spiele, each after a change of Anna's game (a chat line).
double spieleliste_ms(const Server& s, int anna, int mal) {
    std::vector<double> zeiten;
    std::string antwort;
    for (int i = 0; i < mal; ++i) {
        const std::string chat = bench::rahmen(R"({"typ": "CHAT", "text": "x"})");
        bench::schreibe_alles(anna, chat.data(), chat.size());
        bench::lies_rahmen(anna, antwort);
        const auto beginn = Uhr::now();
        hole(s.http, "/api/spiele");
        zeiten.push_back(bench::mikros_seit(beginn) / 1000.0);
    }
    return bench::median(zeiten);
}

int flut(int netze, int je_netz) {
    const std::string ordner = frischer_ordner();
    const std::string datei = ordner + "/state.sqlite3";
    Server s;
    if (!s.starte(datei, 1)) {
        std::fprintf(stderr, "the server did not start\n");
        return 1;
    }
    const double rss_vorher = rss_mb(s.pid);
    std::string antwort;
    const int anna = tritt_bei(s.port, "127.0.0.1", "Anna", true, antwort);
    const auto beginn = Uhr::now();
    for (int n = 0; n < netze; ++n) {
        const std::string von =
            "127.1." + std::to_string(n / 250) + "." + std::to_string(n % 250 + 1);
        for (int i = 0; i < je_netz; ++i) {
            const std::string name = "Flut " + std::to_string(n) + "-" + std::to_string(i);
            const int fd = tritt_bei(s.port, von.c_str(), name, true, antwort);
            if (fd < 0) {
                std::fprintf(stderr, "a join from %s failed\n", von.c_str());
                return 1;
            }
            ::close(fd);
        }
    }
    const double flut_s = bench::mikros_seit(beginn) / 1e6;
    // The last leavings are handled once the server has read them; a moment is plenty.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const std::string liste = hole(s.http, "/api/spiele");
    bench::zahl("flood_networks", netze);
    bench::zahl("flood_games_started", static_cast<double>(netze) * je_netz);
    bench::zahl("flood_seconds", flut_s);
    bench::zahl("flood_games_held", static_cast<double>(spiele_in(liste)));
    bench::zahl("flood_server_mb_before", rss_vorher);
    bench::zahl("flood_server_mb", rss_mb(s.pid));
    bench::zahl("flood_game_list_bytes", static_cast<double>(liste.size()));
    bench::zahl("flood_game_list_after_change_ms", spieleliste_ms(s, anna, 20));
    bench::zahl("flood_state_file_mb", datei_mb(datei));
    bench::zahl("flood_state_wal_mb", datei_mb(datei + "-wal"));
    ::close(anna);
    s.stoppe();
    Server wieder;
    if (!wieder.starte(datei, 2)) {
        std::fprintf(stderr, "the server did not start again\n");
        return 1;
    }
    bench::zahl("flood_games_after_restart",
                static_cast<double>(spiele_in(hole(wieder.http, "/api/spiele"))));
    wieder.stoppe();
    fs::remove_all(ordner);
    return 0;
}

// Plays game `n` to its end: its human sleeps through every turn and the bot plays it.
void spiele_aus(server::Verwaltung& v, server::PartieNr n, std::int64_t& t) {
    while (v.partie(n) && !v.partie(n)->spiel.beendet) {
        t += 60000;
        v.takt(t);
    }
}

int voll(int spiele, const std::string& zeichen) {
    // Read before the first figure, so that the weights do not count as held by the games.
    const auto netz = bench::lade_gewichte("zb_bench_bestand");
    server::Vorgaben vorgaben;
    vorgaben.max_partien = static_cast<std::size_t>(spiele); // more than the default may be asked
    server::Verwaltung v(vorgaben, 1, nullptr, *netz);
    const double vorher = rss_mb();
    std::int64_t t = 0;
    std::string zeile;
    for (std::size_t i = 0; i < server::MAX_CHAT; ++i) {
        zeile += zeichen;
    }
    std::size_t aktionen = 0;
    for (int i = 0; i < spiele; ++i) {
        const auto id = static_cast<server::VerbindungsId>(i + 1);
        const std::string von = "10." + std::to_string(i / 65536 % 256) + "." +
                                std::to_string(i / 256 % 256) + "." + std::to_string(i % 256);
        const server::PartieNr n = v.beitreten(id, "Spieler " + std::to_string(i), von, t).partie;
        // As much chat as the log keeps, then a full chat after the end, one line per chat window
        // so that the rate lets each in.
        while (v.partie(n)->chat_ausgelassen == 0) {
            t += server::CHAT_FENSTER_MS;
            v.chat(id, zeile, t);
        }
        v.starten(id, t);
        spiele_aus(v, n, t);
        for (std::size_t k = 0; k < server::MAX_CHAT_ZEILEN; ++k) {
            t += server::CHAT_FENSTER_MS;
            v.chat(id, zeile, t);
        }
        v.zustand(id); // the record every poll shares, cached
        aktionen += v.partie(n)->protokoll.size();
    }
    const double nachher = rss_mb();
    bench::zahl("held_games", spiele);
    bench::zahl("held_log_entries_per_game", static_cast<double>(aktionen) / spiele);
    bench::zahl("held_mb", nachher - vorher);
    bench::zahl("held_kb_per_game", (nachher - vorher) * 1024.0 / spiele);
    return 0;
}

int chat(double stunden, const std::string& zeichen) {
    const auto netz = bench::lade_gewichte("zb_bench_bestand");
    const std::string ordner = frischer_ordner();
    const std::string datei = ordner + "/state.sqlite3";
    server::Geladen geladen;
    std::string fehler;
    auto speicher = server::Speicher::oeffne(datei, geladen, fehler);
    if (!speicher) {
        std::fprintf(stderr, "%s\n", fehler.c_str());
        return 1;
    }
    server::Verwaltung v(server::Vorgaben{}, 1, nullptr, *netz);
    auto sichere = [&] {
        for (server::PartieNr n : v.nimm_geaenderte()) {
            const server::Partie* p = v.partie(n);
            if (p && p->gestartet && !speicher->schreibe(*p, fehler)) {
                std::fprintf(stderr, "write failed: %s\n", fehler.c_str());
                return false;
            }
        }
        return true;
    };
    const double vorher = rss_mb();
    std::string zeile;
    for (std::size_t i = 0; i < server::MAX_CHAT; ++i) {
        zeile += zeichen;
    }
    std::int64_t t = 0;
    const server::PartieNr n = v.beitreten(1, "Anna", "10.0.0.1", t).partie;
    for (server::VerbindungsId id = 2; id <= 4; ++id) {
        v.beitreten(id, "Spieler " + std::to_string(id), "10.0.0." + std::to_string(id), t);
    }
    v.starten(1, t);
    // The manager's timers never run: the game stays at its first turn, nobody's time runs out,
    // and all that changes it is the chat. Each seat sends one line whenever its rate allows.
    const auto ende = static_cast<std::int64_t>(stunden * 3600000.0);
    const std::int64_t abstand = server::CHAT_FENSTER_MS / server::CHAT_ZEILEN_PRO_FENSTER;
    std::uint64_t zeilen = 0;
    const auto beginn = Uhr::now();
    for (; t < ende; t += abstand) {
        for (server::VerbindungsId id = 1; id <= 4; ++id) {
            const std::uint64_t davor = v.partie(n)->chat_zaehler;
            v.chat(id, zeile, t);
            zeilen += v.partie(n)->chat_zaehler - davor;
            if (!sichere()) {
                return 1;
            }
        }
    }
    const double dauer_s = bench::mikros_seit(beginn) / 1e6;
    const server::Partie& p = *v.partie(n);
    std::size_t chat_bytes = 0;
    std::size_t chat_eintraege = 0;
    for (const server::Aktion& a : p.protokoll) {
        if (a.art == server::Aktion::Art::Chat) {
            chat_bytes += a.text.size();
            ++chat_eintraege;
        }
    }
    const double gehalten = rss_mb() - vorher;
    speicher.reset(); // closing folds the write-ahead log back into the file
    const double tage = stunden / 24.0;
    bench::zahl("chat_hours", stunden);
    bench::zahl("chat_lines", static_cast<double>(zeilen));
    bench::zahl("chat_seconds", dauer_s);
    bench::zahl("chat_log_entries", static_cast<double>(p.protokoll.size()));
    bench::zahl("chat_log_chat_entries", static_cast<double>(chat_eintraege));
    bench::zahl("chat_log_chat_kb", static_cast<double>(chat_bytes) / 1024.0);
    bench::zahl("chat_held_mb", gehalten);
    bench::zahl("chat_state_file_mb", datei_mb(datei) + datei_mb(datei + "-wal"));
    bench::zahl("chat_state_file_mb_per_day", (datei_mb(datei) + datei_mb(datei + "-wal")) / tage);
    bench::zahl("chat_held_mb_per_day", gehalten / tage);
    fs::remove_all(ordner);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    const std::string art = argc > 1 ? argv[1] : "";
    auto arg = [&](int i, int standard) { return argc > i ? std::atoi(argv[i]) : standard; };
    // Hundreds of connections need more open files than the soft limit allows.
    rlimit grenze{};
    getrlimit(RLIMIT_NOFILE, &grenze);
    grenze.rlim_cur = grenze.rlim_max;
    setrlimit(RLIMIT_NOFILE, &grenze);
    if (art == "kommen-gehen") {
        return kommen_gehen(arg(2, 40));
    }
    if (art == "flut") {
        return flut(arg(2, 300), arg(3, 17));
    }
    if (art == "voll") {
        return voll(arg(2, 2000), argc > 3 ? argv[3] : "x");
    }
    if (art == "chat") {
        return chat(argc > 2 ? std::atof(argv[2]) : 24.0, argc > 3 ? argv[3] : "x");
    }
    std::fprintf(stderr, "usage: zb_bench_bestand kommen-gehen SECONDS | flut NETWORKS GAMES | "
                         "voll GAMES [CHAR] | chat HOURS [CHAR]\n");
    return 2;
}
