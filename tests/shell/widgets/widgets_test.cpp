// SPDX-License-Identifier: MIT
// The input box and the button.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/text.h"
#include "shell/pixel.h"
#include "shell/widgets/button.h"
#include "shell/widgets/input_box.h"

namespace zb {
namespace {

using test::hat_farbe;

// Checks the input box and the button in two ways: by feeding them events and comparing state or
// return values, and by drawing them on an off-screen canvas and reading pixels back. Tables of
// cases cover the edges of the click area, the text limit and the hover colour. The drawing tests
// share a fixture that gives each test its own 800 x 600 surface. The font of each widget is
// closed by the test that made it, before the global environment shuts SDL_ttf down. This constant
// is the border colour expected of an inactive box.
const RGB INAKTIV = {180, 190, 200};

// Repeats the whole string, not a byte, so 29 times "ä" is 29 characters but 58 bytes in UTF-8; a
// count of zero gives an empty string.
std::string mal(const std::string& s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        out += s;
    }
    return out;
}

// Without a text argument this is a key that types nothing, such as Shift or Backspace.
Event taste(SDL_Keycode key, std::string text = {}) {
    return key_down(key, std::move(text));
}

// The box is 100, 100, 200 x 40 and active unless a case says otherwise.
struct BoxFall {
    const char* name;
    std::string start;
    bool aktiv;
    std::vector<Event> events;
    std::string text;                     // afterwards
    // nullopt means the event gave nothing back, which is different from the empty string that
    // Return gives in an empty box.
    std::optional<std::string> rueckgabe; // of the last event
    bool aktiv_danach;
};

TEST(InputBox, HandleEventTable) {
    // Exactly at the 30-character limit: one more is refused, but after a Backspace leaves 29, "x"
    // is taken and "y" is refused again.
    const std::string drei_zehn = mal("abcdefghij", 3);
    // The limit applies to typing, not to the start text. From 35 characters "x" is refused,
    // Backspace leaves 34, and the next "x" is still refused, hence the expected first 34.
    const std::string lang = mal("abcdefg", 5); // 35 characters
    // The box covers x 100 to 299 and y 100 to 139. A press at (299, 139) is therefore inside,
    // while x 300 or y 140 is outside and deactivates the box.
    const std::vector<BoxFall> faelle = {
        {"left press inside activates", "", false, {mouse_down(100, 100)}, "", std::nullopt, true},
        {"right press inside activates",
         "",
         false,
         {mouse_down(299, 139, 3)},
         "",
         std::nullopt,
         true},
        {"middle press inside activates",
         "",
         false,
         {mouse_down(150, 120, 2)},
         "",
         std::nullopt,
         true},
        {"press on right edge is outside",
         "",
         true,
         {mouse_down(300, 120)},
         "",
         std::nullopt,
         false},
        {"press on bottom edge is outside",
         "",
         true,
         {mouse_down(150, 140)},
         "",
         std::nullopt,
         false},
        {"press inside an active box keeps it",
         "",
         true,
         {mouse_down(150, 120)},
         "",
         std::nullopt,
         true},
        {"typing appends", "ab", true, {taste(SDLK_c, "c")}, "abc", std::nullopt, true},
        {"typing into an inactive box",
         "ab",
         false,
         {taste(SDLK_c, "c")},
         "ab",
         std::nullopt,
         false},
        {"return gives the text and keeps it",
         "Anna",
         true,
         {taste(SDLK_RETURN)},
         "Anna",
         "Anna",
         true},
        {"return in an empty box gives empty", "", true, {taste(SDLK_RETURN)}, "", "", true},
        {"return in an inactive box",
         "Anna",
         false,
         {taste(SDLK_RETURN)},
         "Anna",
         std::nullopt,
         false},
        {"keypad enter is an ordinary key",
         "Anna",
         true,
         {taste(SDLK_KP_ENTER)},
         "Anna",
         std::nullopt,
         true},
        {"backspace on empty", "", true, {taste(SDLK_BACKSPACE)}, "", std::nullopt, true},
        {"backspace removes a whole umlaut",
         "Bä",
         true,
         {taste(SDLK_BACKSPACE)},
         "B",
         std::nullopt,
         true},
        {"backspace removes a whole emoji",
         "a\U0001F3B2",
         true,
         {taste(SDLK_BACKSPACE)},
         "a",
         std::nullopt,
         true},
        {"30 characters take no more",
         drei_zehn,
         true,
         {taste(SDLK_x, "x")},
         drei_zehn,
         std::nullopt,
         true},
        {"after one backspace the next is taken",
         drei_zehn,
         true,
         {taste(SDLK_BACKSPACE), taste(SDLK_x, "x"), taste(SDLK_y, "y")},
         drei_zehn.substr(0, 29) + "x",
         std::nullopt,
         true},
        {"29 umlauts take one more",
         mal("ä", 29),
         true,
         {taste(SDLK_a, "ä"), taste(SDLK_a, "ä")},
         mal("ä", 30),
         std::nullopt,
         true},
        {"long start text stays whole",
         lang,
         true,
         {taste(SDLK_x, "x"), taste(SDLK_BACKSPACE), taste(SDLK_x, "x")},
         lang.substr(0, 34),
         std::nullopt,
         true},
        {"shift, ctrl and arrows type nothing",
         "ab",
         true,
         {taste(SDLK_LSHIFT), taste(SDLK_LCTRL), taste(SDLK_LEFT), taste(SDLK_UP)},
         "ab",
         std::nullopt,
         true},
        {"quit and other events change nothing",
         "ab",
         true,
         {quit_event(), Event{}},
         "ab",
         std::nullopt,
         true},
    };
    for (const BoxFall& f : faelle) {
        InputBox box(100, 100, 200, 40, f.start);
        box.active = f.aktiv;
        // Setting active directly leaves the colour alone, so it is matched here; otherwise cases
        // without a press could fail the colour check below.
        box.color = f.aktiv ? box.color_active : box.color_inactive;
        std::optional<std::string> r;
        for (const Event& e : f.events) {
            // Overwritten by each event, so just the last return value is compared.
            r = box.handle_event(e);
        }
        EXPECT_EQ(box.text, f.text) << f.name;
        EXPECT_EQ(r, f.rueckgabe) << f.name;
        EXPECT_EQ(box.active, f.aktiv_danach) << f.name;
        EXPECT_EQ(box.color, f.aktiv_danach ? ACCENT_BLUE : INAKTIV) << f.name;
        close_font(box.font);
    }
}

TEST(Utf8, LengthAndPrefixCountCodePoints) {
    // Four code points in eight bytes: "ä" takes two and the emoji four, so counting bytes would
    // fail here.
    EXPECT_EQ(utf8_length("Bär\U0001F3B2"), 4u);
    EXPECT_EQ(utf8_prefix("Bär\U0001F3B2x", 3), "Bär");
    // A prefix longer than the text gives the whole text.
    EXPECT_EQ(utf8_prefix("ab", 5), "ab");
}

TEST(Button, ClickBoundsAndButtons) {
    // Covers x 440 to 659 and y 420 to 464; the cases press on both sides of each edge. The mouse
    // button's number makes no difference, even 7 counts as a click.
    Button b(440, 420, 220, 45, "Verbinden");
    struct Fall {
        Event e;
        bool geklickt;
    };
    const std::vector<Fall> faelle = {
        {mouse_down(440, 420), true},    {mouse_down(659, 464), true},
        {mouse_down(660, 440), false},   {mouse_down(500, 465), false},
        {mouse_down(439, 440), false},   {mouse_down(500, 419), false},
        {mouse_down(500, 440, 2), true}, {mouse_down(500, 440, 3), true},
        {mouse_down(500, 440, 7), true}, {key_down(SDLK_RETURN), false},
        {quit_event(), false},
    };
    for (const Fall& f : faelle) {
        EXPECT_EQ(b.wurde_geklickt(f.e), f.geklickt)
            << f.e.x << "," << f.e.y << " button " << f.e.button;
    }
    close_font(b.font);
}

struct Leinwand : ::testing::Test {
    SDL_Surface* s = make_canvas(800, 600);
    ~Leinwand() override { SDL_FreeSurface(s); }
};

TEST_F(Leinwand, ButtonFillFollowsThePointer) {
    struct Fall {
        RGB basis;
        // The pointer position is handed to zeichne_bei, so hovering is tested without moving a
        // real mouse.
        int mx, my;
        RGB fuellung;
    };
    // Under the pointer each channel rises by 25 and stops at 255: {46, 204, 113} becomes {71,
    // 229, 138}, and {240, 0, 255} becomes {255, 25, 255}. At x 660 or y 465 the pointer is just
    // outside and the base colour stays.
    const std::vector<Fall> faelle = {
        {{46, 204, 113}, 500, 440, {71, 229, 138}}, {{46, 204, 113}, 440, 420, {71, 229, 138}},
        {{46, 204, 113}, 660, 440, {46, 204, 113}}, {{46, 204, 113}, 500, 465, {46, 204, 113}},
        {{230, 80, 50}, 659, 464, {255, 105, 75}},  {{240, 0, 255}, 500, 440, {255, 25, 255}},
    };
    for (const Fall& f : faelle) {
        Button b(440, 420, 220, 45, "Verbinden", f.basis);
        // The canvas is shared by all cases, so the previous button is painted over first.
        fill_rect(s, {0, 0, 800, 600}, HINTERGRUND);
        b.zeichne_bei(s, f.mx, f.my);
        // Left of the centred label and clear of the rounded corners.
        EXPECT_EQ(read_pixel(s, 452, 442), f.fuellung) << f.mx << "," << f.my;
        // The first column right of the button, 440 + 220, must keep the background.
        EXPECT_EQ(read_pixel(s, 660, 442), HINTERGRUND);
        close_font(b.font);
    }
}

TEST_F(Leinwand, ButtonLabelIsWhiteAndCentred) {
    Button b(100, 100, 260, 50, "Spiel Starten", {230, 80, 50});
    b.zeichne_bei(s, 0, 0);
    const TextSize ts = text_size(b.font, b.text);
    // The button's centre is (230, 125), and half the text size is taken off with integer
    // division: a label 101 wide would start at 230 - 50 = 180.
    const Rect label = {100 + 130 - ts.w / 2, 100 + 25 - ts.h / 2, ts.w, ts.h};
    EXPECT_TRUE(hat_farbe(s, label, WEISS));
    // Nothing white outside the label's box.
    EXPECT_FALSE(hat_farbe(s, {100, 100, label.x - 100, 50}, WEISS));
    // The strip runs from the label's end to the button's right edge at 100 + 260 = 360.
    EXPECT_FALSE(hat_farbe(s, {label.x + label.w, 100, 360 - label.x - label.w, 50}, WEISS));
    close_font(b.font);
}

TEST_F(Leinwand, EmptyLabelDrawsOnlyTheFill) {
    Button b(100, 100, 200, 40, "");
    b.zeichne_bei(s, 0, 0);
    // Samples every fourth pixel, starting 8 in from the sides to stay clear of the rounded
    // corners.
    for (int x = 108; x < 292; x += 4) {
        for (int y = 102; y < 138; y += 4) {
            ASSERT_EQ(read_pixel(s, x, y), (RGB{46, 204, 113})) << x << "," << y;
        }
    }
    close_font(b.font);
}

TEST_F(Leinwand, InputBoxBorderFillAndText) {
    for (const bool aktiv : {false, true}) {
        InputBox box(100, 100, 220, 40, "Spieler 1");
        // A press at x 150 activates the box and one at x 0 misses it, so the border colour comes
        // from handle_event itself.
        box.handle_event(mouse_down(aktiv ? 150 : 0, 120));
        fill_rect(s, {0, 0, 800, 600}, HINTERGRUND);
        box.zeichne(s);
        const RGB rand = aktiv ? ACCENT_BLUE : INAKTIV;
        // The 2-pixel outline lies inside the rectangle, on all four sides.
        for (const auto& [x, y] : {std::pair{100, 120},
                                   {101, 120},
                                   {319, 120},
                                   {318, 120},
                                   {200, 100},
                                   {200, 101},
                                   {200, 139},
                                   {200, 138}}) {
            EXPECT_EQ(read_pixel(s, x, y), rand) << x << "," << y << " aktiv " << aktiv;
        }
        EXPECT_EQ(read_pixel(s, 102, 120), WEISS);
        EXPECT_EQ(read_pixel(s, 99, 120), HINTERGRUND);
        EXPECT_EQ(read_pixel(s, 300, 130), WEISS);
        // The text starts at x + 8, y + 6.
        const TextSize ts = text_size(box.font, box.text);
        EXPECT_TRUE(hat_farbe(s, {108, 106, ts.w, ts.h}, TEXT_DARK));
        // The gap between the outline and the text, x 102 to 107, stays free of text; the next
        // check does the same for y 102 to 105.
        EXPECT_FALSE(hat_farbe(s, {102, 102, 6, 36}, TEXT_DARK));
        EXPECT_FALSE(hat_farbe(s, {102, 102, 216, 4}, TEXT_DARK));
        close_font(box.font);
    }
}

TEST_F(Leinwand, LongTextRunsPastTheBox) {
    InputBox box(100, 100, 120, 40, mal("W", 30));
    box.zeichne(s);
    // The box ends at x 219, so dark pixels from 220 on show that the text is not clipped to it.
    EXPECT_TRUE(hat_farbe(s, {220, 106, 200, 30}, TEXT_DARK));
    close_font(box.font);
}

} // namespace
} // namespace zb
