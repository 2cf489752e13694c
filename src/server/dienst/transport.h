// SPDX-License-Identifier: MIT
// The transport under one game connection, of one of two kinds: the game port's TCP socket,
// whose requests come as frames of a 4-byte length and a payload, or a WebSocket the web side
// handed over, one text message a request. What differs between the two is kept here, apart
// from the connection (see verbindung.h), so that from the payload on both are handled alike:
// how a read is started and what it brought is cut into payloads, what the transport cannot
// carry (a frame or message over the limit or in too many fragments, a binary message), how a
// reply goes out, and how the peer is told why it is dropped. Internal to the game server.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>

#include "server/dienst/antworten.h"
#include "server/dienst/eingang.h"
#include "server/dienst/nachricht.h"
#include "server/dienst/rahmenstrom.h"
#include "server/dienst/server.h"

namespace zb::server {

class Transport {
  public:
    using Uhr = std::chrono::steady_clock;
    using WebSocket = boost::beast::websocket::stream<Rahmenstrom>;

    // The next piece of what was read: a whole payload (valid until the next read), nothing
    // whole yet, or what the transport cannot carry. That is a protocol error of the peer's,
    // counted here, with the reason for the log.
    enum class Stand { Ganz, Unvollstaendig, Verstoss };
    struct Stueck {
        Stand stand = Stand::Unvollstaendig;
        std::string_view nutzlast;
        std::string grund;
    };

    // The game port's.
    Transport(Server::Impl& server, boost::asio::ip::tcp::socket socket)
        : server_(server), art_(std::in_place_type<Port>, std::move(socket)) {}
    // A WebSocket that has yet to answer the upgrade `anfrage`.
    Transport(Server::Impl& server, boost::asio::ip::tcp::socket socket, WsAnfrage anfrage);

    // The socket, under the WebSocket's framing for one.
    boost::asio::ip::tcp::socket& socket();
    // Whether a WebSocket's upgrade request still waits for its answer.
    bool im_handschlag() const;
    // Answers the upgrade request: 101, or the library's refusal of one that is no valid
    // upgrade. Then `fertig(ec)`.
    template <class Fertig> void nimm_an(Fertig fertig);

    // Reads whatever has arrived (on a WebSocket, as much as has come of the next message);
    // then `fertig(ec)`.
    template <class Fertig> void lies(Fertig fertig);
    // A read's error that is the peer's protocol error (counted, with the reason for the log);
    // nothing for one that just ends the connection.
    std::optional<std::string> verstoss(const boost::system::error_code& ec);
    // Whether what was read may hold another piece: a frame's header is in, or a WebSocket's
    // read has not been looked at yet.
    bool hat_mehr() const;
    Stueck naechstes();
    // After the whole payloads are taken: a payload begun must be whole within `grenze`, so a
    // peer that trickles bytes cannot hold a connection open for ever (see Eingang). True when
    // that deadline is new. A WebSocket's deadline is found while the library reads, where
    // `bei_beginn` hears of it.
    bool setze_frist(bool ganz, std::chrono::milliseconds grenze);
    void bei_beginn(std::function<void()> f);
    // The deadline of a payload begun; none during a WebSocket's handshake, whose time-out is
    // the library's.
    std::optional<Uhr::time_point> frist() const;

    // Writes the oldest reply owed (see Antworten::schreibe); then `fertig(ec)`.
    template <class Fertig> void schreibe(Antworten& ausgang, Fertig fertig);

    // How a WebSocket closes after a protocol error: with this code and a reason. The game port
    // has no words for it and just closes.
    void merke_schluss(const boost::beast::websocket::close_reason& schluss);
    // A WebSocket with a reason to tell says it in its closing handshake, then `fertig()`;
    // false, and nothing done, when there is none.
    template <class Fertig> bool schliesse_mit_grund(Fertig fertig);

  private:
    struct Port {
        explicit Port(boost::asio::ip::tcp::socket s) : socket(std::move(s)) {}
        boost::asio::ip::tcp::socket socket;
        Eingang eingang; // the bytes read, cut into frames
    };
    struct Ws {
        Ws(boost::asio::ip::tcp::socket s, WsAnfrage anfrage)
            : strom(std::move(s)), handschlag(std::move(anfrage)) {}
        WebSocket strom;
        std::optional<WsAnfrage> handschlag; // the upgrade request, until it is answered
        boost::beast::flat_buffer nachricht; // the message, as far as it has come
        std::optional<boost::beast::websocket::close_reason> schluss;
        bool gesehen = true;     // the last read has been looked at
        bool verbraucht = false; // the message in `nachricht` is handled and goes at the next read
    };

    Server::Impl& server_;
    std::variant<Port, Ws> art_;
};

template <class Fertig> void Transport::nimm_an(Fertig fertig) {
    Ws& ws = std::get<Ws>(art_);
    ws.strom.async_accept(*ws.handschlag, [&ws, fertig = std::move(fertig)](
                                              const boost::system::error_code& ec) mutable {
        ws.handschlag.reset();
        fertig(ec);
    });
}

// The game port reads into the free end of its frame buffer. A WebSocket's message handled
// goes first: idle after a large one, a connection holds little. The library refuses a
// message longer than MAX_NUTZLAST as soon as its frame header says so, before its payload
// is read.
template <class Fertig> void Transport::lies(Fertig fertig) {
    if (Port* port = std::get_if<Port>(&art_)) {
        port->socket.async_read_some(
            port->eingang.platz(), [port, fertig = std::move(fertig)](
                                       const boost::system::error_code& ec, std::size_t n) mutable {
                if (!ec) {
                    port->eingang.erhalten(n);
                }
                fertig(ec);
            });
        return;
    }
    Ws& ws = std::get<Ws>(art_);
    if (ws.verbraucht) {
        ws.nachricht.consume(ws.nachricht.size());
        if (ws.nachricht.capacity() > 4096) {
            ws.nachricht.shrink_to_fit();
        }
        ws.verbraucht = false;
    }
    ws.strom.async_read_some(ws.nachricht, MAX_NUTZLAST,
                             [&ws, fertig = std::move(fertig)](const boost::system::error_code& ec,
                                                               std::size_t) mutable {
                                 ws.gesehen = false;
                                 fertig(ec);
                             });
}

template <class Fertig> void Transport::schreibe(Antworten& ausgang, Fertig fertig) {
    if (Ws* ws = std::get_if<Ws>(&art_)) {
        ausgang.schreibe_nachricht(ws->strom, std::move(fertig));
    } else {
        ausgang.schreibe(std::get<Port>(art_).socket, std::move(fertig));
    }
}

template <class Fertig> bool Transport::schliesse_mit_grund(Fertig fertig) {
    Ws* ws = std::get_if<Ws>(&art_);
    if (!ws || !ws->schluss || ws->handschlag) {
        return false;
    }
    ws->strom.async_close(
        *ws->schluss,
        [fertig = std::move(fertig)](const boost::system::error_code&) mutable { fertig(); });
    ws->schluss.reset();
    return true;
}

} // namespace zb::server
