// SPDX-License-Identifier: MIT
// The client's messages as bytes: its JSON form and the length-prefixed frame.
#include <gtest/gtest.h>

#include "net/record.h"
#include "net/wire.h"

namespace zb {
namespace {

// Follows messages to bytes in two stages: a builder such as zug_nachricht makes the message,
// schreibe_json writes it as JSON, and rahmen puts a four-byte big-endian length in front. Whole
// strings are compared, so key order and the spaces after colons and commas count too. Broken
// UTF-8 must still come out as printable ASCII that parse_json accepts.
struct FrameCase {
    const char* name;
    Nachricht nachricht;
    std::string header;
    std::string payload;
};

TEST(Wire, CatalogueFramesByteForByte) {
    const FrameCase cases[] = {
        {"join", beitritts_nachricht("Spieler 1"), {0, 0, 0, 0x15}, R"({"name": "Spieler 1"})"},
        {"state", zustands_nachricht(), {0, 0, 0, 0x14}, R"({"typ": "GET_STATE"})"},
        {"chat", chat_nachricht("Hallo"), {0, 0, 0, 0x20}, R"({"typ": "CHAT", "text": "Hallo"})"},
        {"start", start_nachricht(), {0, 0, 0, 0x15}, R"({"typ": "START_GAME"})"},
        {"roll", wuerfel_nachricht(), {0, 0, 0, 0x13}, R"({"typ": "WUERFELN"})"},
        {"move", zug_nachricht(5), {0, 0, 0, 0x24}, R"({"typ": "FIGUR_ZUG", "figur_idx": 5})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rahmen(schreibe_json(c.nachricht)), c.header + c.payload);
        // Checks the table against itself. The last header byte alone gives the length because
        // each payload here is shorter than 128 bytes: the move has 36, 0x24, so its frame has 40.
        EXPECT_EQ(c.header.size() + c.payload.size(), 4 + static_cast<std::size_t>(c.header[3]));
    }
}

struct EscapeCase {
    const char* name;
    std::string text;    // as typed, UTF-8 (possibly invalid)
    std::string escaped; // the JSON string as written, quotes included
};

TEST(Wire, TextEscapes) {
    // U+1F3B2 needs a surrogate pair: less 0x10000 it is 0xF3B2, whose upper bits give d83c and
    // lower ten dfb2. A sequence valid until cut short yields one U+FFFD; in an overlong form or
    // encoded surrogate each byte yields its own.
    const EscapeCase cases[] = {
        {"umlaut", "B\xc3\xa4r", R"("B\u00e4r")"},
        {"above U+FFFF", "\xf0\x9f\x8e\xb2", R"("\ud83c\udfb2")"},
        {"quote and backslash", "a\"b\\c", R"("a\"b\\c")"},
        {"named controls", "\b\t\n\f\r", R"("\b\t\n\f\r")"},
        {"other controls and DEL", std::string("\0\x01\x1f\x7f", 4),
         R"("\u0000\u0001\u001f\u007f")"},
        {"printable ASCII unchanged", " ~/<>", R"(" ~/<>")"},
        {"euro sign, three bytes", "\xe2\x82\xac", R"("\u20ac")"},
        {"U+10FFFF", "\xf4\x8f\xbf\xbf", R"("\udbff\udfff")"},
        // Bytes that are not UTF-8 become U+FFFD, one per broken sequence.
        {"stray continuation", "a\x80z", R"("a\ufffdz")"},
        {"cut short before ASCII", "a\xe2\x82z", R"("a\ufffdz")"},
        {"cut short at end", "a\xf0\x9f", R"("a\ufffd")"},
        {"overlong slash", "\xc0\xaf", R"("\ufffd\ufffd")"},
        {"encoded surrogate", "\xed\xa0\x80", R"("\ufffd\ufffd\ufffd")"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80", R"("\ufffd\ufffd\ufffd\ufffd")"},
        {"invalid lead byte", "\xff", R"("\ufffd")"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string json = schreibe_json(beitritts_nachricht(c.text));
        EXPECT_EQ(json, "{\"name\": " + c.escaped + "}");
        // A byte from 0x80 up is negative where char is signed and fails the lower bound; where it
        // is unsigned, it fails the upper.
        for (char ch : json) {
            EXPECT_TRUE(ch >= 0x20 && ch <= 0x7e) << "non-ASCII byte " << int(ch);
        }
        // Whatever came in, the payload parses as JSON.
        EXPECT_TRUE(parse_json(json).has_value());
    }
}

TEST(Wire, BaerIsTwentyBytesAndRoundTrips) {
    std::string json = schreibe_json(beitritts_nachricht("B\xc3\xa4r"));
    // Nine characters before the value, ten for the quoted text, as the umlaut grows to six, and
    // the closing brace.
    EXPECT_EQ(json.size(), 20u);
    auto back = parse_json(json);
    ASSERT_TRUE(back);
    EXPECT_EQ((*back)["name"], "B\xc3\xa4r");
}

TEST(Wire, IntegersInDecimalAndEmptyText) {
    EXPECT_EQ(schreibe_json(zug_nachricht(-12)), R"({"typ": "FIGUR_ZUG", "figur_idx": -12})");
    EXPECT_EQ(schreibe_json(beitritts_nachricht("")), R"({"name": ""})");
    EXPECT_EQ(rahmen(""), std::string(4, '\0'));
    // 70000 is 0x11170, so the length fills three bytes and shows their order, highest first. The
    // explicit 4 keeps the leading zero byte from ending the expected string.
    EXPECT_EQ(rahmen(std::string(70000, 'x')).substr(0, 4), std::string("\0\x01\x11\x70", 4));
}

} // namespace
} // namespace zb
