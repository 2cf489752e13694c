// SPDX-License-Identifier: MIT
// The record as the clients read it: every field, with the types and ranges they rely on.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <set>

#include "server/verwaltung/zustand.h"

namespace zb::server {
namespace {

using Json = nlohmann::json;

Partie lobby() {
    Partie p;
    p.nummer = 1;
    const char* namen[] = {"Anna", "Bot Berta", "Bot Carla", "Bot Dora"};
    for (int i = 0; i < ANZAHL_FARBEN; ++i) {
        p.plaetze[i].name = namen[i];
    }
    p.plaetze[0].verbindung = 7;
    return p;
}

Json zelle(Zelle z) {
    return Json::array({z.spalte, z.zeile});
}

TEST(Record, JedesFeldMitTypUndBereich) {
    Partie p = lobby();
    Json r = Json::parse(baue_record(p));
    struct Feld {
        const char* key;
        Json::value_t typ;
    };
    for (const Feld& f :
         {Feld{"spiel_gestartet", Json::value_t::boolean}, Feld{"figuren", Json::value_t::array},
          Feld{"spieler_namen", Json::value_t::object}, Feld{"ist_bot", Json::value_t::object},
          Feld{"aktueller_spieler_idx", Json::value_t::number_integer},
          Feld{"spiel_beendet", Json::value_t::boolean},
          Feld{"platzierungen", Json::value_t::array},
          Feld{"wuerfel_wert", Json::value_t::number_integer},
          Feld{"chat_nachrichten", Json::value_t::array},
          Feld{"chat_neueste_nr", Json::value_t::number_integer}}) {
        ASSERT_TRUE(r.contains(f.key)) << f.key;
        // Non-negative integers parse as unsigned; both are integers on the wire.
        auto typ = r[f.key].is_number_unsigned() ? Json::value_t::number_integer : r[f.key].type();
        EXPECT_EQ(typ, f.typ) << f.key;
    }
    EXPECT_FALSE(r["spiel_gestartet"].get<bool>());
    EXPECT_EQ(
        r["spieler_namen"],
        (Json{
            {"GELB", "Anna"}, {"GRUEN", "Bot Berta"}, {"ROT", "Bot Carla"}, {"BLAU", "Bot Dora"}}));
    EXPECT_EQ(r["ist_bot"],
              (Json{{"GELB", false}, {"GRUEN", true}, {"ROT", true}, {"BLAU", true}}));
    EXPECT_EQ(r["wuerfel_wert"], 1);
    EXPECT_EQ(r["aktueller_spieler_idx"], 0);
}

TEST(Record, SechzehnFigurenFarbeFuerFarbeMitHausfeld) {
    Partie p = lobby();
    p.gestartet = true;
    p.spiel.schritt[2][1] = 5;         // ROT, second piece, on the track
    p.spiel.schritt[3][3] = ZIEL_ENDE; // BLAU, fourth piece, end of its lane
    Json figuren = Json::parse(baue_record(p))["figuren"];
    ASSERT_EQ(figuren.size(), 16u);
    std::set<std::string> ids;
    for (int k = 0; k < 16; ++k) {
        int f = k / 4;
        int i = k % 4;
        const Json& e = figuren[k];
        EXPECT_EQ(e["spieler"], std::string(REIHENFOLGE[f])) << k;
        EXPECT_EQ(e["haus_pos"], zelle(START_HAAEUSER[f][i])) << k;
        ids.insert(e["figur_id"].dump());
    }
    EXPECT_EQ(ids.size(), 16u);
    EXPECT_EQ(figuren[0]["raster_pos"], zelle(START_HAAEUSER[0][0]));
    EXPECT_EQ(figuren[9]["raster_pos"], zelle(LAUFWECKS_RASTER[25]));
    EXPECT_EQ(figuren[15]["raster_pos"], zelle(ZIEL_HAAEUSER[3][3]));
}

TEST(Record, PlatzierungenNurAmEnde) {
    Partie p = lobby();
    p.gestartet = true;
    p.spiel.platzierung = {2, 0};
    EXPECT_TRUE(Json::parse(baue_record(p))["platzierungen"].empty());
    p.spiel.platzierung = {2, 0, 3, 1};
    p.spiel.beendet = true;
    Json r = Json::parse(baue_record(p));
    EXPECT_TRUE(r["spiel_beendet"].get<bool>());
    EXPECT_EQ(r["platzierungen"],
              (Json::array({{{"farbe", "ROT"}, {"name", "Bot Carla"}, {"platz", 1}},
                            {{"farbe", "GELB"}, {"name", "Anna"}, {"platz", 2}},
                            {{"farbe", "BLAU"}, {"name", "Bot Dora"}, {"platz", 3}},
                            {{"farbe", "GRUEN"}, {"name", "Bot Berta"}, {"platz", 4}}})));
}

// What a page needs to offer a choice: whether a move is owed and which pieces may make it, by
// their place in "figuren" (the colour on turn's four are 4 * colour + piece).
TEST(Record, ZiehbareFigurenNurWennEinZugOffenIst) {
    Partie p = lobby();
    p.gestartet = true;
    p.spiel.am_zug = 2;         // ROT
    p.spiel.schritt[2][1] = 5;  // on the track
    p.spiel.schritt[2][3] = 41; // in its lane, two short of the end
    Json r = Json::parse(baue_record(p));
    EXPECT_FALSE(r["zug_offen"].get<bool>());
    EXPECT_EQ(r["ziehbar"], Json::array());

    ASSERT_TRUE(wuerfeln_mit(p.spiel, 2));
    r = Json::parse(baue_record(p));
    EXPECT_TRUE(r["zug_offen"].get<bool>());
    EXPECT_EQ(r["ziehbar"], Json::array({9, 11})); // neither yard piece leaves on a 2

    Partie q = lobby();
    q.gestartet = true;
    q.spiel.am_zug = 2;
    q.spiel.schritt[2][1] = 5;
    q.spiel.schritt[2][3] = 41;
    ASSERT_TRUE(wuerfeln_mit(q.spiel, 6));
    EXPECT_EQ(Json::parse(baue_record(q))["ziehbar"], Json::array({8, 9, 10})); // 41 + 6 is past
}

TEST(Record, GecachtBisZurAenderung) {
    Partie p = lobby();
    auto a = record_von(p);
    EXPECT_EQ(record_von(p), a); // same bytes for every poll
    p.chat.push_back("Anna: Hallo");
    geaendert(p);
    auto b = record_von(p);
    EXPECT_NE(b, a);
    EXPECT_EQ(Json::parse(*b)["chat_nachrichten"], Json::array({"Anna: Hallo"}));
}

TEST(Record, BeitrittsAntwort) {
    Partie p = lobby();
    p.plaetze[2].verbindung = 9;
    Json a = Json::parse(baue_beitritt_antwort(p, 2));
    EXPECT_EQ(a["meine_farbe"], "ROT");
    EXPECT_EQ(a["spieler_idx"], 2);
    EXPECT_EQ(a["state"], Json::parse(baue_record(p)));
}

} // namespace
} // namespace zb::server
