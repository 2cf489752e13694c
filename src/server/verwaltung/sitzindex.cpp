// SPDX-License-Identifier: MIT
#include "server/verwaltung/sitzindex.h"

#include "server/verwaltung/adressnetz.h"
#include "server/verwaltung/plaetze.h"

namespace zb::server {

namespace {

// Whether two tokens are equal, in a time that depends on their length alone: every byte is
// looked at, however early they differ, so that the time a wrong token takes does not tell a
// guesser how many of its leading characters were right. The length is no secret (every token
// has 32 characters); the bytes' differences are gathered with OR, which leaves the compiler
// nothing to stop early on.
bool gleiche_marke(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    unsigned char unterschied = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        unterschied |= static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return unterschied == 0;
}

} // namespace

void Sitzindex::pflege_lobby(const Partie& p) {
    if (!p.gestartet && freier_platz(p)) {
        offene_lobbies_.insert(p.nummer);
    } else {
        offene_lobbies_.erase(p.nummer);
    }
}

std::optional<PartieNr> Sitzindex::neueste_lobby() const {
    if (offene_lobbies_.empty()) {
        return std::nullopt;
    }
    return *offene_lobbies_.rbegin();
}

// Where a left seat is filed in verlassene_: by name and the network it was played from, or by
// name alone when a seat goes back to any address.
std::string Sitzindex::schluessel(const std::string& name, std::string_view adresse) const {
    if (jede_adresse_) {
        return name;
    }
    std::string schluessel = name;
    schluessel += '\0'; // a name holds no control characters
    schluessel += netz_von(adresse, ipv6_praefix_);
    return schluessel;
}

void Sitzindex::merke_verlassen(const Partie& p, int platz) {
    const Platz& s = p.plaetze[platz];
    verlassene_[schluessel(s.name, s.adresse)].insert({p.nummer, platz});
}

void Sitzindex::vergiss_verlassen(const Partie& p, int platz) {
    const Platz& s = p.plaetze[platz];
    auto it = verlassene_.find(schluessel(s.name, s.adresse));
    if (it != verlassene_.end() && it->second.erase({p.nummer, platz}) > 0 && it->second.empty()) {
        verlassene_.erase(it);
    }
}

void Sitzindex::vergiss(const Partie& p) {
    for (int i = 0; i < ANZAHL_FARBEN; ++i) {
        if (p.plaetze[i].verlassen) {
            vergiss_verlassen(p, i);
        }
        gib_marke(p, i, {});
    }
    offene_lobbies_.erase(p.nummer);
}

// A seat its human left in a running game, newest game first; only from the network it was
// played from, so that nobody elsewhere takes it by typing the name.
Partie* Sitzindex::finde_verlassen(std::map<PartieNr, Partie>& partien, const std::string& name,
                                   std::string_view adresse, int* platz) const {
    auto liste = verlassene_.find(schluessel(name, adresse));
    if (liste == verlassene_.end()) {
        return nullptr;
    }
    // Only a finished game's left seats can stand before the one wanted: at most a few.
    for (auto it = liste->second.rbegin(); it != liste->second.rend(); ++it) {
        auto [nummer, i] = *it;
        auto p = partien.find(nummer);
        if (p == partien.end() || p->second.spiel.beendet) {
            continue;
        }
        const Platz& s = p->second.plaetze[i];
        if (s.verlassen && s.ist_bot()) {
            *platz = i;
            return &p->second;
        }
    }
    return nullptr;
}

void Sitzindex::gib_marke(const Partie& p, int platz, std::string marke) {
    const std::pair<PartieNr, int> sitz{p.nummer, platz};
    if (auto alt = marken_.find(sitz); alt != marken_.end()) {
        auto liste = mit_marke_.find(alt->second.name);
        if (liste != mit_marke_.end() && liste->second.erase(sitz) > 0 && liste->second.empty()) {
            mit_marke_.erase(liste);
        }
        marken_.erase(alt);
    }
    if (!marke.empty()) {
        const std::string& name = p.plaetze[platz].name;
        marken_[sitz] = {name, std::move(marke)};
        mit_marke_[name].insert(sitz);
    }
}

const std::string& Sitzindex::marke(PartieNr nummer, int platz) const {
    static const std::string keine;
    auto it = marken_.find({nummer, platz});
    return it == marken_.end() ? keine : it->second.wert;
}

// A seat left in a game that has ended since has nothing to go back to.
Partie* Sitzindex::finde_marke(std::map<PartieNr, Partie>& partien, const std::string& name,
                               std::string_view marke, int* platz) const {
    auto liste = mit_marke_.find(name);
    if (liste == mit_marke_.end()) {
        return nullptr;
    }
    for (auto [nummer, i] : liste->second) {
        auto p = partien.find(nummer);
        if (p == partien.end() || !gleiche_marke(this->marke(nummer, i), marke)) {
            continue;
        }
        const Platz& s = p->second.plaetze[i];
        if (!s.ist_bot() || (s.verlassen && !p->second.spiel.beendet)) {
            *platz = i;
            return &p->second;
        }
    }
    return nullptr;
}

} // namespace zb::server
