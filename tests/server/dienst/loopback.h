// SPDX-License-Identifier: MIT
// Helpers for protocol tests over loopback: the server on its own thread, and a small
// blocking client with time-outs on every read.
#pragma once

#include <cstdint>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/asio.hpp>

#include "server/dienst/server.h"

namespace zb::test {

using Json = nlohmann::json;

// The 4-byte big-endian length header followed by the payload.
std::string rahmen_von(std::string_view payload);

class LaufenderServer {
  public:
    // Listens on `listen` (127.0.0.1 unless given) at a free port; times come from `e` (listen
    // and port are replaced).
    explicit LaufenderServer(server::Einstellungen e = schnell(), std::string listen = "127.0.0.1");
    ~LaufenderServer();

    std::uint16_t port() const { return port_; }
    std::vector<std::string> log() const;
    std::size_t log_mit(const std::string& teil) const;
    // Waits until at least n log lines contain `teil`.
    bool warte_auf_log(const std::string& teil, std::size_t n, int timeout_ms = 3000) const;

    // Runs `f` with the server on the loop's thread, where alone it may be touched, and gives
    // back what it returns.
    template <class F> auto auf_der_schleife(F f) {
        std::packaged_task<decltype(f(*server_))()> aufgabe([&] { return f(*server_); });
        auto ergebnis = aufgabe.get_future();
        boost::asio::post(io_, [&aufgabe] { aufgabe(); });
        return ergebnis.get();
    }

    // No bot pause, a long turn timeout, a short silence limit.
    static server::Einstellungen schnell();

  private:
    boost::asio::io_context io_;
    std::unique_ptr<server::Server> server_;
    std::uint16_t port_ = 0;
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> arbeit_;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::string> log_;
};

class Klient {
  public:
    // Connects to 127.0.0.1, or to ::1 when `von` is an IPv6 address; from the source address
    // `von` when given (another loopback address plays another machine). A receive buffer
    // size other than 0 keeps the kernel from taking in much on behalf of a client that does
    // not read.
    explicit Klient(std::uint16_t port, const char* von = nullptr, int empfangspuffer = 0);
    ~Klient();
    Klient(const Klient&) = delete;
    Klient& operator=(const Klient&) = delete;

    bool ok() const { return fd_ >= 0; }
    void sende_roh(std::string_view bytes);
    void sende(std::string_view payload) { sende_roh(rahmen_von(payload)); }
    // The next frame as JSON; nothing on a close, a time-out or a payload that is not JSON.
    std::optional<Json> lies(int timeout_ms = 5000);
    // Request and reply in one; an empty object when no reply came.
    Json frage(std::string_view payload);
    Json tritt_bei(const std::string& name);
    // True once the server has closed the connection (within the time-out).
    bool wird_geschlossen(int timeout_ms = 3000);
    // True when nothing at all arrives within the time.
    bool bleibt_still(int ms);
    void schliesse();

  private:
    bool lies_genau(char* ziel, std::size_t n, int timeout_ms);
    int fd_ = -1;
};

} // namespace zb::test
