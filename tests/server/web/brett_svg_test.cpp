// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "server/web/brett_svg.h"

namespace zb::web {
namespace {

// The value of ` data-NAME="..."` in the opening tag of the element with this id, or "(none)".
std::string daten(const std::string& svg, std::string_view id, std::string_view name) {
    const std::size_t anfang = svg.find("id=\"" + std::string(id) + "\"");
    if (anfang == std::string::npos) {
        return "(no element)";
    }
    const std::string_view tag(svg.data() + anfang, svg.find('>', anfang) - anfang);
    const std::string schluessel = " data-" + std::string(name) + "=\"";
    const std::size_t wert = tag.find(schluessel);
    if (wert == std::string::npos) {
        return "(none)";
    }
    const std::size_t von = wert + schluessel.size();
    return std::string(tag.substr(von, tag.find('"', von) - von));
}

// The pages' scripts draw and glide the pieces and fill in the result box by what the board
// carries, so these are the client's own numbers and texts, to the pixel.
TEST(BrettSvg, CarriesTheClientsLookForTheScripts) {
    const std::string svg = brett_svg();
    struct Fall {
        const char* id;
        const char* name;
        const char* wert;
    };
    const Fall faelle[] = {
        {"figuren", "feld", "72"},
        {"figuren", "radius", "24"},
        {"figuren", "ring", "2"},
        {"figuren", "ring-am-zug", "3"},
        {"figuren", "am-zug", "rgb(241,196,15)"},
        {"figuren", "glanz", "3"},
        {"figuren", "glanz-versatz", "4"},
        {"figuren", "gleiten", "0.25"},
        {"figuren", "einrasten", "0.5"},
        {"figuren", "je-farbe", "4"},
        {"figuren", "start", "0 10 20 30"},
        {"platzierungen", "x", "200"},
        {"platzierungen", "y", "260"},
        {"platzierungen", "abstand", "60"},
        {"platzierungen", "medaille-1", "🥇 1. Platz"},
        {"platzierungen", "medaille-2", "🥈 2. Platz"},
        {"platzierungen", "medaille-3", "🥉 3. Platz"},
        {"platzierungen", "medaille-4", "   4. Platz"},
        {"platzierungen", "medaille-5", "(none)"},
    };
    for (const Fall& f : faelle) {
        EXPECT_EQ(daten(svg, f.id, f.name), f.wert) << f.id << " data-" << f.name;
    }
    EXPECT_NE(svg.find(">🏆 SPIELERGEBNIS 🏆</text>"), std::string::npos);
}

} // namespace
} // namespace zb::web
