// SPDX-License-Identifier: MIT
// The JSON writer: commas and brackets where they belong however the values nest, numbers in
// the forms the answers use, and text escaped without ever throwing.
#include "server/web/json_schreiber.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include <nlohmann/json.hpp>

namespace zb::web {
namespace {

// Drives the writer through chained calls and compares the finished string byte for byte, so key
// order and the absence of spaces count too. The first test nests containers in one document; the
// second runs a table of single values, each through a writer of its own.
TEST(JsonSchreiber, KommasUndKlammernWieVerschachtelt) {
    JsonSchreiber j;
    j.objekt();
    j.feld("leer").liste().ende();
    // The outer list is still open after this line, holding 1, [] and {}. The next line adds a
    // fourth element, and its second ende() closes the list.
    j.feld("liste").liste().zahl(1).liste().ende().objekt().ende();
    j.objekt().feld("a").null().feld("b").wort("x").ende().ende();
    // Raw text goes in unchanged as the value, and the field after it shows that a comma still
    // follows.
    j.feld("roh").roh(R"({"c":[1,2]})");
    j.feld("nichts").objekt().ende();
    j.ende();
    const std::string text = j.fertig();
    EXPECT_EQ(text, R"({"leer":[],"liste":[1,[],{},{"a":null,"b":"x"}],"roh":{"c":[1,2]},)"
                    R"("nichts":{}})");
    // With exceptions turned off, malformed text gives a discarded value, so it fails this check
    // instead of throwing.
    EXPECT_FALSE(nlohmann::json::parse(text, nullptr, false).is_discarded());
}

TEST(JsonSchreiber, ZahlenUndText) {
    using Schreib = std::function<void(JsonSchreiber&)>;
    // JSON has no spelling for NaN or infinity, so both are expected as null.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Fall {
        Schreib schreib;
        const char* text;
    };
    const Fall faelle[] = {
        {[](JsonSchreiber& j) { j.zahl(0.1); }, "0.1"},
        {[](JsonSchreiber& j) { j.zahl(0.39839810295982797); }, "0.39839810295982797"},
        {[](JsonSchreiber& j) { j.zahl(1.0); }, "1"},
        {[](JsonSchreiber& j) { j.zahl(1e300); }, "1e+300"},
        {[nan](JsonSchreiber& j) { j.zahl(nan); }, "null"},
        {[inf](JsonSchreiber& j) { j.drei_stellen(-inf); }, "null"},
        {[](JsonSchreiber& j) { j.drei_stellen(24.5567); }, "24.557"},
        {[](JsonSchreiber& j) { j.drei_stellen(7.0); }, "7.000"},
        {[](JsonSchreiber& j) { j.zahl(std::numeric_limits<std::int64_t>::min()); },
         "-9223372036854775808"},
        {[](JsonSchreiber& j) { j.zahl(-3); }, "-3"},
        {[](JsonSchreiber& j) { j.text("Zoë \"Z\" \\ 🎲\n"); }, R"("Zoë \"Z\" \\ 🎲\n")"},
        {[](JsonSchreiber& j) { j.text("a\xff"); }, "\"a\xEF\xBF\xBD\""},
    };
    for (const Fall& f : faelle) {
        // The trace shows the expected text, so the NaN and infinity cases both appear as null.
        SCOPED_TRACE(f.text);
        JsonSchreiber j;
        f.schreib(j);
        EXPECT_EQ(j.fertig(), f.text);
    }
}

} // namespace
} // namespace zb::web
