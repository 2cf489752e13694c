// SPDX-License-Identifier: MIT
// Load generator: CONNS connections polling in closed loops for SECONDS, one request in flight
// per connection, on one thread. Prints requests per second and the round-trip percentiles.
//
//   zb_bench_load zb PORT CONNS SECONDS           game server: join (four per game), seat 0
//                                                  starts each game, then GET_STATE polls
//   zb_bench_load resp PORT CONNS SECONDS BYTES   Redis: SET one value of BYTES bytes, then GET
#include <poll.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench_util.h"
#include "loopback_sockets.h"

namespace {

using namespace zb;
using bench::Uhr;

// State of one connection in the measured loop: puffer collects reply bytes until a whole reply is
// there, gesendet is the start time of the request now in flight. Entry i of leitungen and entry i
// of pfds are the same socket.
struct Leitung {
    int fd = -1;
    std::string puffer;
    Uhr::time_point gesendet;
};

// Length of the complete reply at the start of buf, or 0 while it is incomplete.
std::size_t zb_antwort(const std::string& buf) {
    if (buf.size() < 4) {
        return 0;
    }
    // n includes the four header bytes, because the caller erases exactly n bytes: a header of 00
    // 00 01 2C announces 300 payload bytes and gives 304.
    const std::size_t n = 4 + bench::laenge(reinterpret_cast<const unsigned char*>(buf.data()));
    return buf.size() >= n ? n : 0;
}

// A RESP bulk string "$N\r\n<N bytes>\r\n" (or a simple "+OK\r\n").
std::size_t resp_antwort(const std::string& buf) {
    const std::size_t zeile = buf.find("\r\n");
    if (zeile == std::string::npos) {
        return 0;
    }
    // A one-line reply ends at its line break: for "+OK\r\n" zeile is 3, so the length is 5.
    if (buf[0] != '$') {
        return zeile + 2;
    }
    const long n = std::atol(buf.c_str() + 1);
    // For "$1000\r\n" zeile is 5, so the reply takes 5 + 2 + 1000 + 2 = 1009 bytes. The null reply
    // "$-1\r\n" has no body and no second line break, so it ends after 5.
    const std::size_t ganz = zeile + 2 + (n < 0 ? 0 : static_cast<std::size_t>(n) + 2);
    return buf.size() >= ganz ? ganz : 0;
}

// Encodes a command as a RESP array of bulk strings; {"GET", "zustand"} becomes
// "*2\r\n$3\r\nGET\r\n$7\r\nzustand\r\n".
std::string resp_befehl(const std::vector<std::string>& teile) {
    std::string r = "*";
    r.append(std::to_string(teile.size())).append("\r\n");
    for (const std::string& t : teile) {
        r.append("$").append(std::to_string(t.size())).append("\r\n").append(t).append("\r\n");
    }
    return r;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: zb_bench_load zb|resp PORT CONNS SECONDS [BYTES]\n");
        return 2;
    }
    const bool resp = std::strcmp(argv[1], "resp") == 0;
    const int port = std::atoi(argv[2]);
    const int anzahl = std::atoi(argv[3]);
    const double sekunden = std::atof(argv[4]);
    const std::string name = resp ? "redis" : "server";

    std::vector<Leitung> leitungen(static_cast<std::size_t>(anzahl));
    std::string anfrage;
    std::string nutzlast;
    if (resp) {
        const std::size_t bytes = argc > 5 ? std::strtoul(argv[5], nullptr, 10) : 1000;
        for (Leitung& l : leitungen) {
            l.fd = bench::verbinde(port);
            if (l.fd < 0) {
                std::fprintf(stderr, "zb_bench_load: no connection to port %d\n", port);
                return 1;
            }
        }
        // One connection stores the value for all, since they all GET the same key.
        const std::string set = resp_befehl({"SET", "zustand", std::string(bytes, 'x')});
        bench::schreibe_alles(leitungen[0].fd, set.data(), set.size());
        char ok[5];
        // Takes the five bytes of "+OK\r\n" off the socket; left there, they would count as the
        // reply to this connection's first GET.
        bench::lies_alles(leitungen[0].fd, ok, 5);
        anfrage = resp_befehl({"GET", "zustand"});
    } else {
        // Joined one after the other, so every four connections share a game.
        for (std::size_t i = 0; i < leitungen.size(); ++i) {
            Leitung& l = leitungen[i];
            l.fd = bench::verbinde(port);
            const std::string join =
                bench::rahmen("{\"name\": \"Last " + std::to_string(i) + "\"}");
            if (l.fd < 0 || !bench::schreibe_alles(l.fd, join.data(), join.size()) ||
                !bench::lies_rahmen(l.fd, nutzlast)) {
                std::fprintf(stderr, "zb_bench_load: no join on port %d\n", port);
                return 1;
            }
        }
        const std::string start = bench::rahmen("{\"typ\": \"START_GAME\"}");
        // Steps to the first connection of each group of four: with 10 connections, 0, 4 and 8
        // send the start. Its reply is read here so that it is not taken for a poll reply later.
        for (std::size_t i = 0; i < leitungen.size(); i += 4) {
            bench::schreibe_alles(leitungen[i].fd, start.data(), start.size());
            bench::lies_rahmen(leitungen[i].fd, nutzlast);
        }
        anfrage = bench::rahmen("{\"typ\": \"GET_STATE\"}");
        // One poll ahead of the measurement, only to report the payload size, without the four
        // header bytes.
        bench::schreibe_alles(leitungen[0].fd, anfrage.data(), anfrage.size());
        bench::lies_rahmen(leitungen[0].fd, nutzlast);
        bench::zahl("load_reply_bytes", static_cast<double>(nutzlast.size()));
    }

    std::vector<pollfd> pfds;
    for (Leitung& l : leitungen) {
        pfds.push_back({l.fd, POLLIN, 0});
        // Taken before the send, so the round trip includes the time spent in send.
        l.gesendet = Uhr::now();
        bench::schreibe_alles(l.fd, anfrage.data(), anfrage.size());
    }
    std::vector<double> rtt_us;
    // Room for 4,194,304 samples, so that the vector does not reallocate and copy during the
    // measurement before that many replies.
    rtt_us.reserve(1 << 22);
    const auto beginn = Uhr::now();
    const auto ende =
        beginn + std::chrono::duration_cast<Uhr::duration>(std::chrono::duration<double>(sekunden));
    char block[65536];
    bool fehler = false;
    while (!fehler && Uhr::now() < ende) {
        // The timeout of 100 ms lets the loop look at the deadline again even when no reply
        // arrives.
        if (::poll(pfds.data(), pfds.size(), 100) < 0) {
            break;
        }
        for (std::size_t i = 0; i < pfds.size(); ++i) {
            // Errors and hang-ups go to recv too, which then ends the run; skipped, they would
            // make poll return at once again and again.
            if ((pfds[i].revents & (POLLIN | POLLERR | POLLHUP)) == 0) {
                continue;
            }
            Leitung& l = leitungen[i];
            const ssize_t k = ::recv(l.fd, block, sizeof block, 0);
            if (k <= 0) {
                fehler = true;
                break;
            }
            l.puffer.append(block, static_cast<std::size_t>(k));
            const std::size_t n = resp ? resp_antwort(l.puffer) : zb_antwort(l.puffer);
            if (n == 0) {
                // The rest of the reply comes with a later recv; gesendet stays untouched, so the
                // round trip runs until the last byte.
                continue;
            }
            const auto jetzt = Uhr::now();
            rtt_us.push_back(std::chrono::duration<double, std::micro>(jetzt - l.gesendet).count());
            l.puffer.erase(0, n);
            // The same instant ends one round trip and starts the next, so erasing the buffer and
            // sending count towards the new one.
            l.gesendet = jetzt;
            bench::schreibe_alles(l.fd, anfrage.data(), anfrage.size());
        }
    }
    // The time really elapsed, not SECONDS, because the last pass may end after the deadline.
    const double dauer = std::chrono::duration<double>(Uhr::now() - beginn).count();
    if (fehler) {
        std::fprintf(stderr, "zb_bench_load: a connection failed\n");
        return 1;
    }
    bench::zahl("load_" + name + "_rps", static_cast<double>(rtt_us.size()) / dauer);
    bench::zahl("load_" + name + "_p50_us", bench::quantil(rtt_us, 0.50));
    bench::zahl("load_" + name + "_p99_us", bench::quantil(rtt_us, 0.99));
    for (Leitung& l : leitungen) {
        ::close(l.fd);
    }
    return 0;
}
