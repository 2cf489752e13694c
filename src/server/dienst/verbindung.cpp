// SPDX-License-Identifier: MIT
#include "server/dienst/verbindung.h"

#include <algorithm>

#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket.hpp>

#include "server/dienst/kern.h"

namespace zb::server {

namespace {

using Uhr = Verbindung::Uhr;
namespace websocket = boost::beast::websocket;

// Frames of one connection handled in one turn before the other connections get theirs: a peer
// that pipelines thousands of requests must not hold everybody else up meanwhile.
constexpr int RAHMEN_JE_RUNDE = 32;

Anfrageart art_von(Typ t) {
    switch (t) {
    case Typ::Beitritt:
        return Anfrageart::Beitritt;
    case Typ::Zustand:
        return Anfrageart::Zustand;
    case Typ::Chat:
        return Anfrageart::Chat;
    case Typ::Start:
        return Anfrageart::Start;
    case Typ::Wuerfeln:
        return Anfrageart::Wuerfeln;
    case Typ::Zug:
        return Anfrageart::Zug;
    }
    return Anfrageart::Ungueltig;
}

// Applies a request that may change a game; the reply, for those that have one.
Antwort wende_an(Server::Impl& server, VerbindungsId id, const Anfrage& a,
                 const std::string& adresse) {
    Verwaltung& v = server.verwaltung;
    const std::int64_t jetzt = server.jetzt();
    switch (a.typ) {
    case Typ::Beitritt:
        return v.beitreten(id, a.text, adresse, jetzt).antwort;
    case Typ::Chat: {
        // A line that cleaning leaves empty is dropped by design; any other that adds no line
        // was over the chat rate.
        const Partie* p = v.partie(v.partie_von(id));
        const std::uint64_t zeilen = p ? p->chat_zaehler : 0;
        Antwort antwort = v.chat(id, a.text, jetzt);
        p = v.partie(v.partie_von(id));
        if (p && p->chat_zaehler == zeilen && !saeubere(a.text, MAX_CHAT).empty()) {
            server.zaehle(Abweisungsgrund::ChatZuOft);
        }
        return antwort;
    }
    case Typ::Start:
        return v.starten(id, jetzt);
    case Typ::Wuerfeln:
        v.wuerfeln(id, jetzt);
        break;
    case Typ::Zug:
        v.ziehen(id, a.figur_idx, jetzt);
        break;
    case Typ::Zustand:
        break;
    }
    return {};
}

// The most the reply to a chat line or a start can take: the game's record, longer by the new
// chat line at most (escaped, with the name).
std::size_t groesste_antwort(Server::Impl& server, VerbindungsId id, const Anfrage& a) {
    Antwort jetzt = server.verwaltung.zustand(id);
    std::size_t groesse = 4 + (jetzt ? jetzt->size() : 0);
    if (a.typ == Typ::Chat) {
        groesse += 2 * a.text.size() + 256;
    }
    return groesse;
}

// The player of a closed connection leaves its game, which the file and the timers learn.
void verlasse_spiel(Server::Impl& server, VerbindungsId id, const std::string& netz) {
    try {
        server.verwaltung.trennen(id, server.jetzt());
        server.sichere();
    } catch (const std::exception& e) {
        server.log(0, "internal error closing connection " + std::to_string(id) + ": " + e.what(),
                   netz);
    }
    server.plane_takt();
    server.plane_leerlauf();
}

// The deadline the connection has let pass (counted, and said for the log), if any.
std::optional<std::string> verpasste_frist(Server::Impl& server, Uhr::time_point frist,
                                           std::optional<Uhr::time_point> rahmen_frist,
                                           const Antworten& ausgang) {
    const Uhr::time_point jetzt = Uhr::now();
    const auto& e = server.einstellungen;
    if (rahmen_frist && jetzt >= *rahmen_frist) {
        server.zaehle(Abweisungsgrund::Rahmenfrist);
        return "a frame not whole within " + std::to_string(e.rahmen_frist.count()) + " ms";
    }
    if (!ausgang.leer() && jetzt - ausgang.seit() >= e.sende_frist) {
        server.zaehle(Abweisungsgrund::Sendefrist);
        return std::to_string(ausgang.bytes()) + " bytes of replies owed, none taken for " +
               std::to_string(e.sende_frist.count()) + " ms";
    }
    if (jetzt >= frist) {
        server.zaehle(Abweisungsgrund::Stille);
        return "silent for " + std::to_string(e.stille.count()) + " ms";
    }
    return std::nullopt;
}

} // namespace

Verbindung::Verbindung(Server::Impl& server, VerbindungsId id, boost::asio::ip::tcp::socket socket,
                       std::string adresse, std::string netz)
    : server_(server), id_(id), leitung_(std::move(socket)), stille_timer_(server.io),
      adresse_(std::move(adresse)), netz_(std::move(netz)), ausgang_(server, id, true) {}

Verbindung::Verbindung(Server::Impl& server, VerbindungsId id, boost::asio::ip::tcp::socket socket,
                       std::string adresse, std::string netz, WsAnfrage anfrage)
    : server_(server), id_(id), leitung_(std::in_place_type<WebSocket>, std::move(socket)),
      handschlag_(std::move(anfrage)), stille_timer_(server.io), adresse_(std::move(adresse)),
      netz_(std::move(netz)), ausgang_(server, id, false) {
    auto& ws = std::get<WebSocket>(leitung_);
    // The game's limits, not the library's: a message is a frame of the game port, and the
    // deadlines are the connection's own (see wache), but for the closing handshake.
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

boost::asio::ip::tcp::socket& Verbindung::socket() {
    if (auto* ws = std::get_if<WebSocket>(&leitung_)) {
        return ws->next_layer();
    }
    return std::get<boost::asio::ip::tcp::socket>(leitung_);
}

void Verbindung::start() {
    frist_ = Uhr::now() + server_.einstellungen.stille;
    wache();
    if (handschlag_) {
        nimm_handschlag_an();
    } else {
        lies();
    }
}

void Verbindung::kappe() {
    offen_ = false;
    boost::system::error_code ec;
    stille_timer_.cancel();
    socket().close(ec);
    ausgang_.verwirf();
}

void Verbindung::verwerfe(const std::string& grund) {
    server_.log(server_.verwaltung.partie_von(id_),
                "drop connection " + std::to_string(id_) + ": " + grund, netz_);
    schliesst_ = true;
    if (schluss_) {
        beende(); // a WebSocket refused its join is told why
    } else {
        schliesse();
    }
}

// Reads whatever has arrived into the free end of the input buffer.
void Verbindung::lies() {
    auto self = shared_from_this();
    socket().async_read_some(eingang_.platz(),
                             [self](const boost::system::error_code& ec, std::size_t n) {
                                 if (!self->offen_) {
                                     return;
                                 }
                                 if (ec) {
                                     self->schliesse();
                                     return;
                                 }
                                 self->eingang_.erhalten(n);
                                 self->frist_ = Uhr::now() + self->server_.einstellungen.stille;
                                 if (self->verarbeite_sicher()) {
                                     self->weiter();
                                 }
                             });
}

// Reads on, or, when this turn's share of frames is used up, lets the other connections have
// their turn first and handles the rest of the buffer afterwards.
void Verbindung::weiter() {
    if (!nachgeben_) {
        lies();
        return;
    }
    nachgeben_ = false;
    auto self = shared_from_this();
    boost::asio::post(server_.io, [self] {
        if (self->offen_ && self->verarbeite_sicher()) {
            self->weiter();
        }
    });
}

// Whatever goes wrong inside one connection's handling (of the frames read, or of a WebSocket's
// message) ends that connection only: the others, and the games, are served on.
bool Verbindung::verarbeite_sicher() {
    std::string was;
    try {
        return std::holds_alternative<WebSocket>(leitung_) ? verarbeite_nachricht()
                                                           : verarbeite_eingang();
    } catch (const std::exception& e) {
        was = e.what();
    } catch (...) {
        was = "unknown exception";
    }
    server_.log(0,
                "internal error on connection " + std::to_string(id_) + ": " + was +
                    "; the connection is closed",
                netz_);
    schliesse();
    return false;
}

// Handles every complete frame in the input buffer, in order; false when the connection is done
// reading. Once the connection is to close, nothing more it sent is applied.
bool Verbindung::verarbeite_eingang() {
    bool ganzer_rahmen = false;
    for (int n = 0; offen_ && !schliesst_ && eingang_.kopf_da(); ++n) {
        if (n == RAHMEN_JE_RUNDE) {
            nachgeben_ = true;
            return true;
        }
        std::string_view nutzlast;
        std::uint32_t laenge = 0;
        const Eingang::Stand stand = eingang_.naechster(nutzlast, laenge);
        if (stand == Eingang::Stand::ZuGross) {
            // Refused before reading: the rest of the stream cannot be trusted anyway.
            server_.zaehle(Abweisungsgrund::RahmenZuGross);
            fehler("frame of " + std::to_string(laenge) + " bytes, over the limit of " +
                   std::to_string(MAX_NUTZLAST));
            return false;
        }
        if (stand == Eingang::Stand::Unvollstaendig) {
            break;
        }
        ganzer_rahmen = true;
        if (!verarbeite(nutzlast)) {
            return false;
        }
    }
    if (eingang_.setze_frist(ganzer_rahmen, server_.einstellungen.rahmen_frist)) {
        wache();
    }
    return offen_ && !schliesst_;
}

// The WebSocket's handshake, from the request the web side read: answered 101, and the messages
// follow. A request that is no valid upgrade gets the library's refusal, and the connection goes.
void Verbindung::nimm_handschlag_an() {
    auto self = shared_from_this();
    auto& ws = std::get<WebSocket>(leitung_);
    ws.async_accept(*handschlag_, [self](const boost::system::error_code& ec) {
        self->handschlag_.reset();
        if (!self->offen_) {
            return;
        }
        if (ec) {
            self->server_.zaehle(Abweisungsgrund::Fehlerhaft);
            self->server_.log(0,
                              "websocket handshake failed on connection " +
                                  std::to_string(self->id_) + ": " + ec.message(),
                              self->netz_);
            self->schliesse();
            return;
        }
        self->lies_nachricht();
    });
}

// Reads what has arrived of the next message. The library refuses a message longer than the
// game's limit as soon as its frame header says so, before its payload is read.
void Verbindung::lies_nachricht() {
    auto self = shared_from_this();
    auto& ws = std::get<WebSocket>(leitung_);
    ws.async_read_some(nachricht_, MAX_NUTZLAST,
                       [self](const boost::system::error_code& ec, std::size_t) {
                           if (!self->offen_) {
                               return;
                           }
                           if (ec == websocket::error::message_too_big) {
                               self->server_.zaehle(Abweisungsgrund::RahmenZuGross);
                               self->schluss_.reset(); // the library has closed with its code
                               self->fehler("message over the limit of " +
                                            std::to_string(MAX_NUTZLAST) + " bytes");
                               return;
                           }
                           if (ec) {
                               self->schliesse();
                               return;
                           }
                           self->frist_ = Uhr::now() + self->server_.einstellungen.stille;
                           if (self->verarbeite_sicher()) {
                               self->lies_nachricht();
                           }
                       });
}

// A whole message is one request; part of one must be whole within the frame deadline, as a
// frame of the game port. False when the connection is done reading.
bool Verbindung::verarbeite_nachricht() {
    auto& ws = std::get<WebSocket>(leitung_);
    if (!ws.is_message_done()) {
        if (!nachricht_frist_) {
            nachricht_frist_ = Uhr::now() + server_.einstellungen.rahmen_frist;
            wache();
        }
        return true;
    }
    nachricht_frist_.reset();
    if (!ws.got_text()) {
        server_.zaehle(Anfrageart::Ungueltig);
        server_.zaehle(Abweisungsgrund::Fehlerhaft);
        schluss_ = websocket::close_reason(websocket::close_code::unknown_data, "text frames only");
        fehler("a binary message");
        return false;
    }
    const std::string nutzlast = boost::beast::buffers_to_string(nachricht_.data());
    nachricht_.consume(nachricht_.size());
    if (nachricht_.capacity() > 4096) {
        nachricht_.shrink_to_fit(); // idle after a large message, a connection holds little
    }
    return verarbeite(nutzlast);
}

// Handles one payload; false when the connection is done reading.
bool Verbindung::verarbeite(std::string_view nutzlast) {
    Gelesen g = lese_anfrage(nutzlast, !beigetreten_);
    if (!g.anfrage) {
        server_.zaehle(Anfrageart::Ungueltig);
        server_.zaehle(Abweisungsgrund::Fehlerhaft);
        schluss_ = websocket::close_reason(websocket::close_code::policy_error, "invalid request");
        fehler(g.grund);
        return false;
    }
    const Anfrage& a = *g.anfrage;
    server_.zaehle(art_von(a.typ));
    if (a.typ == Typ::Zustand) {
        sende(server_.verwaltung.zustand(id_));
        return offen_ && !schliesst_; // a poll changes nothing: no write, no timer
    }
    // The reply to a chat line or a start must fit before the request is applied.
    if ((a.typ == Typ::Chat || a.typ == Typ::Start) && !passt(groesste_antwort(server_, id_, a))) {
        return false;
    }
    if (a.typ == Typ::Beitritt) {
        beigetreten_ = true;
    }
    Antwort antwort = wende_an(server_, id_, a, adresse_);
    // On disk before anybody hears of it: a reply (or a later poll) that shows the change must
    // never get ahead of the change's write.
    server_.sichere();
    if (a.typ == Typ::Beitritt && !antwort) {
        // Refused as any join the server will not take: no reply, the connection ends.
        server_.zaehle(Abweisungsgrund::SpieleVoll);
        schluss_ = websocket::close_reason(websocket::close_code::try_again_later, "no free game");
        verwerfe("join refused: " + std::to_string(server_.einstellungen.vorgaben.max_partien) +
                 " games held (--max-games), none of them waiting for its players");
        return false;
    }
    if (a.typ == Typ::Beitritt || a.typ == Typ::Chat || a.typ == Typ::Start) {
        sende(std::move(antwort));
    }
    server_.plane_takt();
    return offen_ && !schliesst_;
}

// Whether a reply of `groesse` bytes still fits within what the connection may owe. A peer that
// does not read its replies would only have them pile up in memory: if not, it goes at once,
// with whatever it was owed.
bool Verbindung::passt(std::size_t groesse) {
    if (ausgang_.passt(groesse)) {
        return true;
    }
    server_.zaehle(Abweisungsgrund::Rueckstand);
    verwerfe(std::to_string(ausgang_.bytes()) + " bytes of replies unread, " +
             std::to_string(groesse) + " more would pass the limit of " +
             std::to_string(server_.einstellungen.max_ausgang_bytes));
    return false;
}

void Verbindung::sende(Antwort daten) {
    if (!daten) {
        // Only possible if the game vanished under a connected player: nothing sensible can be
        // answered, and an unanswered request would hang the client.
        fehler("no game for this connection");
        return;
    }
    if (!passt(4 + daten->size())) {
        return;
    }
    ausgang_.stelle_an(std::move(daten));
    schreibe();
    server_.halte_budget(); // may drop this connection or another
}

// Writes the replies owed one after the other; once the last is out, a connection that is to
// close does.
void Verbindung::schreibe() {
    auto self = shared_from_this();
    auto fertig = [self](const boost::system::error_code& ec) {
        if (!self->offen_) {
            return;
        }
        if (ec) {
            self->schliesse();
            return;
        }
        self->ausgang_.melde();
        if (!self->ausgang_.leer()) {
            self->schreibe();
        } else if (self->schliesst_) {
            self->beende();
        }
    };
    if (auto* ws = std::get_if<WebSocket>(&leitung_)) {
        ausgang_.schreibe_nachricht(*ws, std::move(fertig));
    } else {
        ausgang_.schreibe(std::get<boost::asio::ip::tcp::socket>(leitung_), std::move(fertig));
    }
}

// The end after a protocol error, once the replies owed are out: a WebSocket says why in its
// closing handshake (bounded by the handshake time-out), the game port just closes.
void Verbindung::beende() {
    auto* ws = std::get_if<WebSocket>(&leitung_);
    if (!ws || !schluss_ || handschlag_) {
        schliesse();
        return;
    }
    auto self = shared_from_this();
    ws->async_close(*schluss_, [self](const boost::system::error_code&) { self->schliesse(); });
    schluss_.reset();
}

// A protocol error: one log line, then the connection ends once the replies already owed are
// written. Reading stops at once.
void Verbindung::fehler(const std::string& grund) {
    if (schliesst_) {
        return;
    }
    schliesst_ = true;
    server_.log(server_.verwaltung.partie_von(id_),
                "protocol error on connection " + std::to_string(id_) + ": " + grund, netz_);
    if (!ausgang_.schreibt()) {
        beende();
    }
}

// One timer per connection, set for whichever comes first: the silence limit, the deadline of a
// frame begun, or the next look at the send time-out. That look comes every third of the
// time-out, so a peer that stops reading is found within 4/3 of it without touching the timer
// for every reply.
void Verbindung::wache() {
    const auto rahmen_frist = this->rahmen_frist();
    Uhr::time_point wann = rahmen_frist ? std::min(frist_, *rahmen_frist) : frist_;
    wann = std::min(wann, Uhr::now() + server_.einstellungen.sende_frist / 3);
    stille_timer_.expires_at(wann);
    auto self = shared_from_this();
    stille_timer_.async_wait([self](const boost::system::error_code& ec) {
        if (ec || !self->offen_) {
            return; // cancelled (a new deadline came) or closed
        }
        auto grund =
            verpasste_frist(self->server_, self->frist_, self->rahmen_frist(), self->ausgang_);
        if (!grund) {
            self->wache(); // something arrived meanwhile
            return;
        }
        self->verwerfe(*grund);
    });
}

std::optional<Uhr::time_point> Verbindung::rahmen_frist() const {
    return handschlag_ ? std::nullopt : nachricht_frist_ ? nachricht_frist_ : eingang_.frist();
}

void Verbindung::schliesse() {
    if (!offen_) {
        return;
    }
    kappe();
    auto self = shared_from_this(); // keeps this alive past the erase
    server_.ende_verbindung(id_, netz_);
    if (beigetreten_) {
        verlasse_spiel(server_, id_, netz_);
    }
}

} // namespace zb::server
