// SPDX-License-Identifier: MIT
// The store of answers built once, and the budget of costly requests per network: plain parts
// without sockets, driven with made-up times.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "server/web/aufwand.h"
#include "server/web/vorrat.h"

namespace zb::web {
namespace {

using namespace std::chrono_literals;

Text text(char c, std::size_t n) {
    return std::make_shared<const std::string>(n, c);
}

// Sizes count key, version and text: each entry below takes 40 bytes of the 100.
TEST(Vorrat, BehaeltWasPasstUndVergisstZuerstDasAmLaengstenNichtGefragte) {
    Vorrat v(100);
    v.lege_ab("a", "1", text('a', 38));
    v.lege_ab("b", "1", text('b', 38));
    ASSERT_TRUE(v.finde("a", "1")); // a is now the one asked for last
    v.lege_ab("c", "1", text('c', 38));
    EXPECT_TRUE(v.finde("a", "1"));
    EXPECT_FALSE(v.finde("b", "1"));
    EXPECT_TRUE(v.finde("c", "1"));
    EXPECT_EQ(v.bytes(), 80u);
    // A new version takes the old one's place; the old one is never served again.
    v.lege_ab("a", "2", text('A', 10));
    EXPECT_FALSE(v.finde("a", "1"));
    ASSERT_TRUE(v.finde("a", "2"));
    EXPECT_EQ(*v.finde("a", "2"), std::string(10, 'A'));
    EXPECT_EQ(v.bytes(), 52u);
    // An answer larger than the whole store is not kept, and pushes nothing out.
    v.lege_ab("d", "1", text('d', 200));
    EXPECT_FALSE(v.finde("d", "1"));
    EXPECT_EQ(v.anzahl(), 2u);
    EXPECT_EQ(v.bytes(), 52u);
}

TEST(Aufwandsgrenze, VorratJeNetzDannNachschubUndWannWiederkommen) {
    const auto t0 = Aufwandsgrenze::Uhr::time_point{} + 1h;
    Aufwandsgrenze g(2.0, 3.0); // three at once, then two a second
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(g.frist("a", t0)) << i;
    }
    EXPECT_EQ(g.frist("a", t0), std::optional(1s));
    EXPECT_FALSE(g.frist("b", t0)); // another network has its own
    // A refused request costs nothing: half a second later one is there again.
    EXPECT_FALSE(g.frist("a", t0 + 500ms));
    EXPECT_TRUE(g.frist("a", t0 + 500ms));
    // However long a network stayed away, it finds no more than the bucket holds.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(g.frist("a", t0 + 1h)) << i;
    }
    EXPECT_TRUE(g.frist("a", t0 + 1h));
    // Retry-After is whole seconds, rounded up: one every ten seconds means ten.
    Aufwandsgrenze langsam(0.1, 1.0);
    EXPECT_FALSE(langsam.frist("a", t0));
    EXPECT_EQ(langsam.frist("a", t0 + 1s), std::optional(9s));
}

} // namespace
} // namespace zb::web
