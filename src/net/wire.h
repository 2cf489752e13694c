// SPDX-License-Identifier: MIT
// The client's messages as bytes: its own JSON form and the length-prefixed frame.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace zb {

// One member of a message: a key and a text or an integer. Members keep their order.
struct Feld {
    std::string schluessel;
    std::variant<std::string, std::int64_t> wert;
};
using Nachricht = std::vector<Feld>;

// One line, ", " between members, ": " after keys, ASCII only (see the escape rules in wire.cpp).
std::string schreibe_json(const Nachricht& n);

// The 4-byte big-endian length header followed by the payload, in one buffer.
std::string rahmen(std::string_view nutzlast);

// The messages of the catalogue.
Nachricht beitritts_nachricht(const std::string& name);
Nachricht zustands_nachricht();
Nachricht chat_nachricht(const std::string& text);
Nachricht start_nachricht();
Nachricht wuerfel_nachricht();
Nachricht zug_nachricht(std::int64_t figur_idx);

} // namespace zb
