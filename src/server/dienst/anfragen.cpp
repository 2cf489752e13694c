// SPDX-License-Identifier: MIT
#include "server/dienst/anfragen.h"

#include <sys/random.h>

#include <cerrno>

#include "server/dienst/kern.h"
#include "server/dienst/nachricht.h"
#include "server/dienst/verbindung.h"

namespace zb::server {

namespace {

namespace websocket = boost::beast::websocket;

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

// A seat's token: 128 bits from the kernel's random source, as 32 lowercase hex digits. Nothing
// when the source fails (which it does not once the system has booted): the seat then has none,
// and its player comes back by name and address, as a desktop player does.
std::string neue_marke() {
    unsigned char zufall[16];
    std::size_t da = 0;
    while (da < sizeof zufall) {
        const ssize_t n = getrandom(zufall + da, sizeof zufall - da, 0);
        if (n < 0 && errno != EINTR) {
            return {};
        }
        da += n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    static constexpr char ZIFFERN[] = "0123456789abcdef";
    std::string marke;
    for (unsigned char b : zufall) {
        marke += ZIFFERN[b >> 4];
        marke += ZIFFERN[b & 15];
    }
    return marke;
}

// A join: a seat it took over by its token is let go by the connection that held it.
Antwort tritt_bei(Server::Impl& server, VerbindungsId id, const Anfrage& a,
                  const std::string& adresse, bool gibt_marken) {
    Verwaltung::Beitritt b = server.verwaltung.beitreten(
        id, a.text, adresse, server.jetzt(), {a.marke, gibt_marken ? neue_marke() : std::string()});
    if (b.abgeloest) {
        if (auto alt = server.verbindungen.find(*b.abgeloest); alt != server.verbindungen.end()) {
            auto v = alt->second; // alive until its close is done
            v->gib_ab();
        }
    }
    return b.antwort;
}

// Applies a request that may change a game; the reply, for those that have one.
Antwort wende_an(Server::Impl& server, VerbindungsId id, const Anfrage& a,
                 const std::string& adresse, bool gibt_marken) {
    Verwaltung& v = server.verwaltung;
    const std::int64_t jetzt = server.jetzt();
    switch (a.typ) {
    case Typ::Beitritt:
        return tritt_bei(server, id, a, adresse, gibt_marken);
    case Typ::Chat: {
        // A line that cleaning leaves empty is dropped by design; any other that adds no line
        // was over the chat rate.
        const Partie* p = v.partie(v.partie_von(id));
        const std::uint64_t zeilen = p ? p->chat_zaehler : 0;
        const std::uint64_t ausgelassen = p ? p->chat_ausgelassen : 0;
        Antwort antwort = v.chat(id, a.text, jetzt);
        p = v.partie(v.partie_von(id));
        if (p && p->chat_zaehler == zeilen && !saeubere(a.text, MAX_CHAT).empty()) {
            server.zaehle(Abweisungsgrund::ChatZuOft);
        }
        if (p) {
            server.messwerte.chat_ausgelassen += p->chat_ausgelassen - ausgelassen;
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

// The connection ends, at once or once the replies owed are written (`folge`), saying why.
Bescheid ende(Bescheid::Folge folge, std::string grund,
              std::optional<websocket::close_reason> schluss = std::nullopt) {
    return {folge, nullptr, std::move(grund), std::move(schluss), false};
}

} // namespace

Bescheid Anfragen::nimm(std::string_view nutzlast, Antworten& ausgang) {
    Gelesen g = lese_anfrage(nutzlast, !beigetreten_);
    if (!g.anfrage) {
        server_.zaehle(Anfrageart::Ungueltig);
        server_.zaehle(Abweisungsgrund::Fehlerhaft);
        return ende(
            Bescheid::Folge::Fehler, std::move(g.grund),
            websocket::close_reason(websocket::close_code::policy_error, "invalid request"));
    }
    const Anfrage& a = *g.anfrage;
    server_.zaehle(art_von(a.typ));
    if (a.typ == Typ::Zustand) {
        // A poll changes nothing: no write, no timer.
        return {Bescheid::Folge::Antwort, server_.verwaltung.zustand(id_), "", std::nullopt, false};
    }
    // The reply to a chat line or a start must fit before the request is applied.
    if (a.typ == Typ::Chat || a.typ == Typ::Start) {
        if (auto grund = ausgang.weist_ab(groesste_antwort(server_, id_, a))) {
            return ende(Bescheid::Folge::Verwerfen, std::move(*grund));
        }
    }
    if (a.typ == Typ::Beitritt) {
        beigetreten_ = true;
    }
    Antwort antwort = wende_an(server_, id_, a, adresse_, gibt_marken_);
    // On disk before anybody hears of it: a reply (or a later poll) that shows the change must
    // never get ahead of the change's write.
    server_.sichere();
    if (a.typ == Typ::Beitritt && !antwort) {
        // Refused as any join the server will not take: no reply, the connection ends.
        server_.zaehle(Abweisungsgrund::SpieleVoll);
        return ende(
            Bescheid::Folge::Verwerfen,
            "join refused: " + std::to_string(server_.einstellungen.vorgaben.max_partien) +
                " games held (--max-games), none of them waiting for its players",
            websocket::close_reason(websocket::close_code::try_again_later, "no free game"));
    }
    const bool mit_antwort = a.typ == Typ::Beitritt || a.typ == Typ::Chat || a.typ == Typ::Start;
    return {mit_antwort ? Bescheid::Folge::Antwort : Bescheid::Folge::Keine, std::move(antwort), "",
            std::nullopt, true};
}

void Anfragen::verlasse_spiel(const std::string& netz) {
    if (!beigetreten_) {
        return;
    }
    try {
        server_.verwaltung.trennen(id_, server_.jetzt());
        server_.sichere();
    } catch (const std::exception& e) {
        server_.log(0, "internal error closing connection " + std::to_string(id_) + ": " + e.what(),
                    netz);
    }
    server_.plane_takt();
    server_.plane_leerlauf();
}

} // namespace zb::server
