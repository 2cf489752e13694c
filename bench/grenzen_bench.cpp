// The server under abuse, from outside:
//
//   zb_bench_grenzen flut PORT SECONDS   three peers flood chat lines and polls without ever
//                                        reading (reconnecting whenever the server drops
//                                        them) while an honest player polls; prints the honest
//                                        player's round trip, quiet and under the flood
//   zb_bench_grenzen leer PORT N         N connections from many loopback addresses join and
//                                        then sit idle; prints when all are in
//
// The server's memory is read from /proc by scripts/bench while this runs.
#include <sys/resource.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench_util.h"
#include "netz.h"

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

int flut(int port, int sekunden) {
    int ehrlich = bench::verbinde(port, "127.0.0.2");
    std::string antwort;
    const std::string beitritt = bench::rahmen(R"({"name": "Ehrlich"})");
    if (ehrlich < 0 || !bench::schreibe_alles(ehrlich, beitritt.data(), beitritt.size()) ||
        !bench::lies_rahmen(ehrlich, antwort)) {
        std::fprintf(stderr, "cannot join\n");
        return 1;
    }
    std::vector<double> ruhig = polle(ehrlich, 3000);

    // Each flooder: a chat line and forty polls per burst, never a read.
    std::string schwall =
        bench::rahmen(R"({"typ": "CHAT", "text": ")" + std::string(200, 'x') + R"("})");
    for (int i = 0; i < 40; ++i) {
        schwall += POLL;
    }
    std::atomic<bool> laeuft{true};
    std::atomic<long> neu_verbunden{0};
    std::vector<std::thread> fluter;
    for (int f = 0; f < 3; ++f) {
        fluter.emplace_back([&, f] {
            // The flooders share a core with the honest player: at the lowest priority they
            // take what it leaves, so its round trip shows the server's delay, not the
            // scheduler's.
            setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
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
    std::vector<double> unter_flut;
    auto ende = Uhr::now() + std::chrono::seconds(sekunden);
    while (Uhr::now() < ende) {
        auto z = polle(ehrlich, 200);
        if (z.empty()) {
            std::fprintf(stderr, "the honest player lost its connection\n");
            break;
        }
        unter_flut.insert(unter_flut.end(), z.begin(), z.end());
    }
    laeuft = false;
    for (auto& t : fluter) {
        t.join();
    }
    bench::zahl("flood_quiet_median_us", bench::median(ruhig));
    bench::zahl("flood_quiet_p99_us", bench::quantil(ruhig, 0.99));
    bench::zahl("flood_median_us", bench::median(unter_flut));
    bench::zahl("flood_p99_us", bench::quantil(unter_flut, 0.99));
    bench::zahl("flood_polls", static_cast<double>(unter_flut.size()));
    bench::zahl("flood_connections", static_cast<double>(neu_verbunden.load()));
    return 0;
}

int leer(int port, int n) {
    rlimit grenze{};
    getrlimit(RLIMIT_NOFILE, &grenze);
    grenze.rlim_cur = grenze.rlim_max;
    setrlimit(RLIMIT_NOFILE, &grenze);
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

} // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "flut") == 0) {
        return flut(std::atoi(argv[2]), std::atoi(argv[3]));
    }
    if (argc == 4 && std::strcmp(argv[1], "leer") == 0) {
        return leer(std::atoi(argv[2]), std::atoi(argv[3]));
    }
    std::fprintf(stderr, "usage: zb_bench_grenzen flut PORT SECONDS | leer PORT N\n");
    return 2;
}
