// SPDX-License-Identifier: MIT
#include "server/web/sicht.h"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "server/web/json_schreiber.h"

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

namespace {

// Which games a list too long to send whole keeps first: those being played, then those about
// to be, then those waiting for their players, then those over.
int vorrang(std::string_view zustand) {
    return zustand == "laeuft" ? 0 : zustand == "lobby" ? 1 : zustand == "wartet" ? 2 : 3;
}

// A game on the list: where it stands in the list's order, and its entry, made only for the
// games that go out.
struct Kandidat {
    int rang;
    std::size_t stelle;
    const Partie* partie; // or, for a finished game let go of, its entry:
    const std::string* eintrag;
};

} // namespace

std::string spiele_json(const std::map<server::PartieNr, Partie>& partien,
                        const std::vector<std::string>& beendete, std::int64_t jetzt,
                        Listengrenze grenze) {
    std::vector<Kandidat> kandidaten;
    kandidaten.reserve(partien.size() + beendete.size());
    for (auto it = partien.rbegin(); it != partien.rend(); ++it) {
        kandidaten.push_back(
            {vorrang(zustand_von(it->second)), kandidaten.size(), &it->second, nullptr});
    }
    for (const std::string& e : beendete) {
        kandidaten.push_back({vorrang("beendet"), kandidaten.size(), nullptr, &e});
    }
    std::stable_sort(kandidaten.begin(), kandidaten.end(),
                     [](const Kandidat& a, const Kandidat& b) { return a.rang < b.rang; });
    // Room for the frame around the entries, "weitere" and its count.
    constexpr std::size_t RAHMEN = 48;
    std::size_t bytes = RAHMEN;
    std::vector<std::pair<std::size_t, std::string>> gewaehlt;
    for (const Kandidat& k : kandidaten) {
        if (gewaehlt.size() >= grenze.spiele) {
            break;
        }
        std::string eintrag = k.partie ? eintrag_json(*k.partie, jetzt) : *k.eintrag;
        if (bytes + eintrag.size() + 1 > grenze.bytes) {
            break; // the rest wait for room rather than jump the order
        }
        bytes += eintrag.size() + 1;
        gewaehlt.emplace_back(k.stelle, std::move(eintrag));
    }
    std::sort(gewaehlt.begin(), gewaehlt.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    JsonSchreiber j(bytes);
    j.objekt().feld("spiele").liste();
    for (const auto& [stelle, eintrag] : gewaehlt) {
        j.roh(eintrag);
    }
    j.ende().feld("weitere").zahl(static_cast<std::int64_t>(kandidaten.size() - gewaehlt.size()));
    j.ende();
    return j.fertig();
}

} // namespace zb::web
