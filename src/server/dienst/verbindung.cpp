// SPDX-License-Identifier: MIT
#include "server/dienst/verbindung.h"

#include <algorithm>

#include <boost/asio/post.hpp>

#include "server/dienst/kern.h"

namespace zb::server {

namespace {

using Uhr = Verbindung::Uhr;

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
    : server_(server), id_(id), socket_(std::move(socket)), stille_timer_(server.io),
      adresse_(std::move(adresse)), netz_(std::move(netz)), ausgang_(server, id) {}

void Verbindung::start() {
    frist_ = Uhr::now() + server_.einstellungen.stille;
    wache();
    lies();
}

void Verbindung::kappe() {
    offen_ = false;
    boost::system::error_code ec;
    stille_timer_.cancel();
    socket_.close(ec);
    ausgang_.verwirf();
}

void Verbindung::verwerfe(const std::string& grund) {
    server_.log(server_.verwaltung.partie_von(id_),
                "drop connection " + std::to_string(id_) + ": " + grund, netz_);
    schliesst_ = true;
    schliesse();
}

// Reads whatever has arrived into the free end of the input buffer.
void Verbindung::lies() {
    auto self = shared_from_this();
    socket_.async_read_some(eingang_.platz(),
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

// Whatever goes wrong inside one connection's handling ends that connection only: the others,
// and the games, are served on.
bool Verbindung::verarbeite_sicher() {
    std::string was;
    try {
        return verarbeite_eingang();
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

// Handles one payload; false when the connection is done reading.
bool Verbindung::verarbeite(std::string_view nutzlast) {
    Gelesen g = lese_anfrage(nutzlast, !beigetreten_);
    if (!g.anfrage) {
        server_.zaehle(Anfrageart::Ungueltig);
        server_.zaehle(Abweisungsgrund::Fehlerhaft);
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
    ausgang_.schreibe(socket_, [self](const boost::system::error_code& ec) {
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
            self->schliesse();
        }
    });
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
        schliesse();
    }
}

// One timer per connection, set for whichever comes first: the silence limit, the deadline of a
// frame begun, or the next look at the send time-out. That look comes every third of the
// time-out, so a peer that stops reading is found within 4/3 of it without touching the timer
// for every reply.
void Verbindung::wache() {
    const auto rahmen_frist = eingang_.frist();
    Uhr::time_point wann = rahmen_frist ? std::min(frist_, *rahmen_frist) : frist_;
    wann = std::min(wann, Uhr::now() + server_.einstellungen.sende_frist / 3);
    stille_timer_.expires_at(wann);
    auto self = shared_from_this();
    stille_timer_.async_wait([self](const boost::system::error_code& ec) {
        if (ec || !self->offen_) {
            return; // cancelled (a new deadline came) or closed
        }
        auto grund =
            verpasste_frist(self->server_, self->frist_, self->eingang_.frist(), self->ausgang_);
        if (!grund) {
            self->wache(); // something arrived meanwhile
            return;
        }
        self->verwerfe(*grund);
    });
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
