// SPDX-License-Identifier: MIT
// The TCP socket under a player's WebSocket, as the library's next layer: every byte the
// library reads passes a Rahmenzaehler on its way up. The library reads on inside one of its
// reads for as long as only empty fragments and control frames come, and tells nobody; here a
// message begun is seen at the end of the read that leaves it open, even when all it has is an
// empty first frame, so that its deadline starts then (see Transport::frist). A message in more
// than MAX_BRUCHSTUECKE data frames without a control frame between them ends the read with an
// error before the library takes those bytes: a peer that sends empty fragments as fast as it
// can costs the loop a core until it goes. Internal to the game server.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>

#include <boost/asio/compose.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/buffers_prefix.hpp>
#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/websocket/teardown.hpp>

#include "server/dienst/rahmenzaehler.h"

namespace zb::server {

// More than a message may have fragments: a browser sends a message as one frame, and a few
// thousand leave a peer that splits its messages ample room.
inline constexpr std::uint32_t MAX_BRUCHSTUECKE = 4096;

class Rahmenstrom {
  public:
    using Uhr = std::chrono::steady_clock;
    using next_layer_type = boost::asio::ip::tcp::socket;
    using executor_type = next_layer_type::executor_type;

    explicit Rahmenstrom(next_layer_type socket) : socket_(std::move(socket)) {}

    executor_type get_executor() noexcept { return socket_.get_executor(); }
    next_layer_type& next_layer() noexcept { return socket_; }
    const next_layer_type& next_layer() const noexcept { return socket_; }

    // Called at the end of the read that leaves a message begun, once for each message.
    void bei_beginn(std::function<void()> f) { bei_beginn_ = std::move(f); }
    // When the message open on the wire began (the end of that read); nothing when none is.
    std::optional<Uhr::time_point> beginn() const { return beginn_; }
    // Whether a read was ended for too many fragments.
    bool zu_viele() const { return zu_viele_; }

    template <class Puffer, class Handler>
    auto async_read_some(const Puffer& puffer, Handler&& handler);
    template <class Puffer, class Handler>
    auto async_write_some(const Puffer& puffer, Handler&& handler) {
        return socket_.async_write_some(puffer, std::forward<Handler>(handler));
    }

  private:
    // After `zaehler_` has followed a read: the error that ends the read, if any.
    boost::system::error_code gelesen();

    next_layer_type socket_;
    Rahmenzaehler zaehler_;
    std::function<void()> bei_beginn_;
    std::optional<Uhr::time_point> beginn_;
    std::uint64_t begonnen_ = 0; // the message whose beginning `beginn_` is
    bool zu_viele_ = false;
};

// A composed operation, so that the library's handler keeps its executor and allocator.
template <class Puffer, class Handler>
auto Rahmenstrom::async_read_some(const Puffer& puffer, Handler&& handler) {
    return boost::asio::async_compose<Handler, void(boost::system::error_code, std::size_t)>(
        [this, puffer, gestartet = false](auto& self, boost::system::error_code ec = {},
                                          std::size_t n = 0) mutable {
            if (!gestartet) {
                gestartet = true;
                socket_.async_read_some(puffer, std::move(self));
                return;
            }
            const auto bytes = boost::beast::buffers_prefix(n, puffer);
            for (const auto b : boost::beast::buffers_range_ref(bytes)) {
                zaehler_.lies(static_cast<const unsigned char*>(b.data()), b.size());
            }
            if (!ec) {
                ec = gelesen();
            }
            self.complete(ec, n);
        },
        handler, socket_);
}

// The library closes its next layer through these, found by argument-dependent lookup.
inline void teardown(boost::beast::role_type rolle, Rahmenstrom& strom,
                     boost::system::error_code& ec) {
    boost::beast::websocket::teardown(rolle, strom.next_layer(), ec);
}
template <class Handler>
void async_teardown(boost::beast::role_type rolle, Rahmenstrom& strom, Handler&& handler) {
    boost::beast::websocket::async_teardown(rolle, strom.next_layer(),
                                            std::forward<Handler>(handler));
}

} // namespace zb::server
