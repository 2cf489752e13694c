// SPDX-License-Identifier: MIT
// The server under abuse, from outside:
//
//   zb_bench_grenzen flut PORT SECONDS   three peers flood chat lines and polls without ever
//                                        reading (reconnecting whenever the server drops
//                                        them) while an honest player polls; prints the honest
//                                        player's round trip, quiet and under the flood
//   zb_bench_grenzen leer PORT N         N connections from many loopback addresses join and
//                                        then sit idle; prints when all are in
//   zb_bench_grenzen stau PORT N SECONDS N connections from many loopback addresses each start
//                                        a game of bots (which must change every 50 ms: start
//                                        the server with --bot-delay-ms 50) and poll it 100
//                                        times a second without ever reading, rejoining when
//                                        dropped; the three flooders of `flut` run beside them;
//                                        prints the honest player's round trip, quiet and
//                                        under that load
//   zb_bench_grenzen fetzen HTTP_PORT SECONDS PING_EVERY PID
//                                        one WebSocket peer after the other begins a message
//                                        with an empty fragment and sends empty fragments on
//                                        as fast as it can (a ping after every PING_EVERY of
//                                        them, 0 for none), a new one whenever the server
//                                        drops it; prints the peers, the longest a peer
//                                        lasted, and the CPU that server PID used meanwhile,
//                                        in % of one core and per peer
//
// The server's memory is read from /proc by scripts/bench while this runs.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench_util.h"
#include "loopback_sockets.h"

namespace {

using namespace zb;
using bench::Uhr;

const std::string POLL = bench::rahmen(R"({"typ": "GET_STATE"})");

std::vector<double> polle(int fd, int anzahl) {
    std::vector<double> zeiten;
    std::string antwort;
    for (int i = 0; i < anzahl; ++i) {
        auto beginn = Uhr::now();
        if (!bench::schreibe_alles(fd, POLL.data(), POLL.size()) ||
            !bench::lies_rahmen(fd, antwort)) {
            break;
        }
        zeiten.push_back(bench::mikros_seit(beginn));
    }
    return zeiten;
}

// Hundreds of connections need more open files than the soft limit allows.
void hebe_dateilimit() {
    rlimit grenze{};
    getrlimit(RLIMIT_NOFILE, &grenze);
    grenze.rlim_cur = grenze.rlim_max;
    setrlimit(RLIMIT_NOFILE, &grenze);
}

// The honest player: joins from its own address; -1 when it cannot.
int ehrlich_beitreten(int port) {
    int ehrlich = bench::verbinde(port, "127.0.0.2");
    std::string antwort;
    const std::string beitritt = bench::rahmen(R"({"name": "Ehrlich"})");
    if (ehrlich < 0 || !bench::schreibe_alles(ehrlich, beitritt.data(), beitritt.size()) ||
        !bench::lies_rahmen(ehrlich, antwort)) {
        std::fprintf(stderr, "cannot join\n");
        return -1;
    }
    return ehrlich;
}

// Polls of the honest player for `sekunden`, in runs of 200; stops early if it is dropped.
std::vector<double> polle_fuer(int fd, int sekunden) {
    std::vector<double> zeiten;
    auto ende = Uhr::now() + std::chrono::seconds(sekunden);
    while (Uhr::now() < ende) {
        auto z = polle(fd, 200);
        if (z.empty()) {
            std::fprintf(stderr, "the honest player lost its connection\n");
            break;
        }
        zeiten.insert(zeiten.end(), z.begin(), z.end());
    }
    return zeiten;
}

// The honest player's round trips, quiet and under load: PREFIX_quiet_median_us and so on.
void melde_rundreisen(const std::string& art, const std::vector<double>& ruhig,
                      const std::vector<double>& unter_last) {
    bench::zahl(art + "_quiet_median_us", bench::median(ruhig));
    bench::zahl(art + "_quiet_p99_us", bench::quantil(ruhig, 0.99));
    bench::zahl(art + "_median_us", bench::median(unter_last));
    bench::zahl(art + "_p99_us", bench::quantil(unter_last, 0.99));
    bench::zahl(art + "_polls", static_cast<double>(unter_last.size()));
}

// Three peers that flood chat lines and polls without ever reading, reconnecting whenever the
// server drops them, until `laeuft` turns false.
std::vector<std::thread> starte_fluter(int port, std::atomic<bool>& laeuft,
                                       std::atomic<long>& neu_verbunden) {
    std::vector<std::thread> fluter;
    for (int f = 0; f < 3; ++f) {
        fluter.emplace_back([&laeuft, &neu_verbunden, port, f] {
            // The flooders share a core with the honest player: at the lowest priority they
            // take what it leaves, so its round trip shows the server's delay, not the
            // scheduler's.
            setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
            // A chat line and forty polls per burst, never a read.
            std::string schwall =
                bench::rahmen(R"({"typ": "CHAT", "text": ")" + std::string(200, 'x') + R"("})");
            for (int i = 0; i < 40; ++i) {
                schwall += POLL;
            }
            const std::string von = "127.0.0." + std::to_string(10 + f);
            const std::string name = bench::rahmen(R"({"name": "Flut)" + std::to_string(f) + "\"}");
            while (laeuft) {
                int fd = bench::verbinde(port, von.c_str());
                if (fd < 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    continue;
                }
                ++neu_verbunden;
                bool ok = bench::schreibe_alles(fd, name.data(), name.size());
                while (ok && laeuft) {
                    ok = bench::schreibe_alles(fd, schwall.data(), schwall.size());
                }
                ::close(fd);
            }
        });
    }
    return fluter;
}

int flut(int port, int sekunden) {
    int ehrlich = ehrlich_beitreten(port);
    if (ehrlich < 0) {
        return 1;
    }
    std::vector<double> ruhig = polle(ehrlich, 3000);
    std::atomic<bool> laeuft{true};
    std::atomic<long> neu_verbunden{0};
    std::vector<std::thread> fluter = starte_fluter(port, laeuft, neu_verbunden);
    std::vector<double> unter_flut = polle_fuer(ehrlich, sekunden);
    laeuft = false;
    for (auto& t : fluter) {
        t.join();
    }
    melde_rundreisen("flood", ruhig, unter_flut);
    bench::zahl("flood_connections", static_cast<double>(neu_verbunden.load()));
    return 0;
}

int leer(int port, int n) {
    hebe_dateilimit();
    std::vector<int> fds;
    std::string antwort;
    const std::string beitritt = bench::rahmen(R"({"name": "Leer"})");
    for (int i = 0; i < n; ++i) {
        // Forty per address, well within the server's limit per address.
        const std::string von =
            "127.0." + std::to_string(10 + i / 40 / 250) + "." + std::to_string(1 + (i / 40) % 250);
        int fd = bench::verbinde(port, von.c_str());
        if (fd < 0 || !bench::schreibe_alles(fd, beitritt.data(), beitritt.size()) ||
            !bench::lies_rahmen(fd, antwort)) {
            std::fprintf(stderr, "connection %d failed\n", i);
            return 1;
        }
        fds.push_back(fd);
    }
    bench::zahl("idle_connections", static_cast<double>(fds.size()));
    std::printf("ready\n");
    std::fflush(stdout);
    // Held until the caller has read the server's memory and ends this process.
    std::this_thread::sleep_for(std::chrono::seconds(30));
    return 0;
}

// One poller of `stau`: a connection that started its own game of bots and never reads. Its
// receive buffer is kept small, so what it is owed stays with the server, whose memory is what
// is measured.
struct Stauer {
    int fd = -1;
    std::string von;
};

bool stauer_verbinden(int port, Stauer& s, const std::string& name) {
    s.fd = bench::verbinde(port, s.von.c_str());
    if (s.fd < 0) {
        return false;
    }
    int klein = 4096;
    ::setsockopt(s.fd, SOL_SOCKET, SO_RCVBUF, &klein, sizeof klein);
    std::string antwort;
    const std::string anfang =
        bench::rahmen(R"({"name": ")" + name + "\"}") + bench::rahmen(R"({"typ": "START_GAME"})");
    if (!bench::schreibe_alles(s.fd, anfang.data(), anfang.size()) ||
        !bench::lies_rahmen(s.fd, antwort) || !bench::lies_rahmen(s.fd, antwort)) {
        ::close(s.fd);
        s.fd = -1;
        return false;
    }
    ::fcntl(s.fd, F_SETFL, ::fcntl(s.fd, F_GETFL) | O_NONBLOCK);
    return true;
}

int stau(int port, int n, int sekunden) {
    hebe_dateilimit();
    int ehrlich = ehrlich_beitreten(port);
    if (ehrlich < 0) {
        return 1;
    }
    std::vector<double> ruhig = polle(ehrlich, 3000);

    std::atomic<bool> laeuft{true};
    std::atomic<long> neu_verbunden{0};
    std::atomic<long> stau_neu{0};
    std::thread stauend([&] {
        setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
        std::vector<Stauer> stauer(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            // Twenty per address, well within the server's limit per address.
            stauer[static_cast<std::size_t>(i)].von = "127.0.1." + std::to_string(1 + i / 20);
        }
        int runde = 0;
        while (laeuft) {
            auto beginn = Uhr::now();
            for (std::size_t i = 0; i < stauer.size() && laeuft; ++i) {
                Stauer& s = stauer[i];
                if (s.fd < 0) {
                    // A new name each time: a rejoin would take the left seat of a paused game.
                    if (!stauer_verbinden(
                            port, s, "Stau " + std::to_string(i) + "-" + std::to_string(runde))) {
                        continue;
                    }
                    ++stau_neu;
                }
                if (::send(s.fd, POLL.data(), POLL.size(), MSG_NOSIGNAL) < 0 && errno != EAGAIN) {
                    ::close(s.fd); // dropped by the server
                    s.fd = -1;
                }
            }
            ++runde;
            std::this_thread::sleep_until(beginn + std::chrono::milliseconds(10));
        }
        for (Stauer& s : stauer) {
            if (s.fd >= 0) {
                ::close(s.fd);
            }
        }
    });
    std::vector<std::thread> fluter = starte_fluter(port, laeuft, neu_verbunden);
    std::printf("running\n");
    std::fflush(stdout);
    std::vector<double> unter_last = polle_fuer(ehrlich, sekunden);
    laeuft = false;
    stauend.join();
    for (auto& t : fluter) {
        t.join();
    }
    melde_rundreisen("jam", ruhig, unter_last);
    // Every join beyond the first of each poller followed a drop by the server.
    bench::zahl("jam_rejoins", static_cast<double>(stau_neu.load() - n));
    bench::zahl("jam_flood_connections", static_cast<double>(neu_verbunden.load()));
    return 0;
}

// A WebSocket of the play page's, its handshake done; -1 when the server refuses it.
int ws_verbinde(int port) {
    int fd = bench::verbinde(port);
    if (fd < 0) {
        return -1;
    }
    const std::string host = "127.0.0.1:" + std::to_string(port);
    const std::string anfrage = "GET /spielen/ws HTTP/1.1\r\nHost: " + host +
                                "\r\nOrigin: http://" + host +
                                "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
                                "Sec-WebSocket-Version: 13\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n";
    std::string antwort;
    char c = 0;
    bool ok = bench::schreibe_alles(fd, anfrage.data(), anfrage.size());
    while (ok && !antwort.ends_with("\r\n\r\n") && antwort.size() < 4096) {
        ok = bench::lies_alles(fd, &c, 1);
        antwort += c;
    }
    if (!ok || !antwort.starts_with("HTTP/1.1 101")) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The CPU time process `pid` has used so far, in seconds (user and system, from /proc).
double cpu_sekunden(int pid) {
    std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
    if (!f) {
        return 0;
    }
    char zeile[1024] = {};
    const bool gelesen = std::fgets(zeile, sizeof zeile, f) != nullptr;
    std::fclose(f);
    const char* rest = gelesen ? std::strrchr(zeile, ')') : nullptr;
    unsigned long user = 0, system = 0;
    // After the name: state, then 10 fields up to utime and stime.
    if (!rest || std::sscanf(rest + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &user,
                             &system) != 2) {
        return 0;
    }
    return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

int fetzen(int port, int sekunden, int ping_alle, int pid) {
    // Masked frames without payload (the mask is there, the key all zeros).
    const std::string anfang("\x01\x80\0\0\0\0", 6), leer("\x00\x80\0\0\0\0", 6),
        ping("\x89\x80\0\0\0\0", 6);
    std::string stoss;
    for (int i = 1; i <= 1000; ++i) {
        stoss += leer;
        if (ping_alle > 0 && i % ping_alle == 0) {
            stoss += ping;
        }
    }
    const double cpu0 = cpu_sekunden(pid);
    const auto beginn = Uhr::now();
    const auto ende = beginn + std::chrono::seconds(sekunden);
    long verbindungen = 0;
    double laengste = 0;
    while (Uhr::now() < ende) {
        int fd = ws_verbinde(port);
        if (fd < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        ++verbindungen;
        // The pongs are taken, so that the server is never held up writing them.
        std::thread leser([fd] {
            char puffer[4096];
            while (::recv(fd, puffer, sizeof puffer, 0) > 0) {
            }
        });
        const auto seit = Uhr::now();
        bool ok = bench::schreibe_alles(fd, anfang.data(), anfang.size());
        while (ok && Uhr::now() < ende) {
            ok = bench::schreibe_alles(fd, stoss.data(), stoss.size());
        }
        laengste = std::max(laengste, bench::mikros_seit(seit) / 1e6);
        ::shutdown(fd, SHUT_RDWR);
        leser.join();
        ::close(fd);
    }
    const double wand = bench::mikros_seit(beginn) / 1e6;
    const double cpu = cpu_sekunden(pid) - cpu0;
    bench::zahl("fragment_peers", static_cast<double>(verbindungen));
    bench::zahl("fragment_peer_longest_s", laengste);
    bench::zahl("fragment_server_cpu_percent", 100 * cpu / wand);
    bench::zahl("fragment_server_cpu_ms_per_peer",
                1000 * cpu / static_cast<double>(std::max(verbindungen, 1L)));
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "flut") == 0) {
        return flut(std::atoi(argv[2]), std::atoi(argv[3]));
    }
    if (argc == 4 && std::strcmp(argv[1], "leer") == 0) {
        return leer(std::atoi(argv[2]), std::atoi(argv[3]));
    }
    if (argc == 5 && std::strcmp(argv[1], "stau") == 0) {
        return stau(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]));
    }
    if (argc == 6 && std::strcmp(argv[1], "fetzen") == 0) {
        return fetzen(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]),
                      std::atoi(argv[5]));
    }
    std::fprintf(stderr, "usage: zb_bench_grenzen flut PORT SECONDS | leer PORT N | stau PORT N "
                         "SECONDS | fetzen HTTP_PORT SECONDS PING_EVERY PID\n");
    return 2;
}
