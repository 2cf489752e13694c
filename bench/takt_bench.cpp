// SPDX-License-Identifier: MIT
// Frame rate of the real client, counted from outside. This program plays the game server on
// 127.0.0.1:PORT (the client always joins 5555): it answers the join and every poll with a
// lobby record whose bot names change from reply to reply, so the client draws and presents
// every frame. On the lobby screen the client polls once per frame, so the poll times are the
// frame times. After a warm-up of 30 frames, FRAMES + 1 polls give FRAMES frames; the rate is
// the slope of a straight line fitted through all their times, so that a late wake-up at the
// first or the last frame does not tilt it.
//
// Usage: zb_bench_takt PORT [FRAMES]; then start the client and press "Verbinden".
// Prints frame_rate_fps and the shortest and longest frame (frame_ms_min, frame_ms_max).
#include <poll.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench_util.h"
#include "loopback_sockets.h"

namespace {

using zb::bench::Uhr;

std::string lobby(int n) {
    return R"({"spiel_gestartet": false, "spieler_namen": {"GELB": "Messung", "GRUEN": "Bot )" +
           std::to_string(n) + R"(", "ROT": "Bot )" + std::to_string(n + 1) +
           R"(", "BLAU": "Bot )" + std::to_string(n + 2) +
           R"("}, "ist_bot": {"GELB": false, "GRUEN": true, "ROT": true, "BLAU": true}, )"
           R"("aktueller_spieler_idx": 0, "wuerfel_wert": 1})";
}

int hoere(int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int eins = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &eins, sizeof eins);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 1) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: zb_bench_takt PORT [FRAMES]\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const int frames = argc > 2 ? std::atoi(argv[2]) : 600;
    const int hoerer = hoere(port);
    if (hoerer < 0) {
        std::fprintf(stderr, "zb_bench_takt: port %d is taken\n", port);
        return 1;
    }
    std::printf("listening\n");
    std::fflush(stdout);
    pollfd p{hoerer, POLLIN, 0};
    if (::poll(&p, 1, 60000) != 1) {
        std::fprintf(stderr, "zb_bench_takt: no client within 60 s\n");
        return 1;
    }
    const int fd = ::accept(hoerer, nullptr, nullptr);
    int eins = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &eins, sizeof eins);

    std::string anfrage;
    if (!zb::bench::lies_rahmen(fd, anfrage) || anfrage.rfind(R"({"name")", 0) != 0) {
        std::fprintf(stderr, "zb_bench_takt: the first message was no join\n");
        return 1;
    }
    const std::string beitritt = zb::bench::rahmen(R"({"state": )" + lobby(0) +
                                                   R"(, "meine_farbe": "GELB", "spieler_idx": 0})");
    zb::bench::schreibe_alles(fd, beitritt.data(), beitritt.size());

    constexpr int AUFWAERMEN = 30;
    std::vector<Uhr::time_point> zeiten;
    zeiten.reserve(static_cast<std::size_t>(AUFWAERMEN + frames) + 1);
    while (static_cast<int>(zeiten.size()) <= AUFWAERMEN + frames &&
           zb::bench::lies_rahmen(fd, anfrage)) {
        zeiten.push_back(Uhr::now());
        const std::string antwort = zb::bench::rahmen(lobby(static_cast<int>(zeiten.size())));
        zb::bench::schreibe_alles(fd, antwort.data(), antwort.size());
    }
    ::close(fd);
    ::close(hoerer);
    if (static_cast<int>(zeiten.size()) <= AUFWAERMEN + frames) {
        std::fprintf(stderr, "zb_bench_takt: the client stopped polling after %zu polls\n",
                     zeiten.size());
        return 1;
    }
    zeiten.erase(zeiten.begin(), zeiten.begin() + AUFWAERMEN);
    // Least squares: seconds per frame is the slope of the poll times over the frame numbers.
    const double n = static_cast<double>(zeiten.size());
    const double mitte_x = (n - 1) / 2;
    double mitte_y = 0;
    std::vector<double> y;
    for (const Uhr::time_point& t : zeiten) {
        y.push_back(std::chrono::duration<double>(t - zeiten.front()).count());
        mitte_y += y.back() / n;
    }
    double zaehler = 0;
    double nenner = 0;
    std::vector<double> dauer_ms;
    for (std::size_t i = 0; i < y.size(); ++i) {
        const double dx = static_cast<double>(i) - mitte_x;
        zaehler += dx * (y[i] - mitte_y);
        nenner += dx * dx;
        if (i > 0) {
            dauer_ms.push_back((y[i] - y[i - 1]) * 1000);
        }
    }
    zb::bench::zahl("frame_rate_fps", nenner / zaehler);
    zb::bench::zahl("frame_ms_min", zb::bench::quantil(dauer_ms, 0));
    zb::bench::zahl("frame_ms_max", zb::bench::quantil(dauer_ms, 1));
    return 0;
}
