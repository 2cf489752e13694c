// SPDX-License-Identifier: MIT
// What the game port and the web side do alike when a peer connects: accepting without end
// (and without spinning when the system refuses), and admitting a connection only while the
// listener and the peer's network are under their caps. Each listener has one Zugang.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

namespace zb::server {

// Open connections of one listener, in all and by network, against a cap on each.
class Zugang {
  public:
    enum class Urteil { Ja, ServerVoll, NetzVoll };

    Zugang(std::size_t max_gesamt, std::size_t max_pro_netz)
        : max_gesamt_(max_gesamt), max_pro_netz_(max_pro_netz) {}

    // Counts a connection from `netz` in, unless one of the caps is reached; the server's cap
    // is looked at first, so a full server says so whoever knocks.
    Urteil lass_herein(const std::string& netz);
    // The connection lets go of its place (once, for each one let in).
    void gehe(const std::string& netz);

    std::size_t offen() const { return offen_; }
    std::size_t max_gesamt() const { return max_gesamt_; }
    std::size_t max_pro_netz() const { return max_pro_netz_; }

  private:
    std::size_t max_gesamt_;
    std::size_t max_pro_netz_;
    std::size_t offen_ = 0;
    // Only networks with a connection open are kept, so the map is bounded by max_gesamt_.
    std::unordered_map<std::string, std::size_t> pro_netz_;
};

// Opens `acceptor` on `ende` and listens there. On failure the error comes back and the acceptor
// is closed again. reuse_address only skips the TIME_WAIT of a previous run; a live listener
// still blocks the port.
boost::system::error_code lausche(boost::asio::ip::tcp::acceptor& acceptor,
                                  const boost::asio::ip::tcp::endpoint& ende);

// Accepts on `acceptor` until `gestoppt()` says otherwise, handing each new socket to `neu`.
// A failed accept (out of file descriptors, say) is handed to `fehlschlag` and the next try
// waits on `pause` for PAUSE_NACH_FEHLSCHLAG, so the loop does not spin while nothing changes.
inline constexpr std::chrono::milliseconds PAUSE_NACH_FEHLSCHLAG{100};
struct Annahme {
    boost::asio::ip::tcp::acceptor& acceptor;
    boost::asio::steady_timer& pause;
    std::function<bool()> gestoppt;
    std::function<void(boost::asio::ip::tcp::socket)> neu;
    std::function<void(const boost::system::error_code&)> fehlschlag;
};
void nimm_laufend_an(std::shared_ptr<const Annahme> annahme);

} // namespace zb::server
