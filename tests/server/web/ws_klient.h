// SPDX-License-Identifier: MIT
// A player over the web side's WebSocket, as the play page is one, for the tests: it opens
// /spielen/ws with the Origin a page of that host sends (or another, to be refused), from a
// loopback address of its own when told, and speaks the game's JSON messages one per text
// frame. Every wait is bounded.
#pragma once

#include <arpa/inet.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <nlohmann/json.hpp>

#include "server/dienst/ws_rahmen.h"

namespace zb::test {

class WsKlient {
  public:
    using Json = nlohmann::json;
    using tcp = boost::asio::ip::tcp;

    // `ursprung` empty: the page's own, http://127.0.0.1:PORT. A receive buffer size other than
    // 0 keeps the kernel from taking in much for a player that does not read.
    explicit WsKlient(std::uint16_t port, const char* von = nullptr, std::string ursprung = "",
                      int empfangspuffer = 0)
        : ws_(io_) {
        const std::string host = "127.0.0.1:" + std::to_string(port);
        if (ursprung.empty()) {
            ursprung = "http://" + host;
        }
        auto& s = ws_.next_layer();
        boost::system::error_code ec;
        s.open(tcp::v4(), ec);
        if (empfangspuffer > 0) {
            s.set_option(boost::asio::socket_base::receive_buffer_size(empfangspuffer), ec);
        }
        if (von) {
            s.bind(tcp::endpoint(boost::asio::ip::make_address(von), 0), ec);
        }
        s.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port), ec);
        if (ec) {
            return;
        }
        ws_.set_option(boost::beast::websocket::stream_base::decorator(
            [ursprung](boost::beast::websocket::request_type& a) {
                a.set(boost::beast::http::field::origin, ursprung);
            }));
        ws_.text(true);
        bool fertig = false;
        ws_.async_handshake(antwort_, host, "/spielen/ws", [&](const boost::system::error_code& e) {
            fertig = true;
            ok_ = !e;
        });
        laufe(fertig, 5000);
    }

    bool ok() const { return ok_; }
    // The handshake's answer from the server (101, or the refusal's status).
    unsigned status() const { return antwort_.result_int(); }

    bool sende(std::string_view text, bool als_text = true) {
        ws_.text(als_text);
        bool fertig = false;
        boost::system::error_code fehler;
        ws_.async_write(boost::asio::buffer(text.data(), text.size()),
                        [&](const boost::system::error_code& e, std::size_t) {
                            fertig = true;
                            fehler = e;
                        });
        return laufe(fertig, 5000) && !fehler;
    }
    // The first part of a message that is never finished (a frame without its end).
    bool sende_anfang(std::string_view text) {
        bool fertig = false;
        ws_.async_write_some(false, boost::asio::buffer(text.data(), text.size()),
                             [&](const boost::system::error_code&, std::size_t) { fertig = true; });
        return laufe(fertig, 5000);
    }

    // Bytes as they are, after the handshake: frames made by ws_rahmen, for what the library
    // would never send.
    bool sende_roh(std::string_view bytes) {
        bool fertig = false;
        boost::system::error_code fehler;
        boost::asio::async_write(ws_.next_layer(), boost::asio::buffer(bytes.data(), bytes.size()),
                                 [&](const boost::system::error_code& e, std::size_t) {
                                     fertig = true;
                                     fehler = e;
                                 });
        return laufe(fertig, 5000) && !fehler;
    }

    // The next message as text; nothing on a close or when none comes within the time.
    std::optional<std::string> lies_text(int timeout_ms = 5000) {
        boost::beast::flat_buffer puffer;
        bool fertig = false;
        boost::system::error_code fehler;
        ws_.async_read(puffer, [&](const boost::system::error_code& e, std::size_t) {
            fertig = true;
            fehler = e;
        });
        if (!laufe(fertig, timeout_ms)) {
            return std::nullopt;
        }
        if (fehler) {
            if (fehler == boost::beast::websocket::error::closed) {
                schluss_ = ws_.reason().code;
            }
            zu_ = true;
            return std::nullopt;
        }
        return boost::beast::buffers_to_string(puffer.data());
    }
    std::optional<Json> lies(int timeout_ms = 5000) {
        if (haengt_ || zu_) {
            return std::nullopt;
        }
        auto text = lies_text(timeout_ms);
        if (!text) {
            return std::nullopt;
        }
        Json j = Json::parse(*text, nullptr, false);
        return j.is_discarded() ? std::nullopt : std::optional<Json>(std::move(j));
    }
    Json frage(std::string_view text) {
        if (!sende(text)) {
            return Json::object();
        }
        return lies().value_or(Json::object());
    }
    Json tritt_bei(const std::string& name) { return frage(Json{{"name", name}}.dump()); }

    // Waits for the server to close; its close code then, 1006 for a connection that just
    // ended, nothing when it stays open.
    std::optional<int> schluss(int timeout_ms = 3000) {
        const auto ende = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (!zu_ && !haengt_ && std::chrono::steady_clock::now() < ende) {
            lies_text(static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           ende - std::chrono::steady_clock::now())
                                           .count()));
        }
        if (!zu_) {
            return std::nullopt;
        }
        return schluss_.value_or(1006);
    }
    // Drops the connection without a closing handshake, as a browser that lost its network.
    void reisse_ab() {
        boost::system::error_code ec;
        ws_.next_layer().close(ec);
        zu_ = true;
    }

  private:
    // Runs the loop until `fertig` or the time is up; an operation still waiting then is
    // cancelled and run to its end, so nothing refers to the caller's locals afterwards.
    bool laufe(bool& fertig, int timeout_ms) {
        io_.restart();
        const auto ende = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (!fertig && std::chrono::steady_clock::now() < ende) {
            io_.run_one_for(std::chrono::milliseconds(20));
        }
        if (fertig) {
            return true;
        }
        boost::system::error_code ec;
        ws_.next_layer().cancel(ec);
        io_.restart();
        while (!fertig) {
            io_.run_one_for(std::chrono::milliseconds(100));
        }
        haengt_ = true; // a stream left mid-operation is of no further use
        return false;
    }

    boost::asio::io_context io_;
    boost::beast::websocket::stream<tcp::socket> ws_;
    boost::beast::websocket::response_type antwort_;
    bool ok_ = false;
    bool zu_ = false;     // the server closed, or the connection was dropped here
    bool haengt_ = false; // an operation timed out
    std::optional<int> schluss_;
};

} // namespace zb::test
