// SPDX-License-Identifier: MIT
// What a request's target asks for, read from the target alone: the route and its arguments.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "server/web/routen.h"

namespace zb::web {
namespace {

// Feeds a table of request targets to ziel_von and compares every part of the result: route, game
// number, player name and paging position. A row states only what differs from the defaults, so a
// row with just a route also demands that no argument was read. Malformed paths are expected as
// Unbekannt, whereas a malformed vor keeps its route and raises a flag.
TEST(Ziel, RouteUndArgumente) {
    struct Fall {
        const char* target;
        Route route;
        // Zero stands for no number, which cannot clash with a real one because /spiel/0 is itself
        // Unbekannt.
        server::PartieNr nummer = 0;
        const char* name = "";
        std::optional<server::BeendetVor> vor = std::nullopt;
        // Tells a faulty vor from an absent one, since vor is empty in both cases.
        bool vor_falsch = false; // answered 400
    };
    constexpr std::optional<server::BeendetVor> OHNE = std::nullopt;
    // Numbers have one spelling: 7 is taken, while 07 and +1 are not. Names are percent-decoded
    // after the path is split, so %2F may put a slash in a name but a literal slash makes the
    // target Unbekannt; a lone %C3 is incomplete UTF-8 and fails. In vor, 1700000000000-42 gives
    // both parts and a missing second part reads as 0, yet writing -0 is refused. It is not
    // decoded, so 1%2D2 fails, and the largest 64-bit value passes where one more does not.
    const Fall faelle[] = {
        {"/", Route::Start},
        {"/?x=1", Route::Start},
        {"/spiel/7", Route::Spiel, 7},
        {"/spiel/7?x", Route::Spiel, 7},
        {"/spiel/07", Route::Unbekannt},
        {"/spiel/0", Route::Unbekannt},
        {"/spiel/-1", Route::Unbekannt},
        {"/spiel/+1", Route::Unbekannt},
        {"/spiel/99999999999999999999", Route::Unbekannt},
        {"/spiel/7/", Route::Unbekannt},
        {"/api/spiel/12", Route::ApiSpiel, 12},
        {"/api/spiel/12/protokoll", Route::ApiProtokoll, 12},
        {"/api/spiel/12/protokoll?vor=1", Route::ApiProtokoll, 12},
        {"/api/spiel/12/protokollx", Route::Unbekannt},
        {"/api/spiel//protokoll", Route::Unbekannt},
        {"/api/spiel/protokoll", Route::Unbekannt},
        {"/api/spiele", Route::ApiSpiele},
        {"/live/spiel/3", Route::LiveSpiel, 3},
        {"/live/spiele", Route::LiveSpiele},
        {"/spieler/Zo%C3%AB%20100%25%2Fx", Route::Spieler, 0, "Zoë 100%/x"},
        {"/api/spieler/Bot%20(normal)", Route::ApiSpieler, 0, "Bot (normal)"},
        {"/api/spieler/Anna?x=%00", Route::ApiSpieler, 0, "Anna"},
        {"/api/spieler/", Route::Unbekannt},
        {"/api/spieler/Anna%", Route::Unbekannt},
        {"/api/spieler/Anna%4", Route::Unbekannt},
        {"/api/spieler/%ZZ", Route::Unbekannt},
        {"/api/spieler/%C3", Route::Unbekannt},
        {"/api/spieler/%0A", Route::Unbekannt},
        {"/api/spieler/Anna/x", Route::Unbekannt},
        {"/rangliste", Route::Rangliste},
        {"/api/rangliste", Route::ApiRangliste},
        {"/api/beendete", Route::ApiBeendete},
        {"/api/beendete?vor=1700000000000", Route::ApiBeendete, 0, "",
         server::BeendetVor{1700000000000, 0}},
        {"/api/beendete?vor=1700000000000-42", Route::ApiBeendete, 0, "",
         server::BeendetVor{1700000000000, 42}},
        {"/api/beendete?vor=1700000000000-42&x=1", Route::ApiBeendete, 0, "",
         server::BeendetVor{1700000000000, 42}},
        {"/api/beendete?x=1", Route::ApiBeendete},
        {"/api/beendete?x=1&vor=5", Route::ApiBeendete, 0, "", server::BeendetVor{5, 0}},
        {"/api/beendete?vor=9223372036854775807", Route::ApiBeendete, 0, "",
         server::BeendetVor{INT64_MAX, 0}},
        // Any other is none: not the newest page, but 400.
        {"/api/beendete?vor=1700000000000-", Route::ApiBeendete, 0, "", OHNE, true},
        {"/api/beendete?vor=1700000000000-0", Route::ApiBeendete, 0, "", OHNE, true},
        {"/api/beendete?vor=1-2-3", Route::ApiBeendete, 0, "", OHNE, true},
        {"/api/beendete?vor=0", Route::ApiBeendete, 0, "", OHNE, true},
        {"/api/beendete?vor=07", Route::ApiBeendete, 0, "", OHNE, true},
        {"/api/beendete?vor=x", Route::ApiBeendete, 0, "", OHNE, true},
        {"/api/beendete?vor=1%2D2", Route::ApiBeendete, 0, "", OHNE, true},
        {"/api/beendete?vor=9223372036854775808", Route::ApiBeendete, 0, "", OHNE, true},
        {"/api/beendete?vor", Route::ApiBeendete, 0, "", OHNE, true},
        {"/api/beendete?vor=1&vor=2", Route::ApiBeendete, 0, "", OHNE, true},
        {"/metrics", Route::Metriken},
        {"/static/zwirbelbahn.css", Route::Datei},
        {"/static/nichts.css", Route::Unbekannt},
        {"/nichts", Route::Unbekannt},
        {"", Route::Unbekannt},
        {"spiel/1", Route::Unbekannt},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.target);
        const Ziel z = ziel_von(f.target);
        // Comparing names rather than enum values lets a failure print the routes readably.
        EXPECT_EQ(name_von(ROUTEN_NAMEN, z.route), name_von(ROUTEN_NAMEN, f.route));
        // Checked on Unbekannt rows as well: /spiel/7/ must give 0, not the 7 met before the stray
        // slash.
        EXPECT_EQ(z.nummer, f.nummer);
        EXPECT_EQ(z.name, f.name);
        EXPECT_EQ(z.vor, f.vor);
        EXPECT_EQ(z.vor_falsch, f.vor_falsch);
    }
}

} // namespace
} // namespace zb::web
