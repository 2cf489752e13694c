// SPDX-License-Identifier: MIT
// The server out of file descriptors: the warning at start when its caps do not fit under the
// limit, and both acceptors (game port and web side) pausing instead of spinning while accept
// fails, then taking connections again once some close.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "loopback.h"
#include "server/dienst/server.h"
#include "support/x_sitzung.h"

namespace zb::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(Dateilimit, WarnungNurWennDieGrenzenNichtPassen) {
    struct Fall {
        std::uint64_t grenze;
        std::size_t spiel;
        std::size_t web;
        bool warnt;
    };
    const std::uint64_t eigene = server::EIGENE_DATEIEN;
    for (const Fall& f : {
             Fall{4096 + 1024 + eigene, 4096, 1024, false},
             Fall{4096 + 1024 + eigene - 1, 4096, 1024, true},
             Fall{4096 + eigene, 4096, 0, false}, // no web side
             Fall{1024, 4096, 0, true},
             Fall{UINT64_MAX, 1000000, 1000000, false}, // no limit at all
         }) {
        auto warnung = server::dateilimit_warnung(f.grenze, f.spiel, f.web);
        ASSERT_EQ(warnung.has_value(), f.warnt) << f.grenze;
        if (warnung) {
            // It names the limit and both caps, and what to change.
            for (const std::string& teil :
                 {std::to_string(f.grenze), std::to_string(f.spiel) + " game",
                  std::to_string(f.web) + " web", std::string("--max-connections")}) {
                EXPECT_NE(warnung->find(teil), std::string::npos) << *warnung;
            }
        }
    }
}

// The file limit the server runs under, soft and hard alike, so it cannot raise it.
constexpr int DATEIEN = 64;

// The server binary under that limit, on free loopback ports for the game and the web side.
struct BegrenzterServer {
    Kind kind;
    std::string log;
    std::uint16_t spiel_port = 0;
    std::uint16_t web_port = 0;

    bool starte(const std::string& ordner) {
        log = ordner + "/server.log";
        // The shell sets the limit and becomes the server: the pid is the server's.
        const std::vector<std::string> args = {"-c",
                                               "ulimit -n " + std::to_string(DATEIEN) +
                                                   " && exec \"$0\" \"$@\"",
                                               server_programm(),
                                               "--listen",
                                               "127.0.0.1",
                                               "--port",
                                               "0",
                                               "--state",
                                               "none",
                                               "--http",
                                               "127.0.0.1:0",
                                               "--max-per-address",
                                               "1000"};
        if (!test::starte(kind, "/bin/sh", args, {}, log)) {
            return false;
        }
        for (int i = 0; i < 500 && kind.laeuft(); ++i) {
            const std::string text = lies_datei(log);
            spiel_port = port_nach(text, "listening on 127.0.0.1:");
            web_port = port_nach(text, "web side on http://127.0.0.1:");
            if (spiel_port && web_port) {
                return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    static std::uint16_t port_nach(const std::string& text, const std::string& vorher) {
        auto pos = text.find(vorher);
        if (pos == std::string::npos || text.find('\n', pos) == std::string::npos) {
            return 0;
        }
        return static_cast<std::uint16_t>(std::stoi(text.substr(pos + vorher.size())));
    }

    std::size_t offene_dateien() const {
        std::error_code ec;
        std::size_t n = 0;
        for (auto it = fs::directory_iterator("/proc/" + std::to_string(kind.pid) + "/fd", ec);
             !ec && it != fs::directory_iterator(); it.increment(ec)) {
            ++n;
        }
        return n;
    }

    // The CPU time the server has used, user and system, from /proc/PID/stat.
    double cpu_sekunden() const {
        std::ifstream f("/proc/" + std::to_string(kind.pid) + "/stat");
        std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        // After the command in parentheses come the fields from the third on; utime and stime
        // are the 14th and 15th.
        std::istringstream rest(stat.substr(stat.rfind(')') + 2));
        std::string feld;
        double ticks = 0;
        for (int nr = 3; nr <= 15 && rest >> feld; ++nr) {
            if (nr >= 14) {
                ticks += std::stod(feld);
            }
        }
        return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
    }
};

// A plain connection to 127.0.0.1, closed with the object.
struct Verbindung {
    int fd = -1;
    explicit Verbindung(std::uint16_t port) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in ziel{};
        ziel.sin_family = AF_INET;
        ziel.sin_port = htons(port);
        inet_pton(AF_INET, "127.0.0.1", &ziel.sin_addr);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&ziel), sizeof ziel) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    Verbindung(const Verbindung&) = delete;
    Verbindung(Verbindung&& o) noexcept : fd(o.fd) { o.fd = -1; }
    ~Verbindung() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

// Whether the web side answers a request on a new connection within a second.
bool web_antwortet(std::uint16_t port) {
    Verbindung v(port);
    const std::string anfrage =
        "GET /api/spiele HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    if (v.fd < 0 || ::send(v.fd, anfrage.data(), anfrage.size(), MSG_NOSIGNAL) < 0) {
        return false;
    }
    pollfd p{v.fd, POLLIN, 0};
    char puffer[64] = {};
    return ::poll(&p, 1, 1000) > 0 && ::recv(v.fd, puffer, sizeof puffer - 1, 0) > 0 &&
           std::string_view(puffer).starts_with("HTTP/1.1 200");
}

// Whether the game port seats a player on a new connection.
bool spiel_antwortet(std::uint16_t port) {
    Klient k(port);
    return k.ok() && k.tritt_bei("Anna").contains("state");
}

struct Port {
    const char* titel;
    bool web;
};

void PrintTo(const Port& p, std::ostream* os) {
    *os << p.titel;
}

class OhneDateien : public ::testing::TestWithParam<Port> {};

// Connections beyond the limit wait in the listener's queue while accept fails. The acceptor
// tries again after a pause rather than at once, so the server stays near idle: it uses no
// measurable CPU time (under 10 ms) in the two seconds measured, where a loop that retried at
// once takes what it gets of a core, still 0.3 s or more on a machine loaded with a dozen
// compilers. The bound of 0.1 s lies far from both.
TEST_P(OhneDateien, AnnahmePausiertUndNimmtDanachWiederAn) {
    const Port& port = GetParam();
    const std::string ordner = frischer_ordner("dateilimit");
    BegrenzterServer s;
    ASSERT_TRUE(s.starte(ordner)) << lies_datei(s.log);
    const std::string start = lies_datei(s.log);
    EXPECT_NE(start.find("game -: warning: the limit on open files is " + std::to_string(DATEIEN) +
                         ", below the 4096 game and 1024 web connections"),
              std::string::npos)
        << start;

    const std::uint16_t ziel = port.web ? s.web_port : s.spiel_port;
    std::vector<Verbindung> fuellung;
    for (int i = 0; i < DATEIEN + 20; ++i) {
        fuellung.emplace_back(ziel);
        ASSERT_GE(fuellung.back().fd, 0) << "connection " << i;
    }
    for (int i = 0; i < 500 && s.offene_dateien() < DATEIEN; ++i) {
        std::this_thread::sleep_for(10ms);
    }
    // At the limit (a file or two the test process handed down may come on top).
    ASSERT_GE(s.offene_dateien(), static_cast<std::size_t>(DATEIEN)) << lies_datei(s.log);

    std::this_thread::sleep_for(200ms);
    const double vorher = s.cpu_sekunden();
    std::this_thread::sleep_for(2s);
    const double verbraucht = s.cpu_sekunden() - vorher;
    EXPECT_LT(verbraucht, 0.1) << "CPU seconds in 2 s while accept fails";
    if (!port.web) {
        EXPECT_NE(lies_datei(s.log).find("accept failed: Too many open files"), std::string::npos);
    }

    // Once connections close, the queue drains and a new one is served.
    fuellung.clear();
    bool bedient = false;
    for (int i = 0; i < 10 && !bedient; ++i) {
        bedient = port.web ? web_antwortet(s.web_port) : spiel_antwortet(s.spiel_port);
    }
    EXPECT_TRUE(bedient) << lies_datei(s.log);
    ::kill(s.kind.pid, SIGTERM);
    EXPECT_TRUE(s.kind.warte_auf_ende(5s).has_value());
    if (!HasFailure()) {
        fs::remove_all(ordner);
    }
}

INSTANTIATE_TEST_SUITE_P(Tabelle, OhneDateien,
                         ::testing::Values(Port{"spielport", false}, Port{"webport", true}),
                         [](const auto& info) { return std::string(info.param.titel); });

} // namespace
} // namespace zb::test
