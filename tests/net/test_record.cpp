// SPDX-License-Identifier: MIT
// Reading records safely: parsing without exceptions and the typed accessors.
#include <gtest/gtest.h>

#include "net/record.h"

namespace zb {
namespace {

// Tables pair JSON texts with the result each helper must give: truth value, acceptance by the
// parser, or the typed value. J feeds the truth and accessor tests through the library's throwing
// parser, so a malformed literal in a table raises an exception there. parse_json is tested on raw
// text instead, because it reports failure as an empty optional. The accessors chain through
// pointers: member and element give nullptr for what is absent.
Json J(const char* text) {
    return Json::parse(text);
}

// Texts and containers count by being empty or not, whatever they hold, so [0] and {"a": null} are
// true although their contents are false. The last number is 2^64 - 1, which only an unsigned
// 64-bit integer holds.
TEST(Record, TruthOfValues) {
    const std::pair<const char*, bool> cases[] = {
        {"null", false},
        {"false", false},
        {"0", false},
        {"0.0", false},
        {"\"\"", false},
        {"[]", false},
        {"{}", false},
        {"true", true},
        {"-1", true},
        {"0.5", true},
        {"\" \"", true},
        {"[0]", true},
        {"{\"a\": null}", true},
        {"18446744073709551615", true},
    };
    for (const auto& [text, wahr] : cases) {
        EXPECT_EQ(truthy(J(text)), wahr) << text;
    }
}

TEST(Record, ParseRejectsWhatIsNotOneValidJsonValue) {
    const std::pair<std::string, bool> cases[] = {
        {R"({"a": [1, 2]})", true},
        {"\"B\xc3\xa4r\"", true},
        {R"("\ud83c\udfb2")", true},
        {"", false},
        {"{} {}", false},            // trailing value
        {"{\"a\": 1", false},        // cut short
        {"\"\xc3\x28\"", false},     // invalid UTF-8 inside a text
        {"\"\xed\xa0\x80\"", false}, // UTF-8-encoded surrogate
        {"\xef\xbb\xbf{}", true},    // a byte-order mark is skipped by the parser
        {R"("\ud800")", false},      // lone surrogate escape
        {"[1, 2,]", false},
        {"NaN", false},
    };
    for (const auto& [text, gueltig] : cases) {
        EXPECT_EQ(parse_json(text).has_value(), gueltig) << testing::PrintToString(text);
    }
}

TEST(Record, NestingIsLimitedBeforeParsing) {
    // The brackets balance, so the text is valid JSON at each depth and only the nesting limit can
    // reject it: 64 levels pass, 65 do not.
    auto verschachtelt = [](std::size_t tiefe) {
        return std::string(tiefe, '[') + std::string(tiefe, ']');
    };
    EXPECT_TRUE(parse_json(verschachtelt(64)));
    EXPECT_FALSE(parse_json(verschachtelt(65)));
    EXPECT_FALSE(parse_json(verschachtelt(2'000'000)));
    // Never closed, so this input is invalid as well as too deep.
    EXPECT_FALSE(parse_json(std::string(200000, '[')));
    // Brackets inside texts do not count.
    EXPECT_TRUE(parse_json("{\"a\": \"" + std::string(100, '[') + "\\\"[\"}"));
}

// What counts is the value, not the spelling: 3.0 gives 3, while 3.5 would lose its fraction.
// INT64_MAX still fits; 2^64 - 1 and 1e300 do not, and converting such a double to int64_t would
// be undefined behaviour.
TEST(Record, IntegerAccessor) {
    const std::pair<const char*, std::optional<std::int64_t>> cases[] = {
        {"3", 3},
        {"-2", -2},
        {"3.0", 3},
        {"3.5", {}},
        {"\"3\"", {}},
        {"true", {}},
        {"null", {}},
        {"[3]", {}},
        {"9223372036854775807", INT64_MAX},
        {"18446744073709551615", {}},
        {"1e300", {}},
    };
    for (const auto& [text, wert] : cases) {
        Json v = J(text);
        EXPECT_EQ(as_int(&v), wert) << text;
    }
    EXPECT_EQ(as_int(nullptr), std::nullopt);
}

TEST(Record, MemberElementTextCellAndColour) {
    Json r = J(R"({"s": "ROT", "n": 1, "z": [3, 4, 9], "k": [3], "f": ["a", 1]})");
    EXPECT_EQ(as_text(member(r, "s")), "ROT");
    EXPECT_EQ(as_text(member(r, "n")), std::nullopt);
    EXPECT_EQ(member(r, "fehlt"), nullptr);
    EXPECT_EQ(member(J("[1]"), "s"), nullptr);
    // An object has no elements by index, and in the next line index 1 is one past the end of a
    // one-element list.
    EXPECT_EQ(element(r, 0), nullptr);
    EXPECT_EQ(element(J("[1]"), 1), nullptr);

    EXPECT_EQ(as_zelle(member(r, "z")), (Zelle{3, 4})); // further elements are ignored
    EXPECT_EQ(as_zelle(member(r, "k")), std::nullopt);  // too short
    EXPECT_EQ(as_zelle(member(r, "f")), std::nullopt);  // not integers
    EXPECT_EQ(as_zelle(member(r, "s")), std::nullopt);

    EXPECT_EQ(as_farbe(member(r, "s")), 2);
    // The match is exact and by name: lower case fails, and so does the number 2, although 2 is
    // what "ROT" maps to.
    Json andere = J(R"(["rot", "LILA", 2])");
    for (std::size_t i = 0; i < andere.size(); ++i) {
        EXPECT_EQ(as_farbe(element(andere, i)), std::nullopt) << i;
    }
    EXPECT_TRUE(truthy_member(r, "n"));
    EXPECT_FALSE(truthy_member(r, "fehlt"));
}

} // namespace
} // namespace zb
