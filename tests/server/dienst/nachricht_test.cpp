// SPDX-License-Identifier: MIT
// Checking of client messages: what is accepted, what is a protocol error, and the cleaning
// of names and chat texts.
#include <gtest/gtest.h>

#include "server/dienst/nachricht.h"

namespace zb::server {
namespace {

// One row of the table below. The payload and ist_erste go to lese_anfrage as they are, and
// gueltig says whether a request has to come back. typ is compared just for accepted rows, so
// rejected ones leave it out and its default means nothing there.
struct Fall {
    const char* titel;
    std::string payload;
    // Decides which kind of message is due: {"typ": "GET_STATE"} is accepted with false and a
    // protocol error with true, where a join is expected.
    bool ist_erste;
    bool gueltig;
    Typ typ = Typ::Zustand;
};

// GoogleTest finds this through the namespace of Fall, so it has to stay beside the struct; a
// failing row is then shown by its title, not as a dump of its bytes.
void PrintTo(const Fall& f, std::ostream* os) {
    *os << f.titel;
}

class LeseAnfrage : public ::testing::TestWithParam<Fall> {};

TEST_P(LeseAnfrage, NimmtAnOderLehntAb) {
    const Fall& f = GetParam();
    Gelesen g = lese_anfrage(f.payload, f.ist_erste);
    // Has to be an ASSERT: it ends the test on a mismatch, before the dereference below could
    // touch an empty optional. If a row was refused unexpectedly, grund tells why.
    ASSERT_EQ(g.anfrage.has_value(), f.gueltig) << g.grund;
    if (f.gueltig) {
        EXPECT_EQ(g.anfrage->typ, f.typ);
    } else {
        // A refusal must come with a reason, but its wording is not pinned here.
        EXPECT_FALSE(g.grund.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tabelle, LeseAnfrage,
    ::testing::Values(
        Fall{"join", R"({"name": "Spieler 1"})", true, true, Typ::Beitritt},
        Fall{"join_leer", R"({"name": ""})", true, true, Typ::Beitritt},
        Fall{"join_escape", R"({"name": "B\u00e4r \ud83c\udfb2"})", true, true, Typ::Beitritt},
        Fall{"join_extra_key", R"({"name": "A", "x": [1]})", true, true, Typ::Beitritt},
        // A seat's token may come with the name; any text, which the manager judges.
        Fall{"join_token", R"({"name": "A", "token": "0f"})", true, true, Typ::Beitritt},
        Fall{"join_token_empty", R"({"name": "A", "token": ""})", true, true, Typ::Beitritt},
        // Only "Bot " at the start of the cleaned name is kept for the bots.
        Fall{"join_bot_alone", R"({"name": "Bot"})", true, true, Typ::Beitritt},
        Fall{"join_bottich", R"({"name": "Bottich"})", true, true, Typ::Beitritt},
        Fall{"join_robot", R"({"name": "Robot Anna"})", true, true, Typ::Beitritt},
        Fall{"state", R"({"typ": "GET_STATE"})", false, true, Typ::Zustand},
        Fall{"start", R"({"typ": "START_GAME"})", false, true, Typ::Start},
        Fall{"roll", R"({"typ": "WUERFELN"})", false, true, Typ::Wuerfeln},
        Fall{"chat", R"({"typ": "CHAT", "text": "Hallo"})", false, true, Typ::Chat},
        // Other spellings of the same requests go through the parser and mean the same.
        Fall{"state_tight", R"({"typ":"GET_STATE"})", false, true, Typ::Zustand},
        Fall{"state_trailing_space", "{\"typ\": \"GET_STATE\"} ", false, true, Typ::Zustand},
        Fall{"roll_spaced", R"({ "typ" : "WUERFELN" })", false, true, Typ::Wuerfeln},
        Fall{"start_escaped", R"({"typ": "START\u005fGAME"})", false, true, Typ::Start},
        Fall{"state_extra_key", R"({"typ": "GET_STATE", "x": 1})", false, true, Typ::Zustand},
        Fall{"move_0", R"({"typ": "FIGUR_ZUG", "figur_idx": 0})", false, true, Typ::Zug},
        Fall{"move_15", R"({"typ": "FIGUR_ZUG", "figur_idx": 15})", false, true, Typ::Zug},
        // Protocol errors.
        Fall{"empty_payload", "", false, false}, Fall{"invalid_json", R"({"typ": )", false, false},
        Fall{"invalid_utf8", "{\"name\": \"\xC3\x28\"}", true, false},
        Fall{"overlong_utf8", "{\"name\": \"\xC0\xAF\"}", true, false},
        Fall{"lone_surrogate_escape", R"({"name": "\ud83c"})", true, false},
        Fall{"array", R"(["GET_STATE"])", false, false},
        Fall{"string", R"("GET_STATE")", false, false}, Fall{"number", "5", false, false},
        Fall{"unknown_typ", R"({"typ": "SCHUMMELN"})", false, false},
        Fall{"typ_lowercase", R"({"typ": "get_state"})", false, false},
        Fall{"typ_not_text", R"({"typ": 3})", false, false},
        Fall{"no_typ", R"({"name": "Anna"})", false, false},
        Fall{"first_not_join", R"({"typ": "GET_STATE"})", true, false},
        Fall{"first_roll", R"({"typ": "WUERFELN"})", true, false},
        Fall{"state_then_junk", R"({"typ": "GET_STATE"}x)", false, false},
        Fall{"state_twice", R"({"typ": "GET_STATE"}{"typ": "GET_STATE"})", false, false},
        Fall{"name_number", R"({"name": 7})", true, false},
        Fall{"name_null", R"({"name": null})", true, false},
        Fall{"name_list", R"({"name": ["A"]})", true, false},
        Fall{"token_number", R"({"name": "A", "token": 7})", true, false},
        Fall{"token_null", R"({"name": "A", "token": null})", true, false},
        Fall{"token_alone", R"({"token": "0f"})", true, false},
        // The names of the bots' seats and of their levels in the ratings, also as cleaning
        // makes them out of what a client sends.
        Fall{"name_bot_level", R"j({"name": "Bot (normal)"})j", true, false},
        Fall{"name_bot_seat", R"({"name": "Bot Anna"})", true, false},
        Fall{"name_bot_spaces", R"j({"name": "   Bot (stark)  "})j", true, false},
        Fall{"name_bot_controls", R"j({"name": "\u0007Bot\t (leicht)"})j", true, false},
        Fall{"text_number", R"({"typ": "CHAT", "text": 1})", false, false},
        Fall{"text_missing", R"({"typ": "CHAT"})", false, false},
        Fall{"figur_16", R"({"typ": "FIGUR_ZUG", "figur_idx": 16})", false, false},
        Fall{"figur_minus_1", R"({"typ": "FIGUR_ZUG", "figur_idx": -1})", false, false},
        Fall{"figur_1_5", R"({"typ": "FIGUR_ZUG", "figur_idx": 1.5})", false, false},
        Fall{"figur_3_0", R"({"typ": "FIGUR_ZUG", "figur_idx": 3.0})", false, false},
        Fall{"figur_text", R"({"typ": "FIGUR_ZUG", "figur_idx": "3"})", false, false},
        Fall{"figur_bool", R"({"typ": "FIGUR_ZUG", "figur_idx": true})", false, false},
        Fall{"figur_huge", R"({"typ": "FIGUR_ZUG", "figur_idx": 18446744073709551615})", false,
             false},
        Fall{"figur_missing", R"({"typ": "FIGUR_ZUG"})", false, false}),
    [](const auto& info) { return std::string(info.param.titel); });

TEST(LeseAnfrage, LiefertNameTextUndFigur) {
    EXPECT_EQ(lese_anfrage(R"({"name": "B\u00e4r"})", true).anfrage->text, "B\xC3\xA4r");
    EXPECT_EQ(lese_anfrage(R"({"name": "B", "token": "a\u0030"})", true).anfrage->marke, "a0");
    EXPECT_EQ(lese_anfrage(R"({"typ": "CHAT", "text": "Hi"})", false).anfrage->text, "Hi");
    EXPECT_EQ(lese_anfrage(R"({"typ": "FIGUR_ZUG", "figur_idx": 13})", false).anfrage->figur_idx,
              13);
}

TEST(Kopf, GrossEndianHinUndZurueck) {
    unsigned char k[4];
    // Four different bytes, so that a swapped order cannot go unnoticed: the highest byte, 00,
    // comes first and the lowest, 03, last.
    schreibe_kopf(0x00010203u, k);
    EXPECT_EQ(k[0], 0x00);
    EXPECT_EQ(k[1], 0x01);
    EXPECT_EQ(k[3], 0x03);
    EXPECT_EQ(lese_kopf(k), 0x00010203u);
    // The largest length must come back whole and unsigned; a byte taken as signed on the way
    // would spoil the sum for smaller headers too.
    const unsigned char gross[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(lese_kopf(gross), 0xFFFFFFFFu);
}

// Control characters vanish wherever they stand and leave no space behind, so "An\tna\n" gives
// "Anna"; spaces go at both ends. A name may end up empty, which is a valid result and no error.
TEST(Saeubern, NamenTabelle) {
    struct N {
        std::string roh;
        std::string erwartet;
    };
    // Exactly as long as a name may be: with "yz" added there are 32 characters, and the last two
    // must go.
    const std::string dreissig(30, 'x');
    for (const N& n : std::vector<N>{
             {"Anna", "Anna"},
             {"  Anna  ", "Anna"},
             {"An\tna\n", "Anna"},
             {"\x01\x1F\x7F", ""},
             {"   ", ""},
             {"B\xC3\xA4r", "B\xC3\xA4r"},
             {"\xC2\x85Zeile", "Zeile"}, // U+0085 is a C1 control character
             {dreissig + "yz", dreissig},
             // 31 umlauts: cut by characters, never inside one.
             {[] {
                  std::string s;
                  // Each umlaut takes two bytes, so 62 bytes go in and 60 are expected. A limit
                  // counted in bytes would leave just 15 umlauts.
                  for (int i = 0; i < 31; ++i) {
                      s += "\xC3\xBC";
                  }
                  return s;
              }(),
              [] {
                  std::string s;
                  for (int i = 0; i < 30; ++i) {
                      s += "\xC3\xBC";
                  }
                  return s;
              }()},
         }) {
        EXPECT_EQ(saeubere_name(n.roh), n.erwartet) << n.roh;
    }
}

TEST(Saeubern, ChatTextWirdGekuerztUndBleibtUtf8) {
    std::string lang;
    // 250 characters make 1000 bytes, well over the limit whichever way it is counted.
    for (int i = 0; i < 250; ++i) {
        lang += "\xF0\x9F\x8E\xB2"; // U+1F3B2, four bytes
    }
    std::string s = saeubere(lang, MAX_CHAT);
    // MAX_CHAT counts characters, not bytes: 200 of them at four bytes each leave 800.
    EXPECT_EQ(s.size(), 200u * 4);
    // A cut inside a four-byte character would leave a broken sequence at the end, which the size
    // alone might not show.
    EXPECT_TRUE(ist_utf8(s));
    // Both line-break characters are dropped and not replaced, so a chat text stays on one line.
    EXPECT_EQ(saeubere("a\r\nb", MAX_CHAT), "ab");
}

} // namespace
} // namespace zb::server
