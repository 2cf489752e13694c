// SPDX-License-Identifier: MIT
// Poll round trip: NetworkClient::aktualisiere_zustand, the client's poll (send, read, and
// parse and replace the record unless the reply repeats the last one), against the real server,
// versus a bare loopback ping-pong of the very same request and reply bytes. While nothing
// changes, every reply repeats the last. poll_changed_us is the poll that always parses and
// replaces (hole_zustand), the cost of a frame in which the record did change. roll_poll_us is
// a roll followed at once by a poll; roll_poll_nagle_us the same with Nagle's algorithm on.
//
// Usage: zb_bench_poll PORT [POLLS]; the server runs with a long bot delay, so the record stays.
#include <algorithm>
#include <cstdlib>
#include <thread>
#include <vector>

#include "bench_util.h"
#include "loopback_sockets.h"
#include "net/network_client.h"
#include "net/wire.h"

namespace {

using namespace zb;
using bench::Uhr;

// Answers every frame it reads with the given reply bytes, until the peer closes.
void echo_dienst(int hoerer, std::string antwort) {
    int fd = ::accept(hoerer, nullptr, nullptr);
    if (fd < 0) {
        return;
    }
    int eins = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &eins, sizeof eins);
    std::string anfrage;
    while (bench::lies_rahmen(fd, anfrage)) {
        if (!bench::schreibe_alles(fd, antwort.data(), antwort.size())) {
            break;
        }
    }
    ::close(fd);
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: zb_bench_poll PORT [POLLS]\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const int polls = argc > 2 ? std::atoi(argv[2]) : 5000;

    NetworkClient net;
    if (!net.verbinden("127.0.0.1", port, "Messung")) {
        std::fprintf(stderr, "zb_bench_poll: no join on port %d\n", port);
        return 1;
    }
    // A started game with a full chat: the record a player polls in the middle of a game.
    net.starte_spiel();
    for (int i = 0; i < 10; ++i) {
        net.sende_chat("Zeile " + std::to_string(i) + " einer ganz normalen Unterhaltung");
    }

    // The exact bytes of one poll on this connection.
    const std::string anfrage = rahmen(schreibe_json(zustands_nachricht()));
    std::string nutzlast;
    if (!bench::schreibe_alles(net.client, anfrage.data(), anfrage.size()) ||
        !bench::lies_rahmen(net.client, nutzlast)) {
        std::fprintf(stderr, "zb_bench_poll: no reply to the state request\n");
        return 1;
    }
    const std::string antwort = bench::rahmen(nutzlast);

    Json game_state;
    std::vector<double> client_us;
    client_us.reserve(static_cast<std::size_t>(polls));
    for (int i = 0; i < polls; ++i) {
        const auto t0 = Uhr::now();
        net.aktualisiere_zustand(game_state);
        client_us.push_back(bench::mikros_seit(t0));
    }
    std::vector<double> geaendert_us;
    geaendert_us.reserve(static_cast<std::size_t>(polls));
    for (int i = 0; i < polls; ++i) {
        const auto t0 = Uhr::now();
        std::optional<Json> r = net.hole_zustand();
        if (r) {
            game_state = std::move(*r);
        }
        geaendert_us.push_back(bench::mikros_seit(t0));
    }

    // A press on the die: the roll (the server sends no reply to it) and at once the frame's
    // poll. Once on the socket as the client sets it up (TCP_NODELAY), once with Nagle's
    // algorithm back on, where the poll waits for the acknowledgement of the roll.
    const auto wurf_und_poll = [&](int runden) {
        std::vector<double> us;
        us.reserve(static_cast<std::size_t>(runden));
        for (int i = 0; i < runden; ++i) {
            const auto t0 = Uhr::now();
            net.sende_nachricht(wuerfel_nachricht());
            net.aktualisiere_zustand(game_state);
            us.push_back(bench::mikros_seit(t0));
        }
        return us;
    };
    const int wuerfe = std::min(polls, 200);
    const std::vector<double> wurf_us = wurf_und_poll(wuerfe);
    int aus = 0;
    ::setsockopt(net.client, IPPROTO_TCP, TCP_NODELAY, &aus, sizeof aus);
    const std::vector<double> wurf_nagle_us = wurf_und_poll(wuerfe);

    int hoerer = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (::bind(hoerer, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(hoerer, 1) != 0 ||
        ::getsockname(hoerer, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        std::fprintf(stderr, "zb_bench_poll: no loopback listener\n");
        return 1;
    }
    std::thread dienst(echo_dienst, hoerer, antwort);
    int fd = bench::verbinde(ntohs(a.sin_port));
    std::vector<double> roh_us;
    roh_us.reserve(static_cast<std::size_t>(polls));
    std::string gelesen;
    for (int i = 0; i < polls && fd >= 0; ++i) {
        const auto t0 = Uhr::now();
        bench::schreibe_alles(fd, anfrage.data(), anfrage.size());
        bench::lies_rahmen(fd, gelesen);
        roh_us.push_back(bench::mikros_seit(t0));
    }
    ::close(fd);
    dienst.join();
    ::close(hoerer);

    const double c = bench::median(client_us);
    const double r = bench::median(roh_us);
    bench::zahl("poll_reply_bytes", static_cast<double>(nutzlast.size()));
    bench::zahl("poll_client_us", c);
    bench::zahl("poll_changed_us", bench::median(geaendert_us));
    bench::zahl("poll_raw_us", r);
    bench::zahl("poll_ratio", c / r);
    bench::zahl("roll_poll_us", bench::median(wurf_us));
    bench::zahl("roll_poll_p99_us", bench::quantil(wurf_us, 0.99));
    bench::zahl("roll_poll_nagle_us", bench::median(wurf_nagle_us));
    bench::zahl("roll_poll_nagle_p99_us", bench::quantil(wurf_nagle_us, 0.99));
    return 0;
}
