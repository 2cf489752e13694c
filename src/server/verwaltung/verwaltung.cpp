// SPDX-License-Identifier: MIT
#include "server/verwaltung/verwaltung.h"

#include <utility>

#include "server/spiel/texte.h"
#include "server/verwaltung/takt.h"
#include "server/verwaltung/zustand.h"

namespace zb::server {

Verwaltung::Verwaltung(Vorgaben vorgaben, std::uint64_t seed, Protokoll protokoll, const Netz& netz,
                       Spielweise bot_stufe)
    : leitung_(vorgaben, seed, std::move(protokoll), netz, bot_stufe) {}

// Looks up the connection's seat, then its game by number. Since the seat stores a number and no
// pointer, a game that has been removed comes back as nullptr and not as a dangling pointer.
// `*platz` is written only on success, so callers set it to 0 beforehand.
Partie* Verwaltung::finde(VerbindungsId id, int* platz) {
    auto it = sitze_.find(id);
    if (it == sitze_.end()) {
        return nullptr;
    }
    Partie* p = bestand().partie(it->second.partie);
    if (p) {
        *platz = it->second.platz;
    }
    return p;
}

std::optional<std::int64_t> Verwaltung::ohne_menschen_seit() const {
    if (!sitze_.empty()) {
        return std::nullopt;
    }
    return ohne_menschen_seit_ms_;
}

PartieNr Verwaltung::partie_von(VerbindungsId id) const {
    auto it = sitze_.find(id);
    return it == sitze_.end() ? 0 : it->second.partie;
}

const Partie* Verwaltung::partie(PartieNr nummer) const {
    return leitung_.bestand().partie(nummer);
}

std::vector<PartieNr> Verwaltung::nimm_geaenderte() {
    return bestand().nimm_geaenderte();
}

Verwaltung::Beitritt Verwaltung::setze(Partie& p, int platz, VerbindungsId id, std::string name,
                                       std::string adresse, bool zurueck, std::int64_t jetzt,
                                       std::string marke) {
    // Comes before besetze(), because `adresse` is moved away there and its network could no
    // longer be worked out.
    sitze_[id] = {p.nummer, platz, bestand().netz(adresse)};
    leitung_.besetze(p, platz, id, std::move(name), std::move(adresse), zurueck, jetzt,
                     std::move(marke));
    // Built last, so that the record and token in the reply already show the seat as taken.
    return antwort(p, platz, std::nullopt);
}

// Takes the token from the seat index and not from the caller, so the seat must be settled before
// this runs. With an empty token the reply simply has no "token" field.
Verwaltung::Beitritt Verwaltung::antwort(const Partie& p, int platz,
                                         std::optional<VerbindungsId> abgeloest) {
    const std::string& marke = bestand().sitzindex().marke(p.nummer, platz);
    return {p.nummer, platz,
            std::make_shared<const std::string>(baue_beitritt_antwort(p, platz, marke)), abgeloest};
}

// Back by the seat's token: a seat left is taken back as by name, keeping its token; a seat
// still held moves to the new connection, and the old one is let go.
Verwaltung::Beitritt Verwaltung::mit_marke(Partie& p, int platz, VerbindungsId id,
                                           std::string adresse, std::int64_t jetzt) {
    const Platz& s = p.plaetze[platz];
    if (!s.verbindung) {
        return setze(p, platz, id, s.name, std::move(adresse), true, jetzt,
                     bestand().sitzindex().marke(p.nummer, platz));
    }
    // A copy, because `s` refers into the game and uebernimm() may change the seat's connection.
    const VerbindungsId alt = *s.verbindung;
    // With its entry gone, a later trennen() for the old connection returns early and cannot
    // unseat the new one. Erasing before inserting also matters if both ids are equal: the other
    // way round, the new entry would be lost.
    sitze_.erase(alt);
    sitze_[id] = {p.nummer, platz, bestand().netz(adresse)};
    leitung_.uebernimm(p, platz, id, std::move(adresse), alt);
    return antwort(p, platz, alt);
}

Verwaltung::Beitritt Verwaltung::beitreten(VerbindungsId id, std::string_view name_roh,
                                           std::string_view adresse, std::int64_t jetzt,
                                           Marken marken) {
    std::string name = saeubere_name(name_roh);
    int platz = 0;
    // A name that is empty after cleaning skips both ways back to an old seat. A token that
    // matches nothing falls through to the rejoin by name. On the token route the seat keeps its
    // old token and `marken.neu` goes unused.
    if (!name.empty() && !marken.gezeigt.empty()) {
        if (Partie* p = bestand().finde_marke(name, marken.gezeigt, &platz)) {
            return mit_marke(*p, platz, id, std::string(adresse), jetzt);
        }
    }
    if (!name.empty()) {
        if (Partie* p = bestand().finde_verlassen(name, adresse, &platz)) {
            return setze(*p, platz, id, name, std::string(adresse), true, jetzt,
                         std::move(marken.neu));
        }
    }
    if (Partie* p = bestand().offene_lobby()) {
        // Dereferenced without a check: this relies on offene_lobby() returning only a lobby with
        // a free seat. A joiner without a name is called after the seat counted from 1, so seat 2
        // becomes "Spieler 3".
        platz = *freier_platz(*p);
        return setze(*p, platz, id, name.empty() ? "Spieler " + std::to_string(platz + 1) : name,
                     std::string(adresse), false, jetzt, std::move(marken.neu));
    }
    // Room is made before the lobby exists. A refusal returns before setze(), so the connection
    // gets no entry in `sitze_`.
    if (!bestand().mache_platz(bestand().netz(adresse))) {
        return {}; // every game held has a human connected: none can make room
    }
    Partie& p = bestand().neue_lobby(leitung_.bot_stufe());
    p.erstellt_ms = jetzt;
    // The founder gets seat 0, the one seat from which starten() accepts a start.
    return setze(p, 0, id, name.empty() ? "Spieler 1" : name, std::string(adresse), false, jetzt,
                 std::move(marken.neu));
}

Antwort Verwaltung::zustand(VerbindungsId id) const {
    auto it = sitze_.find(id);
    if (it == sitze_.end()) {
        return nullptr;
    }
    const Partie* p = partie(it->second.partie);
    return p ? record_von(*p) : nullptr;
}

Antwort Verwaltung::chat(VerbindungsId id, std::string_view text, std::int64_t jetzt) {
    int platz = 0;
    Partie* p = finde(id, &platz);
    if (!p) {
        return nullptr;
    }
    // Cleaned before the rate check: an empty result stops the condition below early, so
    // chat_grenze_ is not asked about it.
    std::string sauber = saeubere(text, MAX_CHAT);
    // A text of nothing but control characters adds no empty line.
    if (!sauber.empty() && chat_grenze_.erlaubt(*p, platz, sitze_[id].netz, jetzt)) {
        bestand().chat_zeile(*p, p->plaetze[platz].name + ": " + sauber);
        // Taken before the line is logged, so that the notice below appears once: when
        // `chat_ausgelassen` goes from 0 to 1 it is written, from 1 to 2 it is not.
        const bool voll = p->chat_ausgelassen > 0;
        protokolliere_chat(*p, Aktion::chat(bestand().wanduhr(jetzt), platz, sauber));
        if (!voll && p->chat_ausgelassen > 0) {
            bestand().log(*p,
                          "chat no longer logged: the game's log holds the " +
                              std::to_string(PROTOKOLL_CHAT_ZEILEN) + " lines or " +
                              std::to_string(PROTOKOLL_CHAT_BYTES / 1024) +
                              " KiB of chat it may; later lines are counted only",
                          sitze_[id].netz);
        }
    }
    return record_von(*p);
}

Antwort Verwaltung::starten(VerbindungsId id, std::int64_t jetzt) {
    int platz = 0;
    Partie* p = finde(id, &platz);
    if (!p) {
        return nullptr;
    }
    if (platz == 0 && !p->gestartet) {
        // `sitze_[id]` inserts nothing here, since finde() has just found the entry.
        leitung_.starte(*p, jetzt, "START_GAME", sitze_[id].netz);
    }
    return record_von(*p);
}

void Verwaltung::wuerfeln(VerbindungsId id, std::int64_t jetzt) {
    int platz = 0;
    Partie* p = finde(id, &platz);
    if (!p || !p->gestartet || p->spiel.am_zug != platz) {
        return;
    }
    // The `server::` is needed: inside this class the plain name would find the member function
    // and not the rule of the game.
    if (leitung_.aendere(*p, jetzt,
                         [&](auto& ev) { return server::wuerfeln(p->spiel, p->rng, &ev); })) {
        p->zeit_um_gesagt[platz] = false; // awake again: a later time-out is told again
    }
}

void Verwaltung::ziehen(VerbindungsId id, int figur_idx, std::int64_t jetzt) {
    int platz = 0;
    Partie* p = finde(id, &platz);
    // The range is checked before dividing, since C++ rounds towards zero: -1 / 4 is 0 and would
    // pass as a piece of seat 0. With four pieces a colour, index 9 is colour 2, piece 1.
    if (!p || !p->gestartet || figur_idx < 0 || figur_idx >= ANZAHL_FARBEN * FIGUREN_PRO_FARBE) {
        return;
    }
    // A click on someone else's piece is no move of this player.
    int farbe = figur_idx / FIGUREN_PRO_FARBE;
    if (farbe != platz || p->spiel.am_zug != platz) {
        return;
    }
    if (leitung_.aendere(*p, jetzt, [&](auto& ev) {
            return ziehe(p->spiel, figur_idx % FIGUREN_PRO_FARBE, &ev);
        })) {
        p->zeit_um_gesagt[platz] = false;
        leitung_.spiele_aus_wenn_noetig(*p, jetzt);
    }
}

void Verwaltung::trennen(VerbindungsId id, std::int64_t jetzt) {
    int platz = 0;
    // Must run before the entry is erased. The game may be gone already; the entry is then still
    // removed and only verlasse() is skipped.
    Partie* p = finde(id, &platz);
    auto sitz = sitze_.find(id);
    if (sitz == sitze_.end()) {
        return;
    }
    // Moved out first, because erasing destroys the entry and verlasse() still needs the network.
    const std::string von = std::move(sitz->second.netz);
    sitze_.erase(sitz);
    if (sitze_.empty()) {
        ohne_menschen_seit_ms_ = jetzt;
    }
    if (p) {
        leitung_.verlasse(*p, platz, von, jetzt);
    }
}

void Verwaltung::stelle_wieder_her(std::vector<Partie> partien, PartieNr letzte_nummer,
                                   std::int64_t jetzt) {
    // `sitze_` stays untouched: restored games bring no connections, so ohne_menschen_seit() is
    // not affected.
    bestand().nimm_auf(std::move(partien), letzte_nummer, jetzt);
}

std::optional<std::int64_t> Verwaltung::naechste_frist() {
    return bestand().naechste_frist();
}

void Verwaltung::takt(std::int64_t jetzt, std::size_t hoechstens) {
    spiele_faellige(leitung_, jetzt, hoechstens);
}

} // namespace zb::server
