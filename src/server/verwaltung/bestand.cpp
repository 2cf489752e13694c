// SPDX-License-Identifier: MIT
#include "server/verwaltung/bestand.h"

#include <algorithm>

#include "server/verwaltung/adressnetz.h"
#include "server/verwaltung/plaetze.h"
#include "server/verwaltung/zustand.h"

namespace zb::server {

namespace {

// The chat line a game gets when it is read back at start; one whose newest line is this already
// (a server restarting in a loop) gets no second.
constexpr const char* NEUSTART_ZEILE = "Server-Neustart: Spiel gerettet";

// Whether the game's log has a human playing the seat at its end: their join is the seat's
// last entry of who sits there, with no leaving after it.
bool mensch_im_protokoll(const Partie& p, int platz) {
    for (auto a = p.protokoll.rbegin(); a != p.protokoll.rend(); ++a) {
        if (a->farbe != platz) {
            continue;
        }
        switch (a->art) {
        case Aktion::Art::Beitritt:
            return true;
        case Aktion::Art::Abgang:
        case Aktion::Art::Bot:
            return false;
        default:
            break;
        }
    }
    return false;
}

} // namespace

Bestand::Bestand(const Vorgaben& vorgaben, std::uint64_t seed, Protokoll protokoll)
    : vorgaben_(vorgaben), rng_(seed), protokoll_(std::move(protokoll)), fristen_(vorgaben),
      index_(vorgaben) {}

std::string Bestand::netz(std::string_view adresse) const {
    return netz_von(adresse, vorgaben_.ipv6_praefix);
}

void Bestand::log(const Partie& p, const std::string& text, const std::string& netz) const {
    if (protokoll_) {
        protokoll_(p.nummer, text, netz);
    }
}

Partie* Bestand::partie(PartieNr nummer) {
    auto it = partien_.find(nummer);
    return it == partien_.end() ? nullptr : &it->second;
}

const Partie* Bestand::partie(PartieNr nummer) const {
    auto it = partien_.find(nummer);
    return it == partien_.end() ? nullptr : &it->second;
}

Partie& Bestand::neue_lobby(Spielweise bot_stufe) {
    PartieNr nummer = ++letzte_nummer_;
    Partie& p = partien_[nummer];
    p.nummer = nummer;
    p.rng.seed(rng_());
    p.bot_stufe = spielweise_name(bot_stufe);
    for (int i = 0; i < ANZAHL_FARBEN; ++i) {
        p.plaetze[i].name = bot_name(i);
    }
    return p;
}

Partie* Bestand::offene_lobby() {
    std::optional<PartieNr> nummer = index_.neueste_lobby();
    return nummer ? &partien_.at(*nummer) : nullptr;
}

void Bestand::entferne(Partie& p, const std::string& grund, const std::string& von) {
    log(p, "removed (" + grund + ")", von);
    markiere(p);
    ende_warten(p);
    index_.vergiss(p);
    fristen_.vergiss(p);
    partien_.erase(p.nummer);
}

// Every change of a game goes through here: the cached record is stale, the game must be
// written to the state file before anybody is answered, and its deadline may have moved.
void Bestand::markiere(Partie& p) {
    geaendert(p);
    if (geaendert_.insert(p.nummer).second) {
        geaenderte_.push_back(p.nummer);
    }
    neu_planen(p);
}

std::vector<PartieNr> Bestand::nimm_geaenderte() {
    geaendert_.clear();
    return std::exchange(geaenderte_, {});
}

void Bestand::chat_zeile(Partie& p, std::string zeile) {
    p.chat.push_back(std::move(zeile));
    p.chat_zaehler += 1;
    while (p.chat.size() > MAX_CHAT_ZEILEN) {
        p.chat.pop_front();
    }
    markiere(p);
}

void Bestand::chat_zeilen(Partie& p, std::vector<std::string> zeilen) {
    for (std::string& zeile : zeilen) {
        chat_zeile(p, std::move(zeile));
    }
}

void Bestand::warte(Partie& p, const std::string& adresse, std::int64_t jetzt) {
    const std::string von = netz(adresse);
    p.verwaist_seit_ms = jetzt;
    p.verwaist_von = adresse;
    log(p,
        "paused (no human connected), waiting " + sekunden(vorgaben_.rejoin_fenster_ms) +
            " for one to rejoin",
        von);
    wartende_[von].insert({jetzt, p.nummer});
    alle_wartenden_.insert({jetzt, p.nummer});
    begrenze_wartende(von);
    begrenze_alle_wartenden(von);
}

// Gives up the games of the network that have waited longest, until it is within the cap.
void Bestand::begrenze_wartende(const std::string& von) {
    auto it = wartende_.find(von);
    while (it != wartende_.end() && it->second.size() > MAX_WARTENDE_PRO_ADRESSE) {
        entferne(partien_.at(it->second.begin()->second),
                 "more than " + std::to_string(MAX_WARTENDE_PRO_ADRESSE) +
                     " games waiting for players from " + von,
                 von);
        it = wartende_.find(von);
    }
}

// Waiting games from many networks together hold at most half the games the server may hold,
// so that a flood of them leaves room for lobbies and running games.
void Bestand::begrenze_alle_wartenden(const std::string& von) {
    const std::size_t hoechstens = vorgaben_.max_partien / 2;
    while (alle_wartenden_.size() > hoechstens) {
        gib_laengstwartende_auf(
            "more than " + std::to_string(hoechstens) + " games waiting for players in all", von);
    }
}

// Only a waiting game makes room: one with a human connected is never given up for another.
bool Bestand::mache_platz(const std::string& von) {
    while (partien_.size() >= vorgaben_.max_partien && !alle_wartenden_.empty()) {
        gib_laengstwartende_auf(
            "room for a new game: " + std::to_string(partien_.size()) + " games held", von);
    }
    return partien_.size() < vorgaben_.max_partien;
}

void Bestand::gib_laengstwartende_auf(const std::string& grund, const std::string& von) {
    entferne(partien_.at(alle_wartenden_.begin()->second), grund, von);
}

void Bestand::ende_warten(Partie& p) {
    if (!p.verwaist_seit_ms) {
        return;
    }
    alle_wartenden_.erase({*p.verwaist_seit_ms, p.nummer});
    auto it = wartende_.find(netz(p.verwaist_von));
    if (it != wartende_.end()) {
        it->second.erase({*p.verwaist_seit_ms, p.nummer});
        if (it->second.empty()) {
            wartende_.erase(it);
        }
    }
    p.verwaist_seit_ms.reset();
    p.verwaist_von.clear();
}

void Bestand::nimm_auf(std::vector<Partie> partien, PartieNr letzte_nummer, std::int64_t jetzt) {
    letzte_nummer_ = std::max(letzte_nummer_, letzte_nummer);
    for (Partie& geladen : partien) {
        PartieNr nummer = geladen.nummer;
        letzte_nummer_ = std::max(letzte_nummer_, nummer);
        nimm_auf(partien_[nummer] = std::move(geladen), jetzt);
    }
    // The caps hold for restored games too: a crash loop, or a restart with a smaller
    // max_partien, must not keep more games waiting than a running server would. All waited
    // equally long; the oldest go first.
    std::vector<std::string> netze;
    for (const auto& [von, liste] : wartende_) {
        if (liste.size() > MAX_WARTENDE_PRO_ADRESSE) {
            netze.push_back(von);
        }
    }
    for (const std::string& von : netze) {
        begrenze_wartende(von);
    }
    begrenze_alle_wartenden({});
}

// One game read back: every human seat counts as left, and the game waits for them from now.
// A human who was still at the seat when the server stopped leaves it now in the log too, with
// a bot taking over as in live play: whatever is played there until they come back is the
// bot's, and the analysis must not judge it as theirs.
void Bestand::nimm_auf(Partie& p, std::int64_t jetzt) {
    p.rng.seed(rng_());
    p.gestartet = true;
    p.geplant_ms.reset();
    for (int i = 0; i < ANZAHL_FARBEN; ++i) {
        Platz& s = p.plaetze[i];
        s.verlassen = s.verlassen || !s.ist_bot();
        s.verbindung.reset();
        if (s.verlassen) {
            index_.merke_verlassen(p, i);
        }
        if (s.verlassen && mensch_im_protokoll(p, i)) {
            protokolliere(p, Aktion::abgang(wanduhr(jetzt), i));
            protokolliere(p, Aktion::bot(wanduhr(jetzt), i));
        }
    }
    p.letzte_aktion_ms = jetzt;
    p.erstellt_ms = jetzt;
    p.begonnen_ms = jetzt;
    p.verwaist_seit_ms = jetzt;
    p.wiederhergestellt = true;
    // Said once, also when a crash loop restores the game again and again.
    if (p.chat.empty() || p.chat.back() != NEUSTART_ZEILE) {
        chat_zeile(p, NEUSTART_ZEILE);
    }
    // Counted against the address it was last left from; a game that was running when the
    // server stopped is counted against its first human's.
    if (p.verwaist_von.empty()) {
        for (const Platz& s : p.plaetze) {
            if (s.verlassen) {
                p.verwaist_von = s.adresse;
                break;
            }
        }
    }
    wartende_[netz(p.verwaist_von)].insert({jetzt, p.nummer});
    alle_wartenden_.insert({jetzt, p.nummer});
    geaendert(p);
    neu_planen(p);
}

} // namespace zb::server
