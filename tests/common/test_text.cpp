// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "common/draw.h"
#include "common/fonts.h"
#include "common/text.h"

namespace zb {
namespace {

// Checks text measuring and drawing, using SDL_ttf's own measurements for plain text and pixel
// counts for what reaches the canvas. The suite opens three fonts once and shares them between
// tests, so anything a font remembers, such as its emoji fallback, lasts beyond the test that
// caused it. The canvas is made anew for each test and painted white. Two counters tell ink apart:
// one finds strongly coloured pixels, which only emoji should leave, and the other finds dark
// ones, which the words should leave.
const char* const GOLD_MEDAL = "\xF0\x9F\xA5\x87"; // U+1F947
const char* const TROPHY = "\xF0\x9F\x8F\x86";     // U+1F3C6

// Fonts of the sizes the client uses; SDL and SDL_ttf are started once for the whole suite.
class Text : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // The order matters: fonts can be opened only after TTF_Init has succeeded.
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        ASSERT_EQ(TTF_Init(), 0) << TTF_GetError();
        titel = open_font(32, true);
        rang = open_font(20, true);
        sub = open_font(15, false);
    }
    static void TearDownTestSuite() {
        // Teardown runs backwards: the fonts have to be closed while SDL_ttf is still running, and
        // SDL goes last.
        close_font(titel);
        close_font(rang);
        close_font(sub);
        fonts_quit();
        TTF_Quit();
        SDL_Quit();
    }

    void SetUp() override { fill_rect(canvas, {0, 0, 600, 100}, WEISS); }
    void TearDown() override { SDL_FreeSurface(canvas); }

    // Pixels inside the rectangle that are clearly coloured (not white, grey or near-black).
    int colourful_pixels(Rect r, std::set<int>* hues = nullptr) const {
        int n = 0;
        for (int y = r.y; y < r.y + r.h; ++y) {
            for (int x = r.x; x < r.x + r.w; ++x) {
                const RGB p = read_pixel(canvas, x, y);
                const int hi = std::max({p.r, p.g, p.b});
                const int lo = std::min({p.r, p.g, p.b});
                // Grey has three equal channels and so a spread of 0, which keeps the smoothed
                // edges of dark text on white out of the count. The limit of 60 leaves room for a
                // slight tint.
                if (hi - lo > 60) {
                    ++n;
                    if (hues) {
                        // Each channel is cut to four steps and the three digits are packed into 0
                        // to 63, so close shades fall together. {230, 60, 60} gives 3 * 16 + 0 + 0
                        // = 48.
                        hues->insert((p.r / 64) * 16 + (p.g / 64) * 4 + p.b / 64);
                    }
                }
            }
        }
        return n;
    }
    int dark_pixels(Rect r) const {
        int n = 0;
        for (int y = r.y; y < r.y + r.h; ++y) {
            for (int x = r.x; x < r.x + r.w; ++x) {
                const RGB p = read_pixel(canvas, x, y);
                // The comparison adds 0 or 1. Faint edge pixels stay uncounted, because all three
                // channels must be below 100.
                n += p.r < 100 && p.g < 100 && p.b < 100;
            }
        }
        return n;
    }

    // Static because the test framework builds a new fixture object for each test, while the fonts
    // have to last for the whole suite.
    static Font titel, rang, sub;
    SDL_Surface* canvas = make_canvas(600, 100);
};

Font Text::titel;
Font Text::rang;
Font Text::sub;

TEST_F(Text, OpensAFontOfTheRequestedFamilyOrAFallback) {
    for (Font* f : {&titel, &rang, &sub}) {
        ASSERT_NE(f->ttf, nullptr);
        EXPECT_FALSE(f->path.empty());
    }
    // Without "Segoe UI" on the machine the fonts come from the humanist fallback.
    if (find_font_file("Segoe UI", false).empty()) {
        EXPECT_EQ(sub.path, find_font_file("Open Sans", false));
        EXPECT_EQ(rang.path, find_font_file("Open Sans", true));
        // Bold has to come from a font file of its own; equal paths would mean that the bold flag
        // was ignored.
        EXPECT_NE(rang.path, sub.path);
    }
    // A family fontconfig does not have is not silently replaced by another one.
    EXPECT_EQ(find_font_file("Zwirbel Nonexistent Sans", false), "");
    EXPECT_FALSE(default_sans_file(false).empty());
}

TEST_F(Text, PlainTextHasTheSizeSdlTtfGivesAndIsDrawnDark) {
    const struct {
        Font* font;
        const char* text;
    } cases[] = {{&sub, "Chat:"}, {&rang, "   4. Platz: Otto"}, {&titel, "B\xC3\xA4r"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        int w = 0, h = 0;
        ASSERT_EQ(TTF_SizeUTF8(c.font->ttf, c.text, &w, &h), 0);
        const TextSize size = text_size(*c.font, c.text);
        EXPECT_EQ(size.w, w);
        EXPECT_EQ(size.h, h);

        // SetUp runs once per test, not per case, so the previous text has to be wiped before
        // pixels are counted.
        fill_rect(canvas, {0, 0, 600, 100}, WEISS);
        const TextSize drawn = draw_text(canvas, *c.font, c.text, TEXT_DARK, 20, 10);
        EXPECT_EQ(drawn.w, w);
        EXPECT_EQ(drawn.h, h);
        // The limit is low on purpose: it shows that ink landed in the measured box and says
        // nothing about the shapes.
        EXPECT_GT(dark_pixels({20, 10, w, h}), 10);
        EXPECT_EQ(dark_pixels({0, 0, 600, 10}), 0); // nothing above or left of the top-left
        EXPECT_EQ(dark_pixels({0, 0, 20, 100}), 0);
        EXPECT_EQ(colourful_pixels({0, 0, 600, 100}), 0);
    }
}

TEST_F(Text, EmojiAreDrawnInColourAtTheLineHeight) {
    const std::string medal = std::string(GOLD_MEDAL) + " 1. Platz";
    const std::string title = std::string(TROPHY) + " SPIELERGEBNIS " + TROPHY;
    const struct {
        Font* font;
        std::string text;
        bool emoji_at_end;
    } cases[] = {{&rang, medal, false}, {&titel, title, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const int line_h = TTF_FontHeight(c.font->ttf);
        // Both texts begin with an emoji of four UTF-8 bytes, so the first four bytes are exactly
        // that one character.
        const TextSize one = text_size(*c.font, c.text.substr(0, 4));
        EXPECT_EQ(one.h, line_h); // scaled from the ~109 px strike down to the line
        // An emoji is roughly square. For a line height of 40 the width may lie between 30 and 50.
        EXPECT_GE(one.w, line_h * 3 / 4);
        EXPECT_LE(one.w, line_h * 5 / 4);

        const TextSize drawn = draw_text(canvas, *c.font, c.text, TEXT_DARK, 10, 5);
        EXPECT_EQ(drawn.h, line_h);
        const TextSize measured = text_size(*c.font, c.text);
        EXPECT_EQ(drawn.w, measured.w);
        EXPECT_EQ(drawn.h, measured.h);

        std::set<int> hues;
        const int lead = colourful_pixels({10, 5, one.w, line_h}, &hues);
        // At least a fifth of the emoji's box has to be coloured, which a thin outline or an empty
        // box would not reach.
        EXPECT_GT(lead, one.w * line_h / 5) << "the emoji is not drawn in colour";
        EXPECT_GE(hues.size(), 3u) << "the emoji is a single flat colour";
        if (c.emoji_at_end) {
            // The last emoji ends where the text ends, so its box starts one emoji width before
            // that.
            EXPECT_GT(colourful_pixels({10 + drawn.w - one.w, 5, one.w, line_h}),
                      one.w * line_h / 5);
        }
        // The words stay in the text colour: no colour between the emoji.
        const int words_w = drawn.w - one.w * (c.emoji_at_end ? 2 : 1);
        EXPECT_EQ(colourful_pixels({10 + one.w, 5, words_w, line_h}), 0);
        EXPECT_GT(dark_pixels({10 + one.w, 5, words_w, line_h}), 50);
        fill_rect(canvas, {0, 0, 600, 100}, WEISS);
    }
    // One emoji font serves every emoji of a font, opened once and remembered per character.
    ASSERT_EQ(rang.fallbacks.size(), 1u);
    EXPECT_TRUE(rang.fallbacks[0].scale_to_line);
    // The key is the code point, not the UTF-8 bytes.
    EXPECT_EQ(rang.fallback_of.count(0x1F947), 1u);
}

TEST_F(Text, EmptyTextDrawsNothing) {
    EXPECT_EQ(render_text(sub, "", TEXT_DARK), nullptr);
    const TextSize drawn = draw_text(canvas, sub, "", TEXT_DARK, 10, 10);
    EXPECT_EQ(drawn.w, 0);
    // The height is 0 too, not the line height, so a caller stacking lines gets no gap for an
    // empty text.
    EXPECT_EQ(drawn.h, 0);
    EXPECT_EQ(text_size(sub, "").w, 0);
    EXPECT_EQ(dark_pixels({0, 0, 600, 100}), 0);
}

// The characters are dropped before measuring, so both strings of a pair must give the same size.
// The literals are split before "B" because B is a hex digit and would otherwise be read as part
// of the escape.
TEST_F(Text, ZeroWidthCharactersTakeNoRoom) {
    // U+FE0F variation selector, U+200D joiner, U+200B zero-width space, a tab.
    const struct {
        const char* with;
        const char* without;
    } cases[] = {{"A\xEF\xB8\x8F"
                  "B",
                  "AB"},
                 {"A\xE2\x80\x8D"
                  "B\xE2\x80\x8B",
                  "AB"},
                 {"A\tB", "AB"}};
    for (const auto& c : cases) {
        const TextSize a = text_size(sub, c.with);
        const TextSize b = text_size(sub, c.without);
        EXPECT_EQ(a.w, b.w) << c.without;
        EXPECT_EQ(a.h, b.h) << c.without;
    }
    // A text made up only of such characters counts as empty.
    EXPECT_EQ(render_text(sub, "\xEF\xB8\x8F", TEXT_DARK), nullptr);
}

// Every byte that cannot be decoded gives its own U+FFFD, so a three-byte surrogate shows three of
// them. An embedded NUL is the exception: it vanishes without a replacement. That case passes the
// length 3, since a string built from the bare literal would end at the NUL.
TEST_F(Text, InvalidUtf8IsDrawnAsReplacementCharacters) {
    const std::string fffd = "\xEF\xBF\xBD";
    const struct {
        std::string bad;
        std::string shown;
    } cases[] = {
        {"a\xFF"
         "b",
         "a" + fffd + "b"},                              // never a UTF-8 byte
        {"B\xC3", "B" + fffd},                           // cut short at the end
        {"\x80\x80x", fffd + fffd + "x"},                // stray continuation bytes
        {"\xC0\xAF", fffd + fffd},                       // overlong '/'
        {"\xED\xA0\x80", fffd + fffd + fffd},            // a surrogate
        {"\xF4\x90\x80\x80", fffd + fffd + fffd + fffd}, // beyond U+10FFFF
        {std::string("a\0b", 3), "ab"},                  // an embedded NUL
    };
    for (const auto& c : cases) {
        // Names the case by its valid form, because the bad bytes would garble the message.
        SCOPED_TRACE(c.shown);
        const TextSize bad = draw_text(canvas, sub, c.bad, TEXT_DARK, 5, 5);
        const TextSize good = text_size(sub, c.shown);
        // Without this check, two empty results would pass as equal. Only sizes are compared, so
        // the canvas need not be wiped between cases.
        EXPECT_GT(bad.w, 0);
        EXPECT_EQ(bad.w, good.w);
        EXPECT_EQ(bad.h, good.h);
    }
}

} // namespace
} // namespace zb
