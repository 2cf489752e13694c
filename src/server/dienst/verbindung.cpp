// SPDX-License-Identifier: MIT
#include "server/dienst/verbindung.h"

#include <boost/asio/post.hpp>

#include "server/dienst/kern.h"

namespace zb::server {

namespace {

namespace websocket = boost::beast::websocket;

// Frames of one connection handled in one turn before the other connections get theirs: a peer
// that pipelines thousands of requests must not hold everybody else up meanwhile.
constexpr int RAHMEN_JE_RUNDE = 32;

// The close code of a WebSocket whose seat a join took over by its token, from the range RFC
// 6455 leaves to applications; the play page knows it and does not connect again after it.
constexpr auto SCHLUSS_ABGELOEST = static_cast<websocket::close_code>(4000);

} // namespace

Verbindung::Verbindung(Server::Impl& server, VerbindungsId id, boost::asio::ip::tcp::socket socket,
                       std::string adresse, std::string netz)
    : server_(server), id_(id), netz_(std::move(netz)), transport_(server, std::move(socket)),
      anfragen_(server, id, std::move(adresse), false), ausgang_(server, id, true), wache_(server) {
}

Verbindung::Verbindung(Server::Impl& server, VerbindungsId id, boost::asio::ip::tcp::socket socket,
                       std::string adresse, std::string netz, WsAnfrage anfrage)
    : server_(server), id_(id), netz_(std::move(netz)),
      transport_(server, std::move(socket), std::move(anfrage)),
      anfragen_(server, id, std::move(adresse), true), ausgang_(server, id, false), wache_(server) {
}

void Verbindung::start() {
    wache_.gehoert();
    wache();
    // Heard in the middle of a read, which holds this connection alive until it ends.
    transport_.bei_beginn([this] { wache(); });
    if (transport_.im_handschlag()) {
        nimm_handschlag_an();
    } else {
        lies();
    }
}

void Verbindung::kappe() {
    offen_ = false;
    boost::system::error_code ec;
    wache_.halte_an();
    socket().close(ec);
    ausgang_.verwirf();
}

void Verbindung::verwerfe(const std::string& grund) {
    server_.log(server_.verwaltung.partie_von(id_),
                "drop connection " + std::to_string(id_) + ": " + grund, netz_);
    schliesst_ = true;
    beende(); // a WebSocket refused its join is told why
}

// Nothing more it sent is applied, and it ends once the replies owed are written; the game is
// not told, since the seat is no longer this connection's. A WebSocket hears why, so that its
// page does not come back and take the seat again.
void Verbindung::gib_ab() {
    if (schliesst_ || !offen_) {
        return;
    }
    schliesst_ = true;
    transport_.merke_schluss(
        websocket::close_reason(SCHLUSS_ABGELOEST, "the seat is played on another connection"));
    if (!ausgang_.schreibt()) {
        beende();
    }
}

// Reads whatever has arrived.
void Verbindung::lies() {
    auto self = shared_from_this();
    transport_.lies([self](const boost::system::error_code& ec) {
        if (!self->offen_) {
            return;
        }
        if (ec) {
            auto verstoss = self->transport_.verstoss(ec);
            if (verstoss) {
                self->fehler(*verstoss);
            } else {
                self->schliesse();
            }
            return;
        }
        self->wache_.gehoert();
        self->weiter(self->verarbeite_sicher());
    });
}

// Reads on, or, when this turn's share of frames is used up, lets the other connections have
// their turn first and handles the rest of the buffer afterwards.
void Verbindung::weiter(Danach danach) {
    if (danach == Danach::Lesen) {
        lies();
        return;
    }
    if (danach == Danach::Fertig) {
        return;
    }
    auto self = shared_from_this();
    boost::asio::post(server_.io, [self] {
        if (self->offen_) {
            self->weiter(self->verarbeite_sicher());
        }
    });
}

// Whatever goes wrong inside one connection's handling (of the frames read, or of a WebSocket's
// message) ends that connection only: the others, and the games, are served on.
Verbindung::Danach Verbindung::verarbeite_sicher() {
    std::string was;
    try {
        return verarbeite_gelesenes();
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
    return Danach::Fertig;
}

// Handles every whole payload read, in order. Once the connection is to close, nothing more it
// sent is applied. A payload begun must be whole within the frame deadline.
Verbindung::Danach Verbindung::verarbeite_gelesenes() {
    bool ganz = false;
    for (int n = 0; offen_ && !schliesst_ && transport_.hat_mehr(); ++n) {
        if (n == RAHMEN_JE_RUNDE) {
            return Danach::Nachgeben;
        }
        const Transport::Stueck stueck = transport_.naechstes();
        if (stueck.stand == Transport::Stand::Verstoss) {
            fehler(stueck.grund);
            return Danach::Fertig;
        }
        if (stueck.stand == Transport::Stand::Unvollstaendig) {
            break;
        }
        ganz = true;
        if (!verarbeite(stueck.nutzlast)) {
            return Danach::Fertig;
        }
    }
    if (transport_.setze_frist(ganz, server_.einstellungen.rahmen_frist)) {
        wache();
    }
    return offen_ && !schliesst_ ? Danach::Lesen : Danach::Fertig;
}

// The WebSocket's handshake, from the request the web side read: answered 101, and the messages
// follow. A request that is no valid upgrade gets the library's refusal, and the connection goes.
void Verbindung::nimm_handschlag_an() {
    auto self = shared_from_this();
    transport_.nimm_an([self](const boost::system::error_code& ec) {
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
        self->lies();
    });
}

// Handles one payload and carries out what became of it; false when the connection is done
// reading.
bool Verbindung::verarbeite(std::string_view nutzlast) {
    Bescheid bescheid = anfragen_.nimm(nutzlast, ausgang_);
    if (bescheid.schluss) {
        transport_.merke_schluss(*bescheid.schluss);
    }
    switch (bescheid.folge) {
    case Bescheid::Folge::Fehler:
        fehler(bescheid.grund);
        return false;
    case Bescheid::Folge::Verwerfen:
        verwerfe(bescheid.grund);
        return false;
    case Bescheid::Folge::Antwort:
        sende(std::move(bescheid.antwort));
        break;
    case Bescheid::Folge::Keine:
        break;
    }
    if (bescheid.takt) {
        server_.plane_takt();
    }
    return offen_ && !schliesst_;
}

void Verbindung::sende(Antwort daten) {
    if (!daten) {
        // Only possible if the game vanished under a connected player: nothing sensible can be
        // answered, and an unanswered request would hang the client.
        fehler("no game for this connection");
        return;
    }
    // A peer that does not read its replies would only have them pile up in memory: past what
    // it may owe, it goes at once, with whatever it was owed.
    if (auto grund = ausgang_.weist_ab(4 + daten->size())) {
        verwerfe(*grund);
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
    transport_.schreibe(ausgang_, std::move(fertig));
}

// The end after a protocol error, once the replies owed are out: a WebSocket says why in its
// closing handshake (bounded by the handshake time-out), the game port just closes.
void Verbindung::beende() {
    auto self = shared_from_this();
    if (!transport_.schliesse_mit_grund([self] { self->schliesse(); })) {
        schliesse();
    }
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

// One timer for every deadline (see Wache): when it fires, the connection goes if one has
// passed, and it is set for the next otherwise.
void Verbindung::wache() {
    auto self = shared_from_this();
    wache_.stelle(transport_.frist(), [self] {
        if (!self->offen_) {
            return;
        }
        if (auto grund = self->wache_.verpasst(self->transport_.frist(), self->ausgang_)) {
            self->verwerfe(*grund);
        } else {
            self->wache(); // something arrived meanwhile
        }
    });
}

void Verbindung::schliesse() {
    if (!offen_) {
        return;
    }
    kappe();
    auto self = shared_from_this(); // keeps this alive past the erase
    server_.ende_verbindung(id_, netz_);
    anfragen_.verlasse_spiel(netz_);
}

} // namespace zb::server
