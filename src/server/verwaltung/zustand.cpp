// SPDX-License-Identifier: MIT
#include "server/verwaltung/zustand.h"

#include <nlohmann/json.hpp>

namespace zb::server {

namespace {

using Json = nlohmann::json;

Json zelle_json(Zelle z) {
    return Json::array({z.spalte, z.zeile});
}

std::string farbe_text(int farbe) {
    return std::string(REIHENFOLGE[farbe]);
}

// Colour by colour in turn order, four each; figur_idx = 4 * colour + piece.
Json figuren_json(const Partie& p) {
    Json figuren = Json::array();
    for (int f = 0; f < ANZAHL_FARBEN; ++f) {
        for (int i = 0; i < FIGUREN_PRO_FARBE; ++i) {
            figuren.push_back({
                {"spieler", farbe_text(f)},
                {"figur_id", f * FIGUREN_PRO_FARBE + i},
                {"haus_pos", zelle_json(START_HAAEUSER[f][i])},
                {"raster_pos", zelle_json(raster_pos(f, i, p.spiel.schritt[f][i]))},
            });
        }
    }
    return figuren;
}

// The pieces the colour on turn may move with its roll, by their place in "figuren"; none while
// no move is owed. Pages that let a player pick a piece show these.
Json ziehbar_json(const Partie& p) {
    Json liste = Json::array();
    if (!p.spiel.zug_offen || p.spiel.beendet) {
        return liste;
    }
    for (const Zug& z : legale_zuege(p.spiel, p.spiel.wurf)) {
        liste.push_back(p.spiel.am_zug * FIGUREN_PRO_FARBE + z.figur);
    }
    return liste;
}

Json platzierungen_json(const Partie& p) {
    Json liste = Json::array();
    if (!p.spiel.beendet) {
        return liste;
    }
    int platz = 1;
    for (int farbe : p.spiel.platzierung) {
        liste.push_back(
            {{"farbe", farbe_text(farbe)}, {"name", p.plaetze[farbe].name}, {"platz", platz++}});
    }
    return liste;
}

} // namespace

std::string baue_record(const Partie& p) {
    Json namen = Json::object();
    Json bots = Json::object();
    for (int f = 0; f < ANZAHL_FARBEN; ++f) {
        namen[farbe_text(f)] = p.plaetze[f].name;
        bots[farbe_text(f)] = p.plaetze[f].ist_bot();
    }
    Json chat = Json::array();
    for (const auto& zeile : p.chat) {
        chat.push_back(zeile);
    }
    Json r = {
        {"spiel_gestartet", p.gestartet},
        {"figuren", figuren_json(p)},
        {"spieler_namen", std::move(namen)},
        {"ist_bot", std::move(bots)},
        {"aktueller_spieler_idx", p.spiel.am_zug},
        {"spiel_beendet", p.spiel.beendet},
        {"platzierungen", platzierungen_json(p)},
        {"wuerfel_wert", p.spiel.wurf},
        {"chat_nachrichten", std::move(chat)},
        // The newest line's number (lines count from 1 and keep their number while older ones
        // drop out of the view), so that a page adds exactly the lines it has not shown, also
        // when a line repeats the one before.
        {"chat_neueste_nr", p.chat_zaehler},
        {"zug_offen", p.spiel.zug_offen},
        {"ziehbar", ziehbar_json(p)},
    };
    // Texts were cleaned on the way in; replacing instead of throwing keeps a stray byte from
    // ever taking the server down.
    return r.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::shared_ptr<const std::string> record_von(const Partie& p) {
    if (!p.record) {
        p.record = std::make_shared<const std::string>(baue_record(p));
    }
    return p.record;
}

std::string baue_beitritt_antwort(const Partie& p, int platz, std::string_view marke) {
    const std::string& record = *record_von(p);
    std::string antwort;
    antwort.reserve(record.size() + 64);
    antwort += "{\"meine_farbe\":\"";
    antwort += REIHENFOLGE[platz];
    antwort += "\",\"spieler_idx\":";
    antwort += std::to_string(platz);
    antwort += ",\"state\":";
    antwort += record;
    // Hex digits: nothing to escape.
    if (!marke.empty()) {
        antwort += ",\"token\":\"";
        antwort += marke;
        antwort += '"';
    }
    antwort += '}';
    return antwort;
}

} // namespace zb::server
