// SPDX-License-Identifier: MIT
// Palette and player colours, for the client's drawing and the web side's board alike.
#pragma once

#include <array>
#include <cstdint>

#include "shared/brett.h"

namespace zb {

struct RGB {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    friend bool operator==(const RGB&, const RGB&) = default;
};

struct RGBA {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 255;
};

inline constexpr RGB WEISS = {255, 255, 255};
inline constexpr RGB SCHWARZ = {20, 20, 20};
inline constexpr RGB HINTERGRUND = {240, 244, 248};
inline constexpr RGB SIDEBAR_BG = {225, 232, 240};
inline constexpr RGB CARD_BG = {255, 255, 255};
inline constexpr RGB TEXT_DARK = {40, 40, 50};
inline constexpr RGB ACCENT_BLUE = {52, 152, 219};
// The outline ring of every board field, and the ring of the pieces whose colour is on turn.
inline constexpr RGB FELD_RAND_FARBE = {180, 190, 200};
inline constexpr RGB AM_ZUG_FARBE = {241, 196, 15};

// Player colours by position in the turn order: GELB, GRUEN, ROT, BLAU.
inline constexpr std::array<RGB, ANZAHL_FARBEN> SPIELER_FARBEN = {{
    {241, 196, 15},
    {46, 204, 113},
    {230, 60, 60},
    {52, 152, 219},
}};

} // namespace zb
