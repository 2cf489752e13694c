// The network side of the game server: one asio io_context on one thread. It accepts TCP
// connections, cuts each byte stream into length-prefixed frames, hands the checked requests
// to the Verwaltung and writes the replies back; it also runs the bot and turn timers and drops
// connections that stay silent. No game logic lives here.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "server/bot.h"
#include "server/verwaltung.h"

namespace asio {
class io_context;
}

namespace zb::server {

struct Einstellungen {
    std::string listen = "0.0.0.0";
    std::uint16_t port = 5555; // 0 picks a free port, see Server::port()
    Zeiten zeiten;
    std::uint64_t seed = 0;
    Spielweise bot_stufe = Spielweise::Normal; // every bot of the server, and timed-out turns
    // A connection that sends nothing for this long is dropped (a half frame, a dead peer).
    std::chrono::milliseconds stille{60000};
    // Where finished log lines go; by default standard error.
    std::function<void(const std::string&)> log_ausgabe;
};

class Server {
  public:
    Server(asio::io_context& io, Einstellungen einstellungen);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Binds and listens; on failure `fehler` says why and nothing is left open.
    bool starte(std::string& fehler);
    // The port actually bound (useful with port 0).
    std::uint16_t port() const;
    // Closes the listener, every connection and every timer; io_context::run() then returns.
    void stoppe();

    struct Impl;

  private:
    std::shared_ptr<Impl> impl_;
};

// One log line: local time with milliseconds, the game number ("-" for none), the event.
std::string log_zeile(int partie, const std::string& text);

// Raises the soft limit on open files to the hard limit, so a thousand players fit.
void hebe_dateilimit();

} // namespace zb::server
