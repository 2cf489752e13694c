// SPDX-License-Identifier: MIT
// The web side under load, from outside (start the server with --http, bots frozen by a long
// --bot-delay-ms, a long --turn-timeout-s, and --max-per-address / --http-max-clients above the
// connections used here):
//
//   zb_bench_web metriken PORT HTTP_PORT GAMES SCRAPES
//       GAMES players each start a game of their own (three bots each), then /metrics is
//       fetched SCRAPES times over one kept-alive connection; prints the median and p99.
//   zb_bench_web zuschauer PORT HTTP_PORT SPECTATORS ACTIONS
//       Two games of four humans, all played by this program, one action (a roll or a move)
//       every 25 ms, while a fifth player in a game of its own polls once a millisecond. First
//       ACTIONS actions in one game with nobody watching (the quiet figure), then SPECTATORS
//       live readers of /live/spiel/N on the other game and ACTIONS actions there: prints the
//       time from each action to the first and to the last reader's receipt of its event, and
//       the poll round trip in both phases. Prints "quiet_done" before the readers connect and
//       "spectators_ready" once all have the first event, so scripts/bench can read the
//       server's memory in between.
//   zb_bench_web stumm HTTP_PORT READERS SECONDS PATH...
//       READERS connections from 16 loopback addresses ask for the PATHs in turn and never
//       read (a dropped one asks again at once) for SECONDS, while an honest reader fetches
//       the first PATH every 200 ms; prints the drops and the honest fetch times.
//   zb_bench_web teuer PORT HTTP_PORT CONNECTIONS REQUESTS GET|HEAD PATH
//       A player polls once a millisecond while CONNECTIONS connections, each from a loopback
//       address of its own, send REQUESTS pipelined requests for PATH at once: the poll's round
//       trip alone and meanwhile (the longest is how long the loop was held), the time until
//       every request is answered, and the answers by status.
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_util.h"
#include "loopback_sockets.h"

namespace {

using namespace zb;
using bench::Uhr;

const std::string POLL = bench::rahmen(R"({"typ": "GET_STATE"})");
const std::string WUERFELN = bench::rahmen(R"({"typ": "WUERFELN"})");
const std::string START = bench::rahmen(R"({"typ": "START_GAME"})");
constexpr auto TAKT = std::chrono::milliseconds(25); // between two actions

void hebe_dateilimit() {
    rlimit grenze{};
    getrlimit(RLIMIT_NOFILE, &grenze);
    grenze.rlim_cur = grenze.rlim_max;
    setrlimit(RLIMIT_NOFILE, &grenze);
}

[[noreturn]] void scheitere(const std::string& was) {
    std::fprintf(stderr, "zb_bench_web: %s\n", was.c_str());
    std::exit(1);
}

// A request with its reply; empty on failure.
std::string frage(int fd, const std::string& rahmen) {
    std::string antwort;
    if (!bench::schreibe_alles(fd, rahmen.data(), rahmen.size()) ||
        !bench::lies_rahmen(fd, antwort)) {
        return {};
    }
    return antwort;
}

int tritt_bei(int port, const std::string& name, bool starten) {
    int fd = bench::verbinde(port);
    if (fd < 0 || frage(fd, bench::rahmen("{\"name\":\"" + name + "\"}")).empty() ||
        (starten && frage(fd, START).empty())) {
        scheitere("cannot join as " + name);
    }
    return fd;
}

// One kept-alive HTTP connection; get() returns the body, empty on failure.
class Http {
  public:
    explicit Http(int port, const char* von = nullptr) : fd_(bench::verbinde(port, von)) {}
    ~Http() { ::close(fd_); }

    std::string get(const std::string& pfad) {
        const std::string anfrage = "GET " + pfad + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        if (!bench::schreibe_alles(fd_, anfrage.data(), anfrage.size())) {
            return {};
        }
        std::string puffer;
        std::size_t kopf_ende;
        while ((kopf_ende = puffer.find("\r\n\r\n")) == std::string::npos) {
            if (!lies(puffer)) {
                return {};
            }
        }
        auto cl = puffer.find("Content-Length: ");
        if (cl == std::string::npos || cl > kopf_ende) {
            return {};
        }
        const std::size_t laenge = std::strtoull(puffer.c_str() + cl + 16, nullptr, 10);
        while (puffer.size() < kopf_ende + 4 + laenge) {
            if (!lies(puffer)) {
                return {};
            }
        }
        return puffer.substr(kopf_ende + 4, laenge);
    }

  private:
    bool lies(std::string& puffer) {
        char stueck[65536];
        ssize_t n = ::recv(fd_, stueck, sizeof stueck, 0);
        if (n <= 0) {
            return false;
        }
        puffer.append(stueck, static_cast<std::size_t>(n));
        return true;
    }

    int fd_;
};

// The value of one series in a metrics text, or -1.
double serie(const std::string& text, const std::string& name) {
    auto i = text.find("\n" + name + " ");
    return i == std::string::npos ? -1 : std::atof(text.c_str() + i + 1 + name.size() + 1);
}

int metriken(int port, int http_port, int spiele, int abrufe) {
    std::vector<int> spieler;
    for (int i = 0; i < spiele; ++i) {
        spieler.push_back(tritt_bei(port, std::string("M").append(std::to_string(i)), true));
    }
    Http http(http_port);
    const std::string erster = http.get("/metrics");
    bench::zahl("metrics_games_running", serie(erster, "zwirbelbahn_games{state=\"laeuft\"}"));
    bench::zahl("metrics_bytes", static_cast<double>(erster.size()));
    std::vector<double> zeiten;
    for (int i = 0; i < abrufe; ++i) {
        auto beginn = Uhr::now();
        if (http.get("/metrics").empty()) {
            scheitere("a scrape of /metrics failed");
        }
        zeiten.push_back(bench::mikros_seit(beginn));
    }
    bench::zahl("metrics_scrape_median_us", bench::median(zeiten));
    bench::zahl("metrics_scrape_p99_us", bench::quantil(zeiten, 0.99));
    for (int fd : spieler) {
        ::close(fd);
    }
    return 0;
}

// Live readers of one game, read by one epoll loop on this thread.
class Zuschauer {
  public:
    Zuschauer(int http_port, long nummer, int anzahl) : epoll_(::epoll_create1(0)) {
        const std::string anfrage =
            "GET /live/spiel/" + std::to_string(nummer) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        for (int i = 0; i < anzahl; ++i) {
            int fd = bench::verbinde(http_port);
            if (fd < 0 || !bench::schreibe_alles(fd, anfrage.data(), anfrage.size())) {
                scheitere("spectator " + std::to_string(i) + " cannot connect");
            }
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
            epoll_event e{};
            e.events = EPOLLIN;
            e.data.u32 = static_cast<std::uint32_t>(leser_.size());
            ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &e);
            leser_.push_back({fd, {}, 0});
        }
    }

    ~Zuschauer() {
        for (auto& l : leser_) {
            ::close(l.fd);
        }
        ::close(epoll_);
    }

    // Reads until every reader has `ziel` events or `frist` passes. Returns the times of the
    // first and the last receipt of the ziel-th event, or nothing on time-out.
    std::optional<std::pair<Uhr::time_point, Uhr::time_point>> warte(std::size_t ziel,
                                                                     Uhr::duration frist) {
        const auto ende = Uhr::now() + frist;
        std::optional<Uhr::time_point> erste, letzte;
        std::size_t fertig = 0;
        for (auto& l : leser_) {
            fertig += l.ereignisse >= ziel ? 1 : 0;
        }
        std::vector<epoll_event> bereit(256);
        while (fertig < leser_.size()) {
            const auto rest =
                std::chrono::duration_cast<std::chrono::milliseconds>(ende - Uhr::now()).count();
            if (rest <= 0) {
                return std::nullopt;
            }
            int n = ::epoll_wait(epoll_, bereit.data(), static_cast<int>(bereit.size()),
                                 static_cast<int>(rest));
            const auto jetzt = Uhr::now();
            for (int i = 0; i < n; ++i) {
                Leser& l = leser_[bereit[i].data.u32];
                const std::size_t vorher = l.ereignisse;
                lies(epoll_, l);
                if (vorher < ziel && l.ereignisse >= ziel) {
                    ++fertig;
                    if (!erste) {
                        erste = jetzt;
                    }
                    letzte = jetzt;
                }
            }
        }
        if (!erste) {
            return std::pair{Uhr::now(), Uhr::now()};
        }
        return std::pair{*erste, *letzte};
    }

    // Reads whatever is there without waiting; the highest event count of any reader.
    std::size_t leere(Uhr::duration dauer) {
        const auto ende = Uhr::now() + dauer;
        std::vector<epoll_event> bereit(256);
        while (Uhr::now() < ende) {
            int n = ::epoll_wait(epoll_, bereit.data(), static_cast<int>(bereit.size()), 5);
            for (int i = 0; i < n; ++i) {
                lies(epoll_, leser_[bereit[i].data.u32]);
            }
        }
        std::size_t hoechste = 0;
        for (auto& l : leser_) {
            hoechste = std::max(hoechste, l.ereignisse);
        }
        return hoechste;
    }

    std::size_t getrennt() const {
        std::size_t n = 0;
        for (const auto& l : leser_) {
            n += l.zu ? 1 : 0;
        }
        return n;
    }

  private:
    struct Leser {
        int fd;
        std::string puffer;
        std::size_t ereignisse;
        bool zu = false;
    };

    // Reads what arrived and counts the whole events in it: blocks ending in an empty line
    // that hold a data line (the response head, "retry:" and keep-alive comments hold none).
    static void lies(int epoll, Leser& l) {
        char stueck[16384];
        ssize_t n;
        while ((n = ::recv(l.fd, stueck, sizeof stueck, 0)) > 0) {
            l.puffer.append(stueck, static_cast<std::size_t>(n));
        }
        if (n == 0 && !l.zu) {
            l.zu = true; // dropped by the server: counted, and no longer watched
            ::epoll_ctl(epoll, EPOLL_CTL_DEL, l.fd, nullptr);
        }
        std::size_t anfang = 0, ende;
        while ((ende = l.puffer.find("\n\n", anfang)) != std::string::npos) {
            std::string_view block(l.puffer.data() + anfang, ende - anfang);
            if (block.starts_with("data: ") || block.find("\ndata: ") != std::string_view::npos) {
                ++l.ereignisse;
            }
            anfang = ende + 2;
        }
        l.puffer.erase(0, anfang);
    }

  private:
    int epoll_;
    std::vector<Leser> leser_;
};

// The player on turn of a game of four humans, all played from here: its roll, or else the
// first of its pieces that can move. Returns false when the game is over.
struct Partie4 {
    std::vector<int> fds; // by seat
    std::string record;

    static int am_zug(const std::string& record) {
        auto i = record.find("\"aktueller_spieler_idx\":");
        return i == std::string::npos ? 0 : std::atoi(record.c_str() + i + 24);
    }

    bool beendet() const { return record.find("\"spiel_beendet\":true") != std::string::npos; }

    // Sends one action after another until one changes the game; its send time.
    std::optional<Uhr::time_point> handle() {
        if (record.empty()) {
            record = frage(fds[0], POLL);
        }
        for (int versuch = 0; versuch < 6 && !beendet(); ++versuch) {
            const int wer = am_zug(record);
            const int fd = fds[static_cast<std::size_t>(wer)];
            const std::string aktion =
                versuch == 0 ? WUERFELN
                             : bench::rahmen("{\"typ\": \"FIGUR_ZUG\", \"figur_idx\": " +
                                             std::to_string(4 * wer + (versuch - 1) % 4) + "}");
            const auto beginn = Uhr::now();
            bench::schreibe_alles(fd, aktion.data(), aktion.size());
            // The reply to this poll leaves only after the action is handled and its event
            // queued to every reader.
            std::string neu = frage(fd, POLL);
            if (neu.empty()) {
                scheitere("a player lost its connection");
            }
            if (neu != record) {
                record = std::move(neu);
                return beginn;
            }
        }
        return std::nullopt;
    }
};

Partie4 vierer(int port, const std::string& name) {
    Partie4 p;
    for (int i = 0; i < 4; ++i) {
        p.fds.push_back(tritt_bei(port, name + std::to_string(i), false));
    }
    if (frage(p.fds[0], START).empty()) {
        scheitere("cannot start " + name);
    }
    return p;
}

// Round trips of one player's polls, once a millisecond, filed under the phase they fall in
// (0 between the phases, 1 quiet, 2 watched), until the phase is -1.
void polle(int fd, const std::atomic<int>& phase, std::array<std::vector<double>, 3>& zeiten) {
    // Run at once when its reply arrives (where allowed: as root), however busy the reading
    // thread beside it is.
    sched_param vorrang{};
    vorrang.sched_priority = 1;
    pthread_setschedparam(pthread_self(), SCHED_FIFO, &vorrang);
    std::string antwort;
    int jetzt;
    while ((jetzt = phase.load()) >= 0) {
        auto beginn = Uhr::now();
        if (!bench::schreibe_alles(fd, POLL.data(), POLL.size()) ||
            !bench::lies_rahmen(fd, antwort)) {
            return;
        }
        if (jetzt == phase.load()) {
            zeiten[static_cast<std::size_t>(jetzt)].push_back(bench::mikros_seit(beginn));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// ACTIONS actions in `p`, one every TAKT; with readers, the time from each action to its event
// at the first and the last of them.
void spiele(Partie4& p, int aktionen, Zuschauer* zuschauer, std::size_t& gesehen,
            std::vector<double>& erste, std::vector<double>& letzte) {
    auto naechste = Uhr::now();
    for (int i = 0; i < aktionen && !p.beendet(); ++i) {
        naechste += TAKT;
        auto beginn = p.handle();
        if (beginn && zuschauer) {
            auto t = zuschauer->warte(gesehen + 1, std::chrono::seconds(5));
            if (!t) {
                scheitere("not every spectator got the event within 5 s (" +
                          std::to_string(zuschauer->getrennt()) + " dropped by the server)");
            }
            ++gesehen;
            erste.push_back(std::chrono::duration<double, std::milli>(t->first - *beginn).count());
            letzte.push_back(
                std::chrono::duration<double, std::milli>(t->second - *beginn).count());
        } else if (zuschauer) {
            // No change the players see; the spectators may still get one (the game's age).
            gesehen = zuschauer->leere(std::chrono::milliseconds(100));
        }
        std::this_thread::sleep_until(naechste);
    }
}

int zuschauer(int port, int http_port, int anzahl, int aktionen) {
    Partie4 ruhig = vierer(port, "R");
    Partie4 beobachtet = vierer(port, "Z");
    const int poll_fd = tritt_bei(port, "P", true);
    // Game numbers count up from 1 on a fresh server: the watched game is the second.
    const long nummer = 2;
    if (Http(http_port).get("/api/spiel/2").find("\"Z0\"") == std::string::npos) {
        scheitere("game 2 is not the watched game: start the server fresh");
    }

    // The poller stands for a player on another machine: this thread, which reads a thousand
    // sockets at once, yields the core to it, so its round trips measure the server.
    std::atomic<int> phase{1};
    std::array<std::vector<double>, 3> polls;
    std::thread poller(polle, poll_fd, std::cref(phase), std::ref(polls));
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);

    std::vector<double> erste, letzte;
    std::size_t gesehen = 0;
    spiele(ruhig, aktionen, nullptr, gesehen, erste, letzte);
    phase = 0;
    std::printf("quiet_done\n");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));

    Zuschauer z(http_port, nummer, anzahl);
    if (!z.warte(1, std::chrono::seconds(30))) {
        scheitere("not every spectator got its first event within 30 s");
    }
    gesehen = 1;
    std::printf("spectators_ready\n");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));

    phase = 2;
    spiele(beobachtet, aktionen, &z, gesehen, erste, letzte);
    phase = -1;
    poller.join();
    const auto& polls_ruhig = polls[1];
    const auto& polls_last = polls[2];
    bench::zahl("spectators", anzahl);
    bench::zahl("spectators_dropped", static_cast<double>(z.getrennt()));
    bench::zahl("spectator_events", static_cast<double>(letzte.size()));
    bench::zahl("spectator_first_p50_ms", bench::median(erste));
    bench::zahl("spectator_last_p50_ms", bench::median(letzte));
    bench::zahl("spectator_last_p99_ms", bench::quantil(letzte, 0.99));
    bench::zahl("spectator_last_max_ms", bench::quantil(letzte, 1.0));
    bench::zahl("poll_quiet_p50_us", bench::median(polls_ruhig));
    bench::zahl("poll_quiet_p99_us", bench::quantil(polls_ruhig, 0.99));
    bench::zahl("poll_watched_p50_us", bench::median(polls_last));
    bench::zahl("poll_watched_p99_us", bench::quantil(polls_last, 0.99));
    return 0;
}

// Reads `anzahl` responses from a connection that sent them pipelined, bodies skipped by their
// length (none for HEAD); counts each status. False when the connection ends first.
bool lies_antworten(int fd, int anzahl, bool mit_koerper, std::map<int, int>& status) {
    std::string puffer;
    char stueck[65536];
    for (int i = 0; i < anzahl; ++i) {
        std::size_t kopf_ende;
        while ((kopf_ende = puffer.find("\r\n\r\n")) == std::string::npos) {
            ssize_t n = ::recv(fd, stueck, sizeof stueck, 0);
            if (n <= 0) {
                return false;
            }
            puffer.append(stueck, static_cast<std::size_t>(n));
        }
        ++status[std::atoi(puffer.c_str() + 9)];
        std::size_t laenge = 0;
        if (auto cl = puffer.find("Content-Length: "); mit_koerper && cl < kopf_ende) {
            laenge = std::strtoull(puffer.c_str() + cl + 16, nullptr, 10);
        }
        while (puffer.size() < kopf_ende + 4 + laenge) {
            ssize_t n = ::recv(fd, stueck, sizeof stueck, 0);
            if (n <= 0) {
                return false;
            }
            puffer.append(stueck, static_cast<std::size_t>(n));
        }
        puffer.erase(0, kopf_ende + 4 + laenge);
    }
    return true;
}

// A player polls once a millisecond, first one second alone, then while `verbindungen`
// connections, each from a loopback address of its own (a network of its own), send `anfragen`
// requests each for `pfad` at once, pipelined: how long the loop holds the player meanwhile.
int teuer(int port, int http_port, int verbindungen, int anfragen, const std::string& methode,
          const std::string& pfad) {
    const int poll_fd = tritt_bei(port, "P", true);
    std::atomic<int> phase{1};
    std::array<std::vector<double>, 3> polls;
    std::thread poller(polle, poll_fd, std::cref(phase), std::ref(polls));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    std::vector<int> fds;
    for (int i = 0; i < verbindungen; ++i) {
        const std::string von = "127.0.1." + std::to_string(i + 1);
        fds.push_back(bench::verbinde(http_port, von.c_str()));
        if (fds.back() < 0) {
            scheitere("cannot connect from " + von);
        }
    }
    std::string viele;
    for (int i = 0; i < anfragen; ++i) {
        viele += methode + " " + pfad + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    }
    phase = 2;
    const auto beginn = Uhr::now();
    std::vector<std::map<int, int>> status(fds.size());
    std::vector<std::thread> leser;
    std::atomic<int> gescheitert{0};
    for (std::size_t i = 0; i < fds.size(); ++i) {
        leser.emplace_back([&, i] {
            if (!bench::schreibe_alles(fds[i], viele.data(), viele.size()) ||
                !lies_antworten(fds[i], anfragen, methode == "GET", status[i])) {
                ++gescheitert;
            }
        });
    }
    for (auto& t : leser) {
        t.join();
    }
    const double dauer_ms = bench::mikros_seit(beginn) / 1000;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    phase = -1;
    poller.join();
    std::map<int, int> alle;
    for (const auto& s : status) {
        for (auto [code, n] : s) {
            alle[code] += n;
        }
    }
    for (int fd : fds) {
        ::close(fd);
    }
    bench::zahl("teuer_antworten_ms", dauer_ms);
    for (auto [code, n] : alle) {
        bench::zahl("teuer_status_" + std::to_string(code), n);
    }
    bench::zahl("teuer_gescheitert", gescheitert.load());
    bench::zahl("poll_quiet_p50_us", bench::median(polls[1]));
    bench::zahl("poll_quiet_p99_us", bench::quantil(polls[1], 0.99));
    bench::zahl("poll_quiet_max_us", bench::quantil(polls[1], 1.0));
    bench::zahl("poll_loaded_p50_us", bench::median(polls[2]));
    bench::zahl("poll_loaded_p99_us", bench::quantil(polls[2], 0.99));
    bench::zahl("poll_loaded_max_us", bench::quantil(polls[2], 1.0));
    ::close(poll_fd);
    return 0;
}

} // namespace

// Each page `abrufe` times over one kept-alive connection: "name=/path" arguments; the median
// and the slowest fetch, and the size of the answer. Each page is fetched from a loopback address
// of its own, so that no page eats into another's share of the costly requests.
int seiten(int http_port, int abrufe, const std::vector<std::string>& seiten) {
    int nummer = 0;
    for (const std::string& s : seiten) {
        const std::string von = "127.0.2." + std::to_string(++nummer);
        Http http(http_port, von.c_str());
        const auto gleich = s.find('=');
        if (gleich == std::string::npos) {
            return 2;
        }
        const std::string name = s.substr(0, gleich);
        const std::string pfad = s.substr(gleich + 1);
        std::vector<double> zeiten;
        std::size_t bytes = 0;
        for (int i = 0; i < abrufe; ++i) {
            const auto beginn = bench::Uhr::now();
            bytes = http.get(pfad).size();
            zeiten.push_back(bench::mikros_seit(beginn) / 1000);
            if (bytes == 0) {
                std::fprintf(stderr, "%s: no answer\n", pfad.c_str());
                return 1;
            }
        }
        bench::zahl(name + "_median_ms", bench::median(zeiten));
        bench::zahl(name + "_max_ms", bench::quantil(zeiten, 1.0));
        bench::zahl(name + "_kb", static_cast<double>(bytes) / 1024);
    }
    return 0;
}

// Readers that ask for the largest answers and never read a byte, each from a socket with a
// small receive buffer so that what it is owed stays with the server; dropped ones connect
// and ask again. The connections come from 16 loopback addresses (networks), in turn.
class Stumme {
  public:
    Stumme(int http_port, std::vector<std::string> pfade)
        : port_(http_port), pfade_(std::move(pfade)), epoll_(::epoll_create1(0)) {}
    ~Stumme() {
        for (int fd : fds_) {
            if (fd >= 0) {
                ::close(fd);
            }
        }
        ::close(epoll_);
    }

    // Opens connection `i` anew and sends its request; false when the connect failed.
    bool oeffne(std::size_t i) {
        if (i >= fds_.size()) {
            fds_.resize(i + 1, -1);
        }
        const std::string von = "127.0.1." + std::to_string(1 + i % 16);
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        int klein = 4096;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &klein, sizeof klein);
        sockaddr_in q{};
        q.sin_family = AF_INET;
        ::inet_pton(AF_INET, von.c_str(), &q.sin_addr);
        sockaddr_in z{};
        z.sin_family = AF_INET;
        z.sin_port = htons(static_cast<std::uint16_t>(port_));
        z.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const std::string anfrage =
            "GET " + pfade_[i % pfade_.size()] + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        if (::bind(fd, reinterpret_cast<sockaddr*>(&q), sizeof q) != 0 ||
            ::connect(fd, reinterpret_cast<sockaddr*>(&z), sizeof z) != 0 ||
            !bench::schreibe_alles(fd, anfrage.data(), anfrage.size())) {
            ::close(fd);
            fds_[i] = -1;
            return false;
        }
        // Only a hang-up is watched: what arrives is never read.
        epoll_event e{};
        e.events = EPOLLRDHUP;
        e.data.u64 = i;
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &e);
        fds_[i] = fd;
        return true;
    }

    // For `dauer`: every connection the server drops is opened again at once. Returns the drops.
    long halte(Uhr::duration dauer) {
        long fallen = 0;
        std::vector<epoll_event> bereit(256);
        const auto ende = Uhr::now() + dauer;
        while (Uhr::now() < ende) {
            int n = ::epoll_wait(epoll_, bereit.data(), static_cast<int>(bereit.size()), 20);
            for (int k = 0; k < n; ++k) {
                const std::size_t i = bereit[k].data.u64;
                ::epoll_ctl(epoll_, EPOLL_CTL_DEL, fds_[i], nullptr);
                ::close(fds_[i]);
                fds_[i] = -1;
                ++fallen;
                oeffne(i);
            }
        }
        return fallen;
    }

  private:
    int port_;
    std::vector<std::string> pfade_;
    int epoll_;
    std::vector<int> fds_;
};

// While ANZAHL readers that never read hold on to the largest answers (PFADE in turn), an
// honest reader on a network of its own fetches the first of them now and then; prints the
// drops and the honest reader's times. "stumm_ready" once all have asked, "stumm_done" at the
// end, so that scripts/bench can read the server's memory meanwhile.
int stumm(int http_port, int anzahl, int sekunden, const std::vector<std::string>& pfade) {
    Stumme stumme(http_port, pfade);
    for (int i = 0; i < anzahl; ++i) {
        if (!stumme.oeffne(static_cast<std::size_t>(i))) {
            scheitere("silent reader " + std::to_string(i) + " cannot connect");
        }
    }
    std::printf("stumm_ready\n");
    std::fflush(stdout);
    std::atomic<bool> laeuft{true};
    std::vector<double> zeiten;
    long fehlschlaege = 0;
    std::thread ehrlich([&] {
        while (laeuft) {
            Http http(http_port, "127.0.0.2");
            const auto beginn = Uhr::now();
            if (http.get(pfade[0]).empty()) {
                ++fehlschlaege;
            } else {
                zeiten.push_back(bench::mikros_seit(beginn) / 1000);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
    });
    const long fallen = stumme.halte(std::chrono::seconds(sekunden));
    laeuft = false;
    ehrlich.join();
    std::printf("stumm_done\n");
    bench::zahl("silent_readers", anzahl);
    bench::zahl("silent_dropped", static_cast<double>(fallen));
    bench::zahl("silent_honest_fetches", static_cast<double>(zeiten.size()));
    bench::zahl("silent_honest_failed", static_cast<double>(fehlschlaege));
    bench::zahl("silent_honest_median_ms", bench::median(zeiten));
    bench::zahl("silent_honest_max_ms", bench::quantil(zeiten, 1.0));
    return 0;
}

int main(int argc, char** argv) {
    hebe_dateilimit();
    const std::string art = argc > 1 ? argv[1] : "";
    if (argc == 6 && art == "metriken") {
        return metriken(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]),
                        std::atoi(argv[5]));
    }
    if (argc == 6 && art == "zuschauer") {
        return zuschauer(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]),
                         std::atoi(argv[5]));
    }
    if (argc >= 6 && art == "stumm") {
        return stumm(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]),
                     std::vector<std::string>(argv + 5, argv + argc));
    }
    if (argc == 8 && art == "teuer") {
        return teuer(std::atoi(argv[2]), std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                     argv[6], argv[7]);
    }
    if (argc >= 5 && art == "seiten") {
        return seiten(std::atoi(argv[2]), std::atoi(argv[3]),
                      std::vector<std::string>(argv + 4, argv + argc));
    }
    std::fprintf(stderr, "usage: zb_bench_web metriken PORT HTTP_PORT GAMES SCRAPES\n"
                         "       zb_bench_web zuschauer PORT HTTP_PORT SPECTATORS ACTIONS\n"
                         "       zb_bench_web seiten HTTP_PORT FETCHES NAME=PATH...\n"
                         "       zb_bench_web stumm HTTP_PORT READERS SECONDS PATH...\n"
                         "       zb_bench_web teuer PORT HTTP_PORT CONNECTIONS REQUESTS "
                         "GET|HEAD PATH\n");
    return 2;
}
