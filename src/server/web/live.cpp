// SPDX-License-Identifier: MIT
#include "server/web/live.h"

#include <boost/asio/post.hpp>

#include "server/web/json_schreiber.h"
#include "server/web/sicht.h"
#include "server/web/sitzung.h"

namespace zb::web {

namespace {

using server::PartieNr;

// The list's live stream sends at most this often, however many games change.
constexpr std::chrono::milliseconds LISTEN_TAKT{500};
// Live updates written in one turn of the loop; the rest wait for the next turn, so that a move
// watched by a thousand spectators never holds up a player's request for long. Each write costs
// some 10 µs of kernel time on loopback, and a request arriving meanwhile waits up to two turns:
// 16 keeps that well under a millisecond (64 cost players 1-2 ms at the 99th percentile).
constexpr std::size_t SENDUNGEN_JE_RUNDE = 16;

Text ereignis(const std::string& id, const std::string& daten) {
    std::string e;
    e.reserve(daten.size() + id.size() + 16);
    if (!id.empty()) {
        e += "id: ";
        e += id;
        e += '\n';
    }
    e += "data: ";
    e += daten; // one line: JSON as dumped holds no newline
    e += "\n\n";
    return std::make_shared<const std::string>(std::move(e));
}

} // namespace

Live::Live(server::Server& server, const Sitzungen& sitzungen, WebZahlen& zahlen,
           std::chrono::milliseconds puls, std::size_t liste_bytes)
    : server_(server), sitzungen_(sitzungen), zahlen_(zahlen), puls_(puls),
      listen_timer_(server.io()), puls_timer_(server.io()), spielliste_(server, liste_bytes),
      lauf_(std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count())) {}

void Live::stoppe() {
    gestoppt_ = true;
    listen_timer_.cancel();
    puls_timer_.cancel();
    sendungen_.clear();
}

Text Live::tritt_ein(std::uint64_t id, PartieNr nummer, std::string_view gesehen) {
    if (nummer == 0) {
        listen_leser_.insert(id);
        ++zahlen_.listen_leser;
        return ereignis("", *liste());
    }
    // Filed first, so that the state sent now is the one the next change compares with.
    zuschauer_[nummer].insert(id);
    ++zahlen_.zuschauer;
    auto stand = stand_von(nummer);
    if (stand && gesehen != stand->id) {
        return ereignis(stand->id, *stand->daten);
    }
    return nullptr;
}

void Live::geht(std::uint64_t id, PartieNr nummer) {
    if (nummer == 0) {
        listen_leser_.erase(id);
        --zahlen_.listen_leser;
        return;
    }
    auto z = zuschauer_.find(nummer);
    if (z != zuschauer_.end()) {
        z->second.erase(id);
        if (z->second.empty()) {
            zuschauer_.erase(z);
            staende_.erase(nummer);
        }
    }
    --zahlen_.zuschauer;
}

// What a game looks like now: from the server while it holds the game, else the last state of a
// finished game it has let go of; nothing for a game unknown or given up.
std::optional<Stand> Live::stand_von(PartieNr n) {
    if (const server::Partie* p = server_.verwaltung().partie(n)) {
        auto daten = std::make_shared<const std::string>(spiel_json(*p, server_.jetzt()));
        auto it = staende_.find(n);
        if (it != staende_.end() && *it->second.daten == *daten) {
            return it->second;
        }
        Stand s{naechste_id(), std::move(daten), p->spiel.beendet};
        if (zuschauer_.contains(n)) {
            staende_[n] = s;
        }
        return s;
    }
    return spielliste_.beendet(n);
}

void Live::geaendert(const std::vector<PartieNr>& nummern) {
    spielliste_.geaendert();
    plane_liste();
    const std::int64_t jetzt = server_.jetzt();
    for (PartieNr n : nummern) {
        const server::Partie* p = server_.verwaltung().partie(n);
        if (p && p->spiel.beendet && !spielliste_.kennt_beendet(n)) {
            spielliste_.behalte(n, *p, naechste_id(), jetzt);
        }
        melde(n);
    }
}

void Live::lass_gehen(PartieNr n) {
    auto z = zuschauer_.find(n);
    if (z == zuschauer_.end()) {
        return;
    }
    const std::vector<std::uint64_t> leser(z->second.begin(), z->second.end());
    for (std::uint64_t id : leser) {
        if (auto it = sitzungen_.find(id); it != sitzungen_.end()) {
            auto sitzung = it->second; // schliesse takes it out of the map
            sitzung->schliesse();
        }
    }
    staende_.erase(n);
}

// The readers of game `n`, if any, get its state unless they have seen it.
void Live::melde(PartieNr n) {
    auto z = zuschauer_.find(n);
    if (z == zuschauer_.end()) {
        return;
    }
    std::string alte_id;
    if (auto alt = staende_.find(n); alt != staende_.end()) {
        alte_id = alt->second.id;
    }
    std::optional<Stand> neu = stand_von(n);
    if (!neu) {
        // Given up: its readers learn it once, and the stream ends with them.
        JsonSchreiber j;
        j.objekt().feld("nummer").zahl(n).feld("zustand").wort("entfernt").ende();
        auto daten = std::make_shared<const std::string>(j.fertig());
        neu = Stand{naechste_id(), daten, false};
    }
    if (neu->id == alte_id) {
        return; // nothing they see has changed (the chat, say)
    }
    staende_[n] = *neu;
    sende(std::vector<std::uint64_t>(z->second.begin(), z->second.end()),
          ereignis(neu->id, *neu->daten));
}

void Live::plane_liste() {
    if (liste_geplant_ || listen_leser_.empty() || gestoppt_) {
        return;
    }
    liste_geplant_ = true;
    listen_timer_.expires_after(LISTEN_TAKT);
    auto self = shared_from_this();
    listen_timer_.async_wait([self](const boost::system::error_code& ec) {
        self->liste_geplant_ = false;
        if (ec || self->gestoppt_ || self->listen_leser_.empty()) {
            return;
        }
        self->liste_senden();
    });
}

void Live::liste_senden() {
    // Lists carry the time each game has run, so they are never alike: sent only on a change.
    // Compared with the list sent last, not with whether it changed: a request for /api/spiele
    // in between has built the new list already and cleared that flag.
    Text aktuell = liste();
    if (aktuell == gesendete_liste_) {
        return;
    }
    gesendete_liste_ = aktuell;
    Text daten = ereignis("", *aktuell);
    sende(std::vector<std::uint64_t>(listen_leser_.begin(), listen_leser_.end()), daten, true);
}

// A comment on every live stream now and then: a reader that has gone shows by a failed write.
void Live::plane_puls() {
    puls_timer_.expires_after(puls_);
    auto self = shared_from_this();
    puls_timer_.async_wait([self](const boost::system::error_code& ec) {
        if (ec || self->gestoppt_) {
            return;
        }
        std::vector<std::uint64_t> alle;
        for (const auto& [id, s] : self->sitzungen_) {
            if (s->live()) {
                alle.push_back(id);
            }
        }
        if (!alle.empty()) {
            self->sende(std::move(alle), std::make_shared<const std::string>(":\n\n"));
        }
        self->plane_puls();
    });
}

void Live::sende(std::vector<std::uint64_t> an, Text daten, bool liste) {
    sendungen_.push_back({std::move(an), std::move(daten), liste, 0});
    sende_weiter();
}

// Writes the queued updates, SENDUNGEN_JE_RUNDE readers per turn of the loop.
void Live::sende_weiter() {
    std::size_t n = 0;
    while (!sendungen_.empty() && n < SENDUNGEN_JE_RUNDE) {
        Sendung& s = sendungen_.front();
        while (s.weiter < s.an.size() && n < SENDUNGEN_JE_RUNDE) {
            auto it = sitzungen_.find(s.an[s.weiter++]);
            ++n;
            if (it != sitzungen_.end()) {
                auto sitzung = it->second; // sende may end it
                sitzung->sende(s.daten, s.liste);
            }
        }
        if (s.weiter == s.an.size()) {
            sendungen_.pop_front();
        }
    }
    if (!sendungen_.empty() && !sende_geplant_) {
        sende_geplant_ = true;
        auto self = shared_from_this();
        boost::asio::post(server_.io(), [self] {
            self->sende_geplant_ = false;
            if (!self->gestoppt_) {
                self->sende_weiter();
            }
        });
    }
}

} // namespace zb::web
