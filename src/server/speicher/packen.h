// SPDX-License-Identifier: MIT
// A finished game's log in one packed value, some 1.5 KB where a row per entry took 36 KB.
//
// The value starts with a version byte and the count of chat lines the log left out, and ends
// with a checksum. Between them, the entries'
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

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/spiel/partie.h"

namespace zb::server {

// Values of version 1, which came before a log could leave chat lines out, are still read.
inline constexpr unsigned char PACKUNG_VERSION = 2;

// A finished game's log as its packed value holds it.
struct Ablauf {
    std::vector<Aktion> protokoll;
    // The chat lines the log left out (Partie::chat_ausgelassen); none in a value of version 1.
    std::uint64_t chat_ausgelassen = 0;
};

// The log packed; every value of the fields the rows hold (see AKTION_WERT_GRENZE) comes back.
std::string packe(std::span<const Aktion> protokoll, std::uint64_t chat_ausgelassen = 0);

// The log from a packed value; nothing when the value is spoilt, with the reason in `fehler`.
std::optional<Ablauf> entpacke(std::string_view daten, std::string& fehler);

// The least and greatest each of an entry's three fields may hold, in rows and packed alike.
inline constexpr int AKTION_WERT_GRENZE = 100;

// An entry's three fields as they are, whatever its kind: the rows (spalten.h) and the packed
// log store every value, meaningful for the kind or not, so that what was written comes back
// exactly. Only the codecs and their tests reach them; the rest of the server reads an entry
// through its kind's readers.
struct AktionsFelder {
    using Werte = std::array<int, 3>;

    static Werte von(const Aktion& x) { return {x.a_, x.b_, x.c_}; }
    static Aktion aus(std::int64_t zeit_ms, Aktion::Art art, int farbe, Werte w,
                      std::string text = {}) {
        return {zeit_ms, art, farbe, w[0], w[1], w[2], std::move(text)};
    }
};

} // namespace zb::server
