// SPDX-License-Identifier: MIT
#include "server/web/sicht.h"

#include <nlohmann/json.hpp>

namespace zb::web {

namespace {

using Json = nlohmann::json;
using server::Partie;

// Names were cleaned on the way in; replacing instead of throwing keeps a stray byte from ever
// taking the server down.
std::string text(const Json& j) {
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::string_view art_von(const Partie& p, int platz) {
    const server::Platz& s = p.plaetze[platz];
    if (!s.ist_bot()) {
        return "mensch";
    }
    if (!p.gestartet) {
        return "frei";
    }
    return s.verlassen ? "verlassen" : "bot";
}

Json kopf(const Partie& p, std::int64_t jetzt) {
    Json plaetze = Json::array();
    for (int f = 0; f < ANZAHL_FARBEN; ++f) {
        plaetze.push_back(
            {{"farbe", REIHENFOLGE[f]}, {"name", p.plaetze[f].name}, {"art", art_von(p, f)}});
    }
    const std::int64_t seit = p.begonnen_ms.value_or(p.erstellt_ms);
    Json j = {
        {"nummer", p.nummer},
        {"zustand", zustand_von(p)},
        {"seit_s", std::max<std::int64_t>(0, jetzt - seit) / 1000},
        {"plaetze", std::move(plaetze)},
        {"am_zug", nullptr},
    };
    if (p.gestartet && !p.spiel.beendet) {
        j["am_zug"] = REIHENFOLGE[p.spiel.am_zug];
    }
    return j;
}

} // namespace

std::string_view zustand_von(const Partie& p) {
    if (!p.gestartet) {
        return "lobby";
    }
    if (p.spiel.beendet) {
        return "beendet";
    }
    return p.verwaist_seit_ms ? "wartet" : "laeuft";
}

std::string spiel_json(const Partie& p, std::int64_t jetzt) {
    Json j = kopf(p, jetzt);
    j["wuerfel"] = p.gestartet ? Json(p.spiel.wurf) : Json(nullptr);
    Json figuren = Json::array();
    for (int f = 0; f < ANZAHL_FARBEN; ++f) {
        for (int i = 0; i < FIGUREN_PRO_FARBE; ++i) {
            Zelle z = server::raster_pos(f, i, p.spiel.schritt[f][i]);
            figuren.push_back({{"farbe", REIHENFOLGE[f]}, {"pos", {z.spalte, z.zeile}}});
        }
    }
    j["figuren"] = std::move(figuren);
    Json platzierungen = Json::array();
    if (p.spiel.beendet) {
        int platz = 1;
        for (int farbe : p.spiel.platzierung) {
            platzierungen.push_back({{"platz", platz++},
                                     {"farbe", REIHENFOLGE[farbe]},
                                     {"name", p.plaetze[farbe].name}});
        }
    }
    j["platzierungen"] = std::move(platzierungen);
    return text(j);
}

std::string eintrag_json(const Partie& p, std::int64_t jetzt) {
    return text(kopf(p, jetzt));
}

std::string spiele_json(const std::map<server::PartieNr, Partie>& partien,
                        const std::vector<std::string>& beendete, std::int64_t jetzt) {
    std::string aus = "{\"spiele\":[";
    bool erstes = true;
    auto haenge_an = [&](const std::string& eintrag) {
        if (!erstes) {
            aus += ',';
        }
        erstes = false;
        aus += eintrag;
    };
    for (auto it = partien.rbegin(); it != partien.rend(); ++it) {
        haenge_an(eintrag_json(it->second, jetzt));
    }
    for (const std::string& e : beendete) {
        haenge_an(e);
    }
    aus += "]}";
    return aus;
}

} // namespace zb::web
