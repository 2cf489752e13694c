// SPDX-License-Identifier: MIT
#include "server/verwaltung/fristen.h"

#include <algorithm>

namespace zb::server {

namespace {

// The deadline the game's own state asks for.
std::optional<std::int64_t> regel_frist(const Partie& p, const Vorgaben& vorgaben) {
    // Checked first because a waiting game is usually started too: while nobody is there, neither
    // bot pause nor turn limit applies.
    if (p.verwaist_seit_ms) {
        return *p.verwaist_seit_ms + vorgaben.rejoin_fenster_ms; // then it is given up
    }
    if (!p.gestartet) {
        if (p.zweiter_mensch_ms) {
            return *p.zweiter_mensch_ms + vorgaben.lobby_frist_ms;
        }
        return std::nullopt;
    }
    if (p.spiel.beendet) {
        return std::nullopt;
    }
    bool bot = p.plaetze[p.spiel.am_zug].ist_bot();
    return p.letzte_aktion_ms + (bot ? vorgaben.bot_pause_ms : vorgaben.zug_frist_ms);
}

} // namespace

std::optional<std::int64_t> frist_von(const Partie& p, const Vorgaben& vorgaben) {
    std::optional<std::int64_t> frist = regel_frist(p, vorgaben);
    if (frist && p.nicht_vor_ms) {
        // The pause can only postpone a deadline; a game that has none stays without one.
        return std::max(*frist, *p.nicht_vor_ms); // its handling failed a moment ago
    }
    return frist;
}

std::int64_t merke_fehlschlag(Partie& p, std::int64_t jetzt) {
    // The cap at 7 bounds the shift below at 6: failures 1, 2 and 6 pause 1000, 2000 and 32000 ms,
    // and from the seventh on 64000 is cut to 60000.
    p.fehlschlaege = std::min(p.fehlschlaege + 1, 7);
    const std::int64_t pause = std::min<std::int64_t>(1000LL << (p.fehlschlaege - 1), 60000);
    p.nicht_vor_ms = jetzt + pause;
    return pause;
}

bool vergiss_fehlschlaege(Partie& p) {
    if (p.fehlschlaege == 0) {
        return false;
    }
    p.fehlschlaege = 0;
    p.nicht_vor_ms.reset();
    return true;
}

void Fristen::plane_alle(std::map<PartieNr, Partie>& partien) {
    for (PartieNr n : std::exchange(zu_planen_, {})) {
        // A listed game may have been removed since, as Bestand::entferne lists it just before
        // erasing it.
        auto it = partien.find(n);
        if (it != partien.end()) {
            plane(it->second);
        }
    }
}

void Fristen::plane(Partie& p) {
    // Must come before geplant_ms is overwritten, since the old value is the key of the entry to
    // erase. This also makes duplicate listings harmless.
    vergiss(p);
    p.geplant_ms = frist_von(p, vorgaben_);
    if (p.geplant_ms) {
        fristen_.insert({*p.geplant_ms, p.nummer});
    }
}

void Fristen::vergiss(const Partie& p) {
    if (p.geplant_ms) {
        fristen_.erase({*p.geplant_ms, p.nummer});
    }
}

std::optional<std::int64_t> Fristen::naechste(std::map<PartieNr, Partie>& partien) {
    plane_alle(partien);
    if (fristen_.empty()) {
        return std::nullopt;
    }
    return fristen_.begin()->first;
}

std::vector<PartieNr> Fristen::nimm_faellige(std::map<PartieNr, Partie>& partien,
                                             std::int64_t jetzt, std::size_t hoechstens) {
    plane_alle(partien);
    std::vector<PartieNr> faellige;
    // A deadline equal to `jetzt` is due; games beyond `hoechstens` keep their entries for the
    // next call.
    while (!fristen_.empty() && fristen_.begin()->first <= jetzt && faellige.size() < hoechstens) {
        PartieNr n = fristen_.begin()->second;
        fristen_.erase(fristen_.begin());
        // The entry is gone, so the game must not point to it. at() relies on removed games having
        // left the set through vergiss.
        partien.at(n).geplant_ms.reset();
        faellige.push_back(n);
    }
    return faellige;
}

} // namespace zb::server
