// SPDX-License-Identifier: MIT
#include "server/programm/ausfuhr.h"

#include <nlohmann/json.hpp>

namespace zb::server {

namespace {

using Json = nlohmann::json;

// An entry with the fields of its kind named, so that a reader needs no table of meanings.
Json aktion_json(const Aktion& a) {
    // The three fields shared by every kind go in first, and the switch then adds those of this
    // kind. A `Wurf` thus ends up with `zeit_ms`, `art`, `farbe` and `wert`.
    Json j = {{"zeit_ms", a.zeit_ms}, {"art", art_name(a.art)}, {"farbe", a.farbe}};
    switch (a.art) {
    case Aktion::Art::Beitritt:
        j["name"] = a.text;
        break;
    case Aktion::Art::Wurf:
        j["wert"] = a.augen();
        break;
    case Aktion::Art::Zug:
        j["figur"] = a.figur();
        j["von"] = a.von();
        j["nach"] = a.nach();
        break;
    case Aktion::Art::Schlag:
        j["opfer_farbe"] = a.opfer_farbe();
        j["opfer_figur"] = a.opfer_figur();
        break;
    case Aktion::Art::Fertig:
        j["platz"] = a.platz();
        break;
    case Aktion::Art::Chat:
        j["text"] = a.text;
        break;
    // These kinds carry nothing beyond the shared fields. They are listed instead of a default, so
    // that a compiler's switch warning can point out a kind added later.
    case Aktion::Art::Abgang:
    case Aktion::Art::Bot:
    case Aktion::Art::Start:
        break;
    }
    return j;
}

} // namespace

std::optional<std::string> exportiere(Speicher& speicher, PartieNr nummer, std::string& fehler) {
    try {
        auto partie = speicher.beendete_partie(nummer, fehler);
        if (!partie) {
            // An empty `fehler` here means the game was not found, while a filled one is kept as
            // the reason. Nothing in this function clears it, so callers pass it in empty.
            if (fehler.empty()) {
                fehler = "no finished game " + std::to_string(nummer) + " in " + speicher.pfad();
            }
            return std::nullopt;
        }
        auto protokoll = speicher.protokoll(nummer, fehler);
        if (!protokoll) {
            return std::nullopt;
        }
        Json plaetze = Json::array();
        for (int i = 0; i < ANZAHL_FARBEN; ++i) {
            const auto& s = partie->plaetze[i];
            // The level is stored once per game, so all bot seats show the same one; a human seat
            // gets null.
            plaetze.push_back({{"farbe", i},
                               {"name", s.name},
                               {"mensch", s.mensch},
                               {"bot_stufe", s.mensch ? Json(nullptr) : Json(partie->bot_stufe)}});
        }
        // Made an array explicitly, since a default Json would print an empty log as null instead
        // of [].
        Json aktionen = Json::array();
        for (const Aktion& a : *protokoll) {
            aktionen.push_back(aktion_json(a));
        }
        // Json sorts its keys, so the output starts with `aktionen`, whatever the order here.
        Json j = {{"partie", partie->nummer},
                  {"begonnen_ms", partie->begonnen_ms ? Json(*partie->begonnen_ms) : Json(nullptr)},
                  {"beendet_ms", partie->beendet_ms},
                  {"plaetze", std::move(plaetze)},
                  {"platzierung", partie->endstand.platzierung},
                  {"aktionen", std::move(aktionen)},
                  {"chat_ausgelassen", partie->chat_ausgelassen}};
        // Names and lines on file are checked UTF-8; should one not be, it is replaced, not
        // thrown over.
        return j.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    } catch (const std::exception& e) {
        // An exception from reading or from building the JSON ends as a message and an empty
        // result, like the other failures.
        fehler = e.what();
    }
    return std::nullopt;
}

} // namespace zb::server
