// SPDX-License-Identifier: MIT
// Browser players under load: games of four players over the web side's WebSocket and games of
// four over the game port, all on one loop, every player asking for its state every 50 ms as
// the play page does and acting on its turn after the bots' pause (700 ms). Prints the polls'
// round trips by transport, how long a move takes to show at the other players of its game,
// and the server's memory. No bots: every seat is a player of this program.
//
//   zb_bench_browser SPIEL_PORT WEB_PORT SERVER_PID WS_SPIELE TCP_SPIELE SEKUNDEN NAME
//
// Lines: NAME_ws_poll_p50_us, NAME_ws_poll_p99_us, NAME_tcp_poll_p50_us, NAME_tcp_poll_p99_us,
// NAME_polls_per_s, NAME_zug_sichtbar_p50_ms, NAME_zug_sichtbar_p99_ms (a move seen by the
// other players of its game, over WebSocket games where there are any), NAME_server_rss_mb.
#include <array>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "bench_util.h"

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = net::ip::tcp;
using net::awaitable;
using net::use_awaitable;
using zb::bench::Uhr;

constexpr auto POLL = std::chrono::milliseconds(50);   // the play page's pace
constexpr auto PAUSE = std::chrono::milliseconds(700); // the bots' default pause

struct Spieler {
    explicit Spieler(net::io_context& io) : sock(io), timer(io) {}
    bool ist_ws = false;
    int spiel = 0;
    int sitz = 0;
    tcp::socket sock; // the game port's, or the WebSocket's own until it is handed over
    std::unique_ptr<websocket::stream<tcp::socket>> ws;
    net::steady_timer timer;
};

// What a move left for the others of its game to see: the piece and where it stood.
struct Zug {
    Uhr::time_point gesendet;
    int figur = -1;
    std::string vorher;
    std::array<bool, 4> gesehen{};
};

struct Stand {
    std::vector<double> ws_poll, tcp_poll, sichtbar_ms;
    std::vector<Zug> zuege; // by game
    bool misst = false;     // inside the measured window
    bool ende = false;
    int ws_spiele = 0;
};

awaitable<void> sende(Spieler& s, const std::string& text) {
    if (s.ist_ws) {
        co_await s.ws->async_write(net::buffer(text), use_awaitable);
        co_return;
    }
    std::string rahmen(4, '\0');
    const auto n = static_cast<std::uint32_t>(text.size());
    rahmen[0] = static_cast<char>(n >> 24);
    rahmen[1] = static_cast<char>(n >> 16);
    rahmen[2] = static_cast<char>(n >> 8);
    rahmen[3] = static_cast<char>(n);
    rahmen += text;
    co_await net::async_write(s.sock, net::buffer(rahmen), use_awaitable);
}

awaitable<std::string> lies(Spieler& s) {
    if (s.ist_ws) {
        beast::flat_buffer puffer;
        co_await s.ws->async_read(puffer, use_awaitable);
        co_return beast::buffers_to_string(puffer.data());
    }
    std::array<unsigned char, 4> kopf{};
    co_await net::async_read(s.sock, net::buffer(kopf), use_awaitable);
    const std::size_t n = (std::size_t{kopf[0]} << 24) | (std::size_t{kopf[1]} << 16) |
                          (std::size_t{kopf[2]} << 8) | kopf[3];
    std::string text(n, '\0');
    co_await net::async_read(s.sock, net::buffer(text), use_awaitable);
    co_return text;
}

awaitable<std::string> frage(Spieler& s, const std::string& text) {
    co_await sende(s, text);
    co_return co_await lies(s);
}

// A small value of the record by its key: the text after "key": up to the next , or }.
std::string_view wert(std::string_view r, std::string_view key) {
    std::string marke;
    marke.reserve(key.size() + 3);
    marke.append(1, '"').append(key).append("\":");
    auto a = r.find(marke);
    if (a == std::string_view::npos) {
        return {};
    }
    a += marke.size();
    if (r[a] == '[') {
        return r.substr(a, r.find(']', a) + 1 - a);
    }
    return r.substr(a, r.find_first_of(",}", a) - a);
}

// The cell of piece k, as text ("[4,0]"): its k-th "raster_pos".
std::string zelle(std::string_view r, int k) {
    std::size_t a = 0;
    for (int i = 0; i <= k; ++i) {
        a = r.find("\"raster_pos\":", a);
        if (a == std::string_view::npos) {
            return {};
        }
        a += 13;
    }
    return std::string(r.substr(a, r.find(']', a) + 1 - a));
}

awaitable<void> verbinde(Spieler& s, std::uint16_t spiel_port, std::uint16_t web_port,
                         const std::string& von) {
    const auto ziel = net::ip::make_address("127.0.0.1");
    s.sock.open(tcp::v4());
    s.sock.set_option(tcp::no_delay(true));
    s.sock.bind(tcp::endpoint(net::ip::make_address(von), 0));
    co_await s.sock.async_connect(tcp::endpoint(ziel, s.ist_ws ? web_port : spiel_port),
                                  use_awaitable);
    if (!s.ist_ws) {
        co_return;
    }
    s.ws = std::make_unique<websocket::stream<tcp::socket>>(std::move(s.sock));
    const std::string host = "127.0.0.1:" + std::to_string(web_port);
    s.ws->set_option(websocket::stream_base::decorator([host](websocket::request_type& a) {
        a.set(beast::http::field::origin, "http://" + host);
    }));
    s.ws->text(true);
    co_await s.ws->async_handshake(host, "/spielen/ws", use_awaitable);
}

// One player's life after its game has started: a poll every 50 ms; on its turn, after the
// pause, a roll or its first piece that may move.
awaitable<void> spiele(Spieler& s, Stand& st) {
    // Pages opened at different moments poll out of step with each other.
    s.timer.expires_after(std::chrono::microseconds(
        (static_cast<unsigned>(s.spiel) * 7919u + static_cast<unsigned>(s.sitz) * 104729u) %
        50000u));
    co_await s.timer.async_wait(use_awaitable);
    Uhr::time_point handeln_ab = Uhr::now() + PAUSE;
    std::string am_zug_vorher;
    while (!st.ende) {
        const Uhr::time_point anfang = Uhr::now();
        const std::string r = co_await frage(s, R"({"typ": "GET_STATE"})");
        const Uhr::time_point zurueck = Uhr::now();
        if (st.misst) {
            (s.ist_ws ? st.ws_poll : st.tcp_poll).push_back(zb::bench::mikros_seit(anfang));
        }
        Zug& z = st.zuege[static_cast<std::size_t>(s.spiel)];
        if (z.figur >= 0 && !z.gesehen[static_cast<std::size_t>(s.sitz)] &&
            zelle(r, z.figur) != z.vorher) {
            z.gesehen[static_cast<std::size_t>(s.sitz)] = true;
            if (st.misst && (s.ist_ws || st.ws_spiele == 0)) {
                st.sichtbar_ms.push_back(
                    std::chrono::duration<double, std::milli>(zurueck - z.gesendet).count());
            }
        }
        if (wert(r, "spiel_beendet") == "true") {
            co_return;
        }
        const std::string am_zug(wert(r, "aktueller_spieler_idx"));
        if (am_zug != am_zug_vorher) {
            handeln_ab = zurueck + PAUSE;
            am_zug_vorher = am_zug;
        }
        if (am_zug == std::to_string(s.sitz) && zurueck >= handeln_ab) {
            const std::string_view ziehbar = wert(r, "ziehbar");
            if (wert(r, "zug_offen") == "true" && ziehbar.size() > 2) {
                const int k = std::atoi(std::string(ziehbar.substr(1)).c_str());
                z = Zug{Uhr::now(), k, zelle(r, k), {}};
                z.gesehen[static_cast<std::size_t>(s.sitz)] = true;
                co_await sende(s,
                               R"({"typ": "FIGUR_ZUG", "figur_idx": )" + std::to_string(k) + "}");
            } else {
                co_await sende(s, R"({"typ": "WUERFELN"})");
            }
            handeln_ab = Uhr::now() + PAUSE;
        }
        s.timer.expires_at(anfang + POLL);
        co_await s.timer.async_wait(use_awaitable);
    }
}

// The players join game by game, so that each lobby gets its own four; the first seat starts.
awaitable<void> lauf(net::io_context& io, std::vector<std::unique_ptr<Spieler>>& alle, Stand& st,
                     std::uint16_t spiel_port, std::uint16_t web_port, int sekunden) {
    for (std::size_t i = 0; i < alle.size(); i += 4) {
        const int g = alle[i]->spiel;
        // A loopback address per game: the per-address cap counts four players each.
        const std::string von =
            "127.0." + std::to_string(1 + g / 200) + "." + std::to_string(1 + g % 200);
        for (std::size_t k = i; k < i + 4; ++k) {
            co_await verbinde(*alle[k], spiel_port, web_port, von);
            co_await frage(*alle[k], R"({"name": "B)" + std::to_string(g) + "_" +
                                         std::to_string(alle[k]->sitz) + "\"}");
        }
        co_await frage(*alle[i], R"({"typ": "START_GAME"})");
    }
    for (auto& s : alle) {
        net::co_spawn(io, spiele(*s, st), net::detached);
    }
    net::steady_timer warte(io);
    warte.expires_after(std::chrono::seconds(2)); // every loop running
    co_await warte.async_wait(use_awaitable);
    st.misst = true;
    warte.expires_after(std::chrono::seconds(sekunden));
    co_await warte.async_wait(use_awaitable);
    st.misst = false;
    st.ende = true;
    io.stop();
}

double rss_mb(int pid, const char* feld) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string zeile;
    while (std::getline(f, zeile)) {
        if (zeile.rfind(feld, 0) == 0) {
            return std::atof(zeile.c_str() + std::string(feld).size()) / 1024.0;
        }
    }
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 8) {
        std::fprintf(stderr,
                     "usage: %s SPIEL_PORT WEB_PORT SERVER_PID WS_SPIELE TCP_SPIELE "
                     "SEKUNDEN NAME\n",
                     argv[0]);
        return 2;
    }
    const auto spiel_port = static_cast<std::uint16_t>(std::atoi(argv[1]));
    const auto web_port = static_cast<std::uint16_t>(std::atoi(argv[2]));
    const int pid = std::atoi(argv[3]);
    const int ws_spiele = std::atoi(argv[4]);
    const int tcp_spiele = std::atoi(argv[5]);
    const int sekunden = std::atoi(argv[6]);
    const std::string name = argv[7];

    net::io_context io;
    Stand st;
    st.ws_spiele = ws_spiele;
    st.zuege.resize(static_cast<std::size_t>(ws_spiele + tcp_spiele));
    std::vector<std::unique_ptr<Spieler>> alle;
    for (int g = 0; g < ws_spiele + tcp_spiele; ++g) {
        for (int sitz = 0; sitz < 4; ++sitz) {
            auto s = std::make_unique<Spieler>(io);
            s->ist_ws = g < ws_spiele;
            s->spiel = g;
            s->sitz = sitz;
            alle.push_back(std::move(s));
        }
    }
    bool fehler = false;
    net::co_spawn(io, lauf(io, alle, st, spiel_port, web_port, sekunden),
                  [&](std::exception_ptr e) {
                      if (e) {
                          try {
                              std::rethrow_exception(e);
                          } catch (const std::exception& x) {
                              std::fprintf(stderr, "browser bench: %s\n", x.what());
                          }
                          fehler = true;
                          io.stop();
                      }
                  });
    io.run();
    if (fehler) {
        return 1;
    }
    using zb::bench::quantil;
    using zb::bench::zahl;
    if (!st.ws_poll.empty()) {
        zahl(name + "_ws_poll_p50_us", quantil(st.ws_poll, 0.5));
        zahl(name + "_ws_poll_p99_us", quantil(st.ws_poll, 0.99));
    }
    if (!st.tcp_poll.empty()) {
        zahl(name + "_tcp_poll_p50_us", quantil(st.tcp_poll, 0.5));
        zahl(name + "_tcp_poll_p99_us", quantil(st.tcp_poll, 0.99));
    }
    zahl(name + "_polls_per_s",
         static_cast<double>(st.ws_poll.size() + st.tcp_poll.size()) / sekunden);
    zahl(name + "_zug_sichtbar_n", static_cast<double>(st.sichtbar_ms.size()));
    zahl(name + "_zug_sichtbar_p50_ms", quantil(st.sichtbar_ms, 0.5));
    zahl(name + "_zug_sichtbar_p99_ms", quantil(st.sichtbar_ms, 0.99));
    zahl(name + "_server_rss_mb", rss_mb(pid, "VmRSS:"));
    zahl(name + "_server_hwm_mb", rss_mb(pid, "VmHWM:"));
    // The players' loops end suspended where the loop stopped them; nothing is left to tidy
    // that the process's end does not.
    std::fflush(stdout);
    std::_Exit(0);
}
