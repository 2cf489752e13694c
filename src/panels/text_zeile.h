// SPDX-License-Identifier: MIT
// A line of text with its colour, as the panels decide it before drawing.
#pragma once

#include <string>

#include "shared/farben.h"

namespace zb {

struct TextZeile {
    std::string text;
    RGB farbe;
    friend bool operator==(const TextZeile&, const TextZeile&) = default;
};

} // namespace zb
