// SPDX-License-Identifier: MIT
#include "server/verwaltung/sitzindex.h"

#include "server/verwaltung/adressnetz.h"
#include "server/verwaltung/plaetze.h"

namespace zb::server {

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

} // namespace zb::server
