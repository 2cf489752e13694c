// SPDX-License-Identifier: MIT
// Helpers for the web side's tests: the game server and its web side on a thread of their own,
// and a plain TCP connection to the web side that can play another machine or a reader that
// takes in little.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include "server/dienst/loopback.h"
#include "server/test_netz.h"
#include "server/web/web.h"

namespace zb::test {

// The game server and its web side on one loop, on a thread of their own.
class LaufenderWeb {
  public:
    explicit LaufenderWeb(web::WebEinstellungen w = {},
                          server::Einstellungen e = LaufenderServer::schnell()) {
        e.listen = "127.0.0.1";
        e.port = 0;
        if (!e.log_ausgabe) {
            e.log_ausgabe = [](const std::string&) {}; // quiet, unless the test reads it
        }
        server_ = std::make_unique<server::Server>(io_, std::move(e), test::test_netz_geteilt());
        std::string fehler;
        EXPECT_TRUE(server_->starte(fehler)) << fehler;
        w.adresse = "127.0.0.1";
        w.port = 0;
        web_ = std::make_unique<web::Web>(*server_, w);
        EXPECT_TRUE(web_->starte(fehler)) << fehler;
        arbeit_.emplace(io_.get_executor());
        thread_ = std::thread([this] { io_.run(); });
    }
    ~LaufenderWeb() {
        boost::asio::post(io_, [this] {
            web_->stoppe();
            server_->stoppe();
        });
        arbeit_.reset();
        thread_.join();
    }

    std::uint16_t spiel_port() const { return server_->port(); }
    std::uint16_t http_port() const { return web_->port(); }

    // The web side's figures, read on the loop.
    web::WebZahlen zahlen() {
        std::promise<web::WebZahlen> p;
        boost::asio::post(io_, [&] { p.set_value(web_->zahlen()); });
        return p.get_future().get();
    }
    std::uint64_t abgewiesen(web::Abweisung a) {
        return zahlen().abgewiesen[static_cast<std::size_t>(a)];
    }

  private:
    boost::asio::io_context io_;
    std::unique_ptr<server::Server> server_;
    std::unique_ptr<web::Web> web_;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> arbeit_;
    std::thread thread_;
};

// A plain TCP connection to the web side, from `von` (another loopback address plays another
// machine).
class Verbindung {
  public:
    explicit Verbindung(std::uint16_t port, const char* von = nullptr, int empfangspuffer = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (empfangspuffer > 0) {
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &empfangspuffer, sizeof empfangspuffer);
        }
        if (von) {
            sockaddr_in q{};
            q.sin_family = AF_INET;
            ::inet_pton(AF_INET, von, &q.sin_addr);
            ::bind(fd_, reinterpret_cast<sockaddr*>(&q), sizeof q);
        }
        sockaddr_in z{};
        z.sin_family = AF_INET;
        z.sin_port = htons(port);
        z.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&z), sizeof z) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~Verbindung() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }

    void sende(std::string_view text) { ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL); }

    // Reads until `bis` has arrived (searched from `ab` in all read so far), the peer closes,
    // or the time is up; returns all read so far.
    const std::string& lies_bis(std::string_view bis, int timeout_ms = 3000, std::size_t ab = 0) {
        return lies_solange([&] { return gelesen_.find(bis, ab) == std::string::npos; },
                            timeout_ms);
    }
    // Reads until `n` bytes have arrived in all, the peer closes, or the time is up.
    const std::string& lies_bytes(std::size_t n, int timeout_ms = 3000) {
        return lies_solange([&] { return gelesen_.size() < n; }, timeout_ms);
    }
    bool geschlossen(int timeout_ms = 3000) {
        lies_bis(std::string(1, '\0') + "nie", timeout_ms);
        return zu_;
    }
    void vergiss() { gelesen_.clear(); }
    // Forgets the first `n` bytes read, keeping what arrived after them (the start of an event
    // not yet whole, say).
    void vergiss(std::size_t n) { gelesen_.erase(0, std::min(n, gelesen_.size())); }
    // True once the server has reset or closed the connection within the time, found without
    // reading a byte of what it sent (a reader that never reads).
    bool verworfen(int timeout_ms = 3000) {
        pollfd p{fd_, POLLRDHUP, 0};
        return ::poll(&p, 1, timeout_ms) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
    }

  private:
    template <class Weiter> const std::string& lies_solange(Weiter weiter, int timeout_ms) {
        auto ende = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (weiter() && !zu_) {
            auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(
                            ende - std::chrono::steady_clock::now())
                            .count();
            pollfd p{fd_, POLLIN, 0};
            if (rest <= 0 || ::poll(&p, 1, static_cast<int>(rest)) <= 0) {
                break;
            }
            char puffer[65536];
            ssize_t n = ::recv(fd_, puffer, sizeof puffer, 0);
            if (n <= 0) {
                zu_ = true;
                break;
            }
            gelesen_.append(puffer, static_cast<std::size_t>(n));
        }
        return gelesen_;
    }

  private:
    int fd_ = -1;
    std::string gelesen_;
    bool zu_ = false;
};

// Asks for the state until the client's game has ended (the bots and the turn timer play it);
// false when it has not within ten seconds.
inline bool warte_auf_spielende(Klient& k) {
    for (int i = 0; i < 1000; ++i) {
        if (k.frage(R"({"typ": "GET_STATE"})").value("spiel_beendet", false)) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

inline std::string get(std::string_view pfad, std::string_view extra = "") {
    return "GET " + std::string(pfad) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + std::string(extra) +
           "Connection: close\r\n\r\n";
}

// The whole response to one request on a connection of its own. A replay is built with the
// evaluation's chances at every step, which the sanitizer builds make slow: half a minute is a
// deadline, not a timing.
inline std::string antwort(std::uint16_t port, std::string_view anfrage) {
    Verbindung v(port);
    v.sende(anfrage);
    v.geschlossen(30000);
    return v.lies_bis("", 0);
}

inline std::string status_zeile(const std::string& a) {
    return a.substr(0, a.find("\r\n"));
}

} // namespace zb::test
