// SPDX-License-Identifier: MIT
// One client message, from payload bytes to a checked request. Pure: no sockets, no state.
//
// Anything the client would never send (bad UTF-8, bad JSON, unknown "typ", a field of the
// wrong type) is a protocol error. The caller then closes the connection: after such a message
// the pairing of requests and replies can no longer be trusted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "server/spiel/texte.h"
#include "shared/utf8.h"

namespace zb::server {

// Payloads above this many bytes are refused before they are read.
inline constexpr std::size_t MAX_NUTZLAST = 64 * 1024;

enum class Typ { Beitritt, Zustand, Chat, Start, Wuerfeln, Zug };

struct Anfrage {
    Typ typ = Typ::Zustand;
    std::string text;  // Beitritt: the name as sent; Chat: the text as sent (valid UTF-8)
    int figur_idx = 0; // Zug: 0..15, a position in the record's "figuren"
    std::string marke; // Beitritt: the seat's token it shows ("token"), empty for none
};

// Either a request, or the reason it was refused (for the log line).
struct Gelesen {
    std::optional<Anfrage> anfrage;
    std::string grund;
};

// The first message of a connection must be the join message {"name": text}, which may
// show a seat's token too ({"name": text, "token": text}); every later one carries "typ".
Gelesen lese_anfrage(std::string_view payload, bool ist_erste);

// The payload length from a 4-byte big-endian header.
std::uint32_t lese_kopf(const unsigned char* kopf);
// The 4-byte big-endian header for a payload length.
void schreibe_kopf(std::uint32_t laenge, unsigned char* kopf);

} // namespace zb::server
