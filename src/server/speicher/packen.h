// SPDX-License-Identifier: MIT
// A finished game's log in one packed value, some 1.5 KB where a row per entry took 36 KB.
//
// The value starts with a version byte and ends with a checksum. Between them, the entries'
// kinds, colours, rolls, moves and time gaps go into a stream of bits, each coded by what the
// entry before it lets one expect: a move usually starts where the piece stood and goes as far
// as the roll said, a bot's action follows the one before after the same pause, a capture comes
// in the same millisecond as its move. Whatever breaks the pattern is written out in full, so
// that every log that the rows could hold packs and comes back exactly. The texts (names, chat
// lines) follow the bits, apart from them.
//
// Pure: no file, no clock. Reading never trusts the value: a value of another version, cut
// short, changed by a single bit or holding a field out of range comes back as a reason.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "server/spiel/partie.h"

namespace zb::server {

inline constexpr unsigned char PACKUNG_VERSION = 1;

// The log packed; every value of the fields the rows hold (see AKTION_WERT_GRENZE) comes back.
std::string packe(std::span<const Aktion> protokoll);

// The log from a packed value; nothing when the value is spoilt, with the reason in `fehler`.
std::optional<std::vector<Aktion>> entpacke(std::string_view daten, std::string& fehler);

// The least and greatest a, b and c an entry may hold, in rows and packed alike.
inline constexpr int AKTION_WERT_GRENZE = 100;

} // namespace zb::server
