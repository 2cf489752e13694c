// SPDX-License-Identifier: MIT
#include "panels/sidebar.h"

#include "panel_fixture.h"

namespace zb {
namespace {

// Tests the sidebar at two levels. The first tests call chat_zeilen, eigene_farbe_zeile and
// zug_zeile directly and compare the text and colour they derive from a game record. The
// SidebarBild tests then draw the whole sidebar on an off-screen canvas and probe single pixels or
// look for ink in boxes, so they depend on the layout's coordinates but not on exact glyph shapes.
Json mit_chat(Json liste) {
    return Json{{"chat_nachrichten", std::move(liste)}};
}

TEST(ChatZeilen, LastEightEntriesCutToThirtyTwoCodePoints) {
    // Seven two-byte letters, one four-byte emoji, 26 letters and six digits make 40 code points
    // in 50 bytes. Cutting at 32 code points therefore ends at x, the 24th letter; cutting at 32
    // bytes would end at n.
    const std::string vierzig = "äöüÄÖÜß🎲abcdefghijklmnopqrstuvwxyz012345";
    ASSERT_EQ(utf8_length(vierzig), 40u);
    struct Fall {
        Json record;
        std::vector<std::string> erwartet;
    };
    Json elf = Json::array();
    std::vector<std::string> letzte_acht;
    for (int k = 0; k < 11; ++k) {
        elf.push_back("Zeile " + std::to_string(k));
        // Of the entries 0 to 10 the last eight are 3 to 10, still oldest first.
        if (k >= 3) {
            letzte_acht.push_back("Zeile " + std::to_string(k));
        }
    }
    const Fall faelle[] = {
        {Json::object(), {}},
        {mit_chat(Json::array()), {}},
        {mit_chat({"a", "b", "c"}), {"a", "b", "c"}},
        {mit_chat(elf), letzte_acht},
        {mit_chat({vierzig}), {"äöüÄÖÜß🎲abcdefghijklmnopqrstuvwx"}},
        {mit_chat({std::string(32, 'x')}), {std::string(32, 'x')}},
        // Empty entries and entries that are no text keep their line, empty.
        {mit_chat({"a", "", 5, nullptr, Json::array({"b"}), "c"}), {"a", "", "", "", "", "c"}},
        // No list at all: no lines.
        {mit_chat("kein Verlauf"), {}},
        {mit_chat(Json{{"a", "b"}}), {}},
        {Json::array({"a"}), {}},
    };
    for (const auto& f : faelle) {
        EXPECT_EQ(chat_zeilen(f.record), f.erwartet) << f.record.dump();
    }
}

TEST(SidebarZeilen, OwnColourAndTurnLine) {
    EXPECT_EQ(eigene_farbe_zeile(std::nullopt), std::nullopt);
    EXPECT_EQ(eigene_farbe_zeile(std::string()), std::nullopt);
    EXPECT_EQ(eigene_farbe_zeile(std::string("ROT")), (TextZeile{"Du bist: ROT", {230, 60, 60}}));

    struct Fall {
        Json record;
        int am_zug;
        TextZeile erwartet;
    };
    // spiel_beendet counts by truthiness: missing, null and false leave the game running, while
    // true and a non-empty string end it. A finished game wins over am_zug, even at -1. The
    // indices -1 and 4 lie just outside the four colours and give an empty name in the default
    // text colour.
    const Fall faelle[] = {
        {Json::object(), 0, {"Am Zug: GELB", {241, 196, 15}}},
        {Json{{"spiel_beendet", false}}, 3, {"Am Zug: BLAU", {52, 152, 219}}},
        {Json{{"spiel_beendet", nullptr}}, 1, {"Am Zug: GRUEN", {46, 204, 113}}},
        {Json{{"spiel_beendet", true}}, 1, {"SPIEL BEENDET", {230, 60, 60}}},
        {Json{{"spiel_beendet", "ja"}}, -1, {"SPIEL BEENDET", {230, 60, 60}}},
        {Json::object(), -1, {"Am Zug: ", TEXT_DARK}},
        {Json::object(), 4, {"Am Zug: ", TEXT_DARK}},
    };
    for (const auto& f : faelle) {
        EXPECT_EQ(zug_zeile(f.record, f.am_zug), f.erwartet) << f.record.dump() << f.am_zug;
    }
}

class SidebarBild : public PanelTest {
  protected:
    void SetUp() override {
        PanelTest::SetUp();
        // A fatal failure in the base SetUp returns only from there, so this line still runs and
        // TearDown can dereference chat_box.
        chat_box = std::make_unique<InputBox>(815, 730, 260, 35);
    }
    void TearDown() override {
        // Fonts must be closed while SDL_ttf is still running, so this comes before the base
        // TearDown, which calls TTF_Quit.
        close_font(chat_box->font);
        chat_box.reset();
        PanelTest::TearDown();
    }
    // The colour at turn is fixed at index 0. The canvas, die and input carry over from one call
    // to the next within a test.
    void zeichne(const Json& record, std::optional<std::string> meine_farbe = "GELB") {
        zeichne_sidebar(canvas, record, meine_farbe, 0, wuerfel, *chat_box, font_status, font_sub);
    }
    // Whether chat line k of the panel holds any ink.
    bool zeile_hat_tinte(int k) const {
        return hat_tinte({820, 505 + 24 * k + 2, 200, 16}, CARD_BG);
    }

    // The first row from y0 on (within one line's height) holding ink in the chat panel.
    int erste_tintenzeile(int y0) const {
        for (int y = y0; y < y0 + 24; ++y) {
            if (hat_tinte({820, y, 200, 1}, CARD_BG)) {
                return y;
            }
        }
        // No real row is negative, so -1 marks a line without ink.
        return -1;
    }

    AnimierterWuerfel wuerfel{945, 380};
    std::unique_ptr<InputBox> chat_box;
};

TEST_F(SidebarBild, BackgroundSeparatorPanelAndDie) {
    zeichne(Json{{"wuerfel_wert", 6}});
    EXPECT_EQ(read_pixel(canvas, 1090, 200), SIDEBAR_BG);
    EXPECT_EQ(read_pixel(canvas, 800, 400), (RGB{200, 210, 220}));
    EXPECT_EQ(read_pixel(canvas, 1000, 710), CARD_BG);    // chat panel
    EXPECT_EQ(read_pixel(canvas, 920, 380), SCHWARZ);     // left-middle pip of a six
    EXPECT_EQ(read_pixel(canvas, 945, 380), WEISS);       // no middle pip on a six
    EXPECT_EQ(read_pixel(canvas, 1000, 740), WEISS);      // chat input
    EXPECT_EQ(read_pixel(canvas, 500, 400), HINTERGRUND); // board area untouched
    EXPECT_EQ(wuerfel.wert, Json(6));
    EXPECT_TRUE(hat_tinte({820, 20, 40, 18}, SIDEBAR_BG));  // "Du bist: ..."
    EXPECT_TRUE(hat_tinte({820, 50, 40, 18}, SIDEBAR_BG));  // "Am Zug: ..."
    EXPECT_TRUE(hat_tinte({815, 475, 30, 18}, SIDEBAR_BG)); // "Chat:"
}

TEST_F(SidebarBild, DieValueFeedDefaultsToOne) {
    // Starts from a value other than the default, so that a die left unchanged by a record without
    // wuerfel_wert would show up.
    wuerfel.wert = 4;
    zeichne(Json::object());
    EXPECT_EQ(wuerfel.wert, Json(1));
    EXPECT_EQ(read_pixel(canvas, 945, 380), SCHWARZ);
    zeichne(Json{{"wuerfel_wert", "x"}});
    // A value that is no number reaches the die as it is; the default replaces only a missing one.
    EXPECT_EQ(wuerfel.wert, Json("x"));
}

TEST_F(SidebarBild, NoOwnColourLineWithoutColour) {
    zeichne(Json::object(), std::nullopt);
    EXPECT_FALSE(hat_tinte({820, 15, 200, 25}, SIDEBAR_BG));
    // The turn line keeps its place and doesn't move up into the gap.
    EXPECT_TRUE(hat_tinte({820, 50, 40, 18}, SIDEBAR_BG));
}

TEST_F(SidebarBild, ChatLinesStandTwentyFourPixelsApart) {
    zeichne(mit_chat({"Hallo", "", "Wie geht's?"}));
    EXPECT_TRUE(zeile_hat_tinte(0));
    EXPECT_FALSE(zeile_hat_tinte(1)); // the empty entry keeps its line
    EXPECT_TRUE(zeile_hat_tinte(2));
    for (int k = 3; k < 8; ++k) {
        EXPECT_FALSE(zeile_hat_tinte(k)) << k;
    }
}

TEST_F(SidebarBild, ElevenEntriesFillEightLines) {
    Json elf = Json::array();
    for (int k = 0; k < 11; ++k) {
        elf.push_back("Nachricht " + std::to_string(k));
    }
    zeichne(mit_chat(elf));
    // Every line starts with the same capital, so its first inked row moves by exactly 24.
    const int oben0 = erste_tintenzeile(505);
    // Stops at -1, which would otherwise serve as the base for the expected rows below.
    ASSERT_GE(oben0, 505);
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(erste_tintenzeile(505 + 24 * k), oben0 + 24 * k) << k;
    }
    // A ninth line would be probed at rows 699 to 714, still above the chat input, which begins at
    // 730.
    EXPECT_FALSE(hat_tinte({820, 505 + 24 * 8 + 2, 200, 16}, CARD_BG)); // nothing below
}

} // namespace
} // namespace zb
