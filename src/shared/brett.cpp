// SPDX-License-Identifier: MIT
#include "shared/brett.h"

namespace zb {

// Looks a colour name up by exact match: "ROT" gives 2, "rot" nothing.
std::optional<int> farb_index(std::string_view name) {
    for (int i = 0; i < ANZAHL_FARBEN; ++i) {
        if (REIHENFOLGE[i] == name) {
            return i;
        }
    }
    return std::nullopt;
}

} // namespace zb
