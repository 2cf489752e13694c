// SPDX-License-Identifier: MIT
#include "server/dienst/transport.h"

#include <boost/beast/websocket.hpp>

#include "server/dienst/kern.h"

namespace zb::server {

namespace websocket = boost::beast::websocket;

Transport::Transport(Server::Impl& server, boost::asio::ip::tcp::socket socket, WsAnfrage anfrage)
    : server_(server), art_(std::in_place_type<Ws>, std::move(socket), std::move(anfrage)) {
    WebSocket& ws = std::get<Ws>(art_).strom;
    // The game's limits, not the library's: a message is a frame of the game port, and the
    // deadlines are the connection's own (see wache.h), but for the handshakes.
    ws.read_message_max(MAX_NUTZLAST);
    ws.auto_fragment(false);
    ws.text(true);
    websocket::stream_base::timeout grenzen{};
    grenzen.handshake_timeout = server.einstellungen.rahmen_frist;
    grenzen.idle_timeout = websocket::stream_base::none();
    grenzen.keep_alive_pings = false;
    ws.set_option(grenzen);
    ws.set_option(websocket::stream_base::decorator([](websocket::response_type& antwort) {
        antwort.set(boost::beast::http::field::server, "zwirbelbahn-server");
    }));
}

boost::asio::ip::tcp::socket& Transport::socket() {
    if (Ws* ws = std::get_if<Ws>(&art_)) {
        return ws->strom.next_layer().next_layer();
    }
    return std::get<Port>(art_).socket;
}

bool Transport::im_handschlag() const {
    const Ws* ws = std::get_if<Ws>(&art_);
    return ws && ws->handschlag;
}

bool Transport::hat_mehr() const {
    if (const Port* port = std::get_if<Port>(&art_)) {
        return port->eingang.kopf_da();
    }
    return !std::get<Ws>(art_).gesehen;
}

// On the game port, the next frame when it is whole. On a WebSocket, the message the last read
// finished, once: the library has put it together from its frames.
Transport::Stueck Transport::naechstes() {
    Stueck s;
    if (Port* port = std::get_if<Port>(&art_)) {
        std::uint32_t laenge = 0;
        switch (port->eingang.naechster(s.nutzlast, laenge)) {
        case Eingang::Stand::Ganz:
            s.stand = Stand::Ganz;
            break;
        case Eingang::Stand::Unvollstaendig:
            break;
        case Eingang::Stand::ZuGross:
            // Refused before reading: the rest of the stream cannot be trusted anyway.
            server_.zaehle(Abweisungsgrund::RahmenZuGross);
            s.stand = Stand::Verstoss;
            s.grund = "frame of " + std::to_string(laenge) + " bytes, over the limit of " +
                      std::to_string(MAX_NUTZLAST);
            break;
        }
        return s;
    }
    Ws& ws = std::get<Ws>(art_);
    ws.gesehen = true;
    if (!ws.strom.is_message_done()) {
        return s;
    }
    if (!ws.strom.got_text()) {
        server_.zaehle(Anfrageart::Ungueltig);
        server_.zaehle(Abweisungsgrund::Fehlerhaft);
        ws.schluss =
            websocket::close_reason(websocket::close_code::unknown_data, "text frames only");
        s.stand = Stand::Verstoss;
        s.grund = "a binary message";
        return s;
    }
    ws.verbraucht = true;
    const auto daten = ws.nachricht.cdata();
    s.stand = Stand::Ganz;
    s.nutzlast = std::string_view(static_cast<const char*>(daten.data()), daten.size());
    return s;
}

bool Transport::setze_frist(bool ganz, std::chrono::milliseconds grenze) {
    if (Port* port = std::get_if<Port>(&art_)) {
        return port->eingang.setze_frist(ganz, grenze);
    }
    return false;
}

void Transport::bei_beginn(std::function<void()> f) {
    if (Ws* ws = std::get_if<Ws>(&art_)) {
        ws->strom.next_layer().bei_beginn(std::move(f));
    }
}

std::optional<Transport::Uhr::time_point> Transport::frist() const {
    if (const Port* port = std::get_if<Port>(&art_)) {
        return port->eingang.frist();
    }
    const Ws& ws = std::get<Ws>(art_);
    const auto beginn = ws.strom.next_layer().beginn();
    if (ws.handschlag || !beginn) {
        return std::nullopt;
    }
    return *beginn + server_.einstellungen.rahmen_frist;
}

// A message over the limit is refused by the library (see lies), which closes with a code of
// its own; one in too many fragments by the layer under it, and the library just fails. Either
// way the WebSocket can say no more.
std::optional<std::string> Transport::verstoss(const boost::system::error_code& ec) {
    Ws* ws = std::get_if<Ws>(&art_);
    if (!ws) {
        return std::nullopt;
    }
    if (ws->strom.next_layer().zu_viele()) {
        server_.zaehle(Abweisungsgrund::Bruchstuecke);
        ws->schluss.reset();
        return "a message in more than " + std::to_string(MAX_BRUCHSTUECKE) + " fragments";
    }
    if (ec != websocket::error::message_too_big) {
        return std::nullopt;
    }
    server_.zaehle(Abweisungsgrund::RahmenZuGross);
    ws->schluss.reset();
    return "message over the limit of " + std::to_string(MAX_NUTZLAST) + " bytes";
}

void Transport::merke_schluss(const websocket::close_reason& schluss) {
    if (Ws* ws = std::get_if<Ws>(&art_)) {
        ws->schluss = schluss;
    }
}

} // namespace zb::server
