// SPDX-License-Identifier: MIT
#include "panels/lobby_karten.h"

#include "panel_fixture.h"

namespace zb {
namespace {

// The record shared by the visibility and drawing tests. ROT and BLAU have no name and BLAU has no
// bot entry, so drawing it also runs through the fallbacks the table tests pin down.
const Json LOBBY = {
    {"spieler_namen", {{"GELB", "Anna"}, {"GRUEN", "Bernd"}}},
    {"ist_bot", {{"GELB", true}, {"GRUEN", false}, {"ROT", nullptr}}},
};

TEST(LobbyKarten, ShownOnlyForARecordWithPlayerNames) {
    EXPECT_TRUE(lobby_karten_sichtbar(LOBBY));
    // The key's presence decides, not its content: an empty map is enough.
    EXPECT_TRUE(lobby_karten_sichtbar(Json{{"spieler_namen", Json::object()}}));
    EXPECT_TRUE(lobby_karten_sichtbar(Json{{"spieler_namen", 5}})); // shown, with default names
    EXPECT_FALSE(lobby_karten_sichtbar(Json{{"ist_bot", Json::object()}}));
    EXPECT_FALSE(lobby_karten_sichtbar(Json::object()));
    EXPECT_FALSE(lobby_karten_sichtbar(Json()));
    // An array that merely holds the key's text as an element has no such key.
    EXPECT_FALSE(lobby_karten_sichtbar(Json::array({"spieler_namen"})));
}

TEST(LobbyKarten, NamesFallBackToTheSeatNumber) {
    struct Fall {
        Json namen;
        // The index is the seat, in the order GELB, GRUEN, ROT, BLAU, while default names count
        // from one. A map with only ROT therefore changes index 2 and leaves "Spieler 4" at index
        // 3.
        std::array<const char*, 4> erwartet;
    };
    const Fall faelle[] = {
        {Json::object(), {"Spieler 1", "Spieler 2", "Spieler 3", "Spieler 4"}},
        {{{"ROT", "Carla"}}, {"Spieler 1", "Spieler 2", "Carla", "Spieler 4"}},
        {{{"GELB", "Anna"}, {"BLAU", "Ein sehr langer Name 🎲 der weiterläuft"}},
         {"Anna", "Spieler 2", "Spieler 3", "Ein sehr langer Name 🎲 der weiterläuft"}},
        // Outside the protocol: a name that is no text, a map that is no map.
        {{{"GELB", 7}, {"GRUEN", nullptr}, {"ROT", "Carla"}},
         {"Spieler 1", "Spieler 2", "Carla", "Spieler 4"}},
        {Json::array({"Anna"}), {"Spieler 1", "Spieler 2", "Spieler 3", "Spieler 4"}},
    };
    for (const auto& f : faelle) {
        const Json record = {{"spieler_namen", f.namen}};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(karten_name(record, i), f.erwartet[static_cast<std::size_t>(i)])
                << f.namen.dump() << " seat " << i;
        }
    }
}

TEST(LobbyKarten, StatusLineByOwnColourAndBotFlag) {
    const TextZeile du = {"DU (Mensch)", {46, 204, 113}};
    const TextZeile bereit = {"Spieler (Bereit)", ACCENT_BLUE};
    const TextZeile bot = {"KI / Bot", {140, 150, 160}};
    struct Fall {
        Json ist_bot;
        std::optional<std::string> meine_farbe;
        std::array<TextZeile, 4> erwartet;
    };
    // Flags of other types go by truthiness. In the third case 0 and "" give ready humans and 1 a
    // bot; BLAU's "ja" would give a bot too, but the own colour comes first. "LILA" names no seat,
    // so nobody gets the DU line there.
    const Fall faelle[] = {
        // Own seat wins over a true bot flag; false and null are ready humans; missing is a bot.
        {{{"GELB", true}, {"GRUEN", false}, {"ROT", nullptr}}, "GELB", {du, bereit, bereit, bot}},
        {{{"GELB", true}, {"GRUEN", false}, {"ROT", nullptr}},
         std::nullopt,
         {bot, bereit, bereit, bot}},
        {{{"GELB", 0}, {"GRUEN", 1}, {"ROT", ""}, {"BLAU", "ja"}},
         "BLAU",
         {bereit, bot, bereit, du}},
        {{{"GELB", false}}, "LILA", {bereit, bot, bot, bot}},
        // Outside the protocol: no map at all reads as no entries.
        {Json::array({false, false}), "ROT", {bot, bot, du, bot}},
    };
    for (const auto& f : faelle) {
        const Json record = {{"spieler_namen", Json::object()}, {"ist_bot", f.ist_bot}};
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(karten_status(record, f.meine_farbe, i),
                      f.erwartet[static_cast<std::size_t>(i)])
                << f.ist_bot.dump() << " seat " << i;
        }
    }
}

using LobbyKartenBild = PanelTest;

TEST_F(LobbyKartenBild, DrawsFourCardsWithDiscsInTurnOrder) {
    zeichne_lobby_karten(canvas, LOBBY, std::string("GELB"), font_status, font_sub);
    for (int i = 0; i < 4; ++i) {
        // Card tops lie at 140, 230, 320 and 410. The sample at y + 80 sits 10 pixels above the
        // next top, so a card reaching that far into the gap fails.
        const int y = 140 + 90 * i;
        EXPECT_EQ(read_pixel(canvas, 700, y + 60), CARD_BG) << "card " << i;
        EXPECT_EQ(read_pixel(canvas, 550, y), (RGB{210, 220, 230})) << "border " << i;
        EXPECT_EQ(read_pixel(canvas, 385, y + 37), SPIELER_FARBEN[static_cast<std::size_t>(i)])
            << "disc " << i;
        EXPECT_EQ(read_pixel(canvas, 385 - 17, y + 37), SCHWARZ) << "disc outline " << i;
        // The name box covers rows y + 15 to y + 32 and the status box y + 42 to y + 59. They do
        // not overlap, so ink in one cannot stand in for the other.
        EXPECT_TRUE(hat_tinte({425, y + 15, 40, 18}, CARD_BG)) << "name " << i;
        EXPECT_TRUE(hat_tinte({425, y + 42, 40, 18}, CARD_BG)) << "status " << i;
        EXPECT_EQ(read_pixel(canvas, 550, y + 80), HINTERGRUND) << "gap below card " << i;
    }
}

TEST_F(LobbyKartenBild, NoCardsWithoutPlayerNames) {
    for (const Json& record : {Json(), Json::object(), Json{{"ist_bot", {{"GELB", true}}}}}) {
        zeichne_lobby_karten(canvas, record, std::string("GELB"), font_status, font_sub);
        // Rows 130 to 499 and columns 340 to 759 enclose every point the drawing test samples, so
        // ink from any of the four cards shows up here.
        EXPECT_FALSE(hat_tinte({340, 130, 420, 370}, HINTERGRUND)) << record.dump();
    }
}

} // namespace
} // namespace zb
