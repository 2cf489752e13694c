// SPDX-License-Identifier: MIT
// The names an enum's values go by outside the program (a word on the command line or in the
// state file, a label of the metrics): one table of pairs, read both ways, so that each name is
// written once, beside its value.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

namespace zb {

template <typename E> struct Benannt {
    E wert;
    std::string_view name;
};

// Whether the table lists every value of its enum in order, from the first (whose number is 0):
// then entry k is value k, and a table of as many entries as the enum has values misses none.
template <typename E, std::size_t N>
constexpr bool in_folge(const std::array<Benannt<E>, N>& tafel) {
    for (std::size_t i = 0; i < N; ++i) {
        if (static_cast<std::size_t>(tafel[i].wert) != i) {
            return false;
        }
    }
    return true;
}

// The value's name; empty for a value the table does not list.
template <typename E, std::size_t N>
constexpr std::string_view name_von(const std::array<Benannt<E>, N>& tafel, E wert) {
    // Tables in their enum's order are looked up by index, the others searched.
    const auto i = static_cast<std::size_t>(wert);
    if (i < N && tafel[i].wert == wert) {
        return tafel[i].name;
    }
    for (const Benannt<E>& b : tafel) {
        if (b.wert == wert) {
            return b.name;
        }
    }
    return {};
}

// The value of that name; nothing for a name the table does not hold.
template <typename E, std::size_t N>
constexpr std::optional<E> aus_name(const std::array<Benannt<E>, N>& tafel, std::string_view name) {
    for (const Benannt<E>& b : tafel) {
        if (b.name == name) {
            return b.wert;
        }
    }
    return std::nullopt;
}

} // namespace zb
