// SPDX-License-Identifier: MIT
#include "shared/namen.h"

#include <gtest/gtest.h>

namespace zb {
namespace {

enum class Farbe { Rot, Gruen, Blau, Anzahl };

constexpr std::array<Benannt<Farbe>, 3> GEORDNET = {
    {{Farbe::Rot, "rot"}, {Farbe::Gruen, "gruen"}, {Farbe::Blau, "blau"}}};
// The same values listed in another order, and a table that misses one.
constexpr std::array<Benannt<Farbe>, 3> VERTAUSCHT = {
    {{Farbe::Blau, "blau"}, {Farbe::Rot, "rot"}, {Farbe::Gruen, "gruen"}}};
constexpr std::array<Benannt<Farbe>, 2> LUECKE = {{{Farbe::Rot, "rot"}, {Farbe::Blau, "blau"}}};

// in_folge is what lets a table be indexed by its values: it holds only for every value in
// order, from the first.
TEST(Namen, InFolgeNurFuerJedenWertDerReiheNach) {
    static_assert(in_folge(GEORDNET));
    static_assert(!in_folge(VERTAUSCHT));
    static_assert(!in_folge(LUECKE));
}

// Each name leads to its value and back, whatever the table's order; a value or name the table
// does not hold gives nothing, and a name must match exactly.
TEST(Namen, BeideRichtungenInJederReihenfolge) {
    for (Farbe f : {Farbe::Rot, Farbe::Gruen, Farbe::Blau}) {
        EXPECT_EQ(name_von(VERTAUSCHT, f), name_von(GEORDNET, f));
        EXPECT_EQ(aus_name(VERTAUSCHT, name_von(GEORDNET, f)), f);
        EXPECT_EQ(aus_name(GEORDNET, name_von(GEORDNET, f)), f);
    }
    EXPECT_EQ(name_von(GEORDNET, Farbe::Gruen), "gruen");
    // In the table with a gap, Blau stands where Gruen's index points: both are searched for,
    // Gruen in vain.
    EXPECT_EQ(name_von(LUECKE, Farbe::Blau), "blau");
    EXPECT_EQ(name_von(LUECKE, Farbe::Gruen), "");
    EXPECT_EQ(name_von(GEORDNET, Farbe::Anzahl), "");
    EXPECT_FALSE(aus_name(LUECKE, "gruen"));
    EXPECT_FALSE(aus_name(GEORDNET, "Rot"));
    EXPECT_FALSE(aus_name(GEORDNET, "ro"));
    EXPECT_FALSE(aus_name(GEORDNET, ""));
}

} // namespace
} // namespace zb
