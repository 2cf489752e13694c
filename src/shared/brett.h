// SPDX-License-Identifier: MIT
// The board: colour names, turn order, grid constants and the four cell tables.
// Client (drawing) and server (rules) both read these; nothing here changes after start-up.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace zb {

// A cell of the 11 x 11 grid, column first.
struct Zelle {
    int spalte = 0;
    int zeile = 0;
    friend bool operator==(const Zelle&, const Zelle&) = default;
};

inline constexpr int ANZAHL_FARBEN = 4;
inline constexpr int FIGUREN_PRO_FARBE = 4;
inline constexpr int SPUR_LAENGE = 40;

// Turn order; a colour is identified by its position in this list everywhere.
inline constexpr std::array<std::string_view, ANZAHL_FARBEN> REIHENFOLGE = {"GELB", "GRUEN", "ROT",
                                                                            "BLAU"};

// Position of a colour name in the turn order, or nothing for any other text.
std::optional<int> farb_index(std::string_view name);

// Grid constants. The board is a square as high as the window; every division rounds down.
inline constexpr int BRETT_SEITE = 800;
inline constexpr int RASTER_ZEILEN = 11;
inline constexpr int FELD_GROESSE = BRETT_SEITE / RASTER_ZEILEN; // 72
inline constexpr int RADIUS_FELD = FELD_GROESSE / 2 - 6;         // 30
inline constexpr int RADIUS_FIGUR = FELD_GROESSE / 2 - 12;       // 24

struct Pixel {
    int x = 0;
    int y = 0;
    friend bool operator==(const Pixel&, const Pixel&) = default;
};

// Pixel centre of a grid cell. No range check: every pair maps by the same rule.
constexpr Pixel grid_zu_pixel(int spalte, int zeile) {
    return {spalte * FELD_GROESSE + FELD_GROESSE / 2, zeile * FELD_GROESSE + FELD_GROESSE / 2};
}

// The track: 40 cells, a closed loop running clockwise by rising index.
inline constexpr std::array<Zelle, SPUR_LAENGE> LAUFWECKS_RASTER = {{
    {0, 4},  {1, 4}, {2, 4}, {3, 4}, {4, 4}, {4, 3}, {4, 2}, {4, 1}, {4, 0},  {5, 0},
    {6, 0},  {6, 1}, {6, 2}, {6, 3}, {6, 4}, {7, 4}, {8, 4}, {9, 4}, {10, 4}, {10, 5},
    {10, 6}, {9, 6}, {8, 6}, {7, 6}, {6, 6}, {6, 7}, {6, 8}, {6, 9}, {6, 10}, {5, 10},
    {4, 10}, {4, 9}, {4, 8}, {4, 7}, {4, 6}, {3, 6}, {2, 6}, {1, 6}, {0, 6},  {0, 5},
}};

using VierZellen = std::array<Zelle, FIGUREN_PRO_FARBE>;

// Home yards, by colour in turn order, each in reading order.
inline constexpr std::array<VierZellen, ANZAHL_FARBEN> START_HAAEUSER = {{
    {{{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
    {{{9, 0}, {10, 0}, {9, 1}, {10, 1}}},
    {{{9, 9}, {10, 9}, {9, 10}, {10, 10}}},
    {{{0, 9}, {1, 9}, {0, 10}, {1, 10}}},
}};

// Goal lanes, by colour in turn order, each from the outer end inward.
inline constexpr std::array<VierZellen, ANZAHL_FARBEN> ZIEL_HAAEUSER = {{
    {{{1, 5}, {2, 5}, {3, 5}, {4, 5}}},
    {{{5, 1}, {5, 2}, {5, 3}, {5, 4}}},
    {{{9, 5}, {8, 5}, {7, 5}, {6, 5}}},
    {{{5, 9}, {5, 8}, {5, 7}, {5, 6}}},
}};

// Track index of each colour's start field, by colour in turn order.
inline constexpr std::array<int, ANZAHL_FARBEN> START_FELDER_INDEX = {0, 10, 20, 30};

} // namespace zb
