// SPDX-License-Identifier: MIT
// What a player's name and a chat line may hold, wherever they come from: a request, or a state
// file read back. Pure text rules, no I/O.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zb::server {

inline constexpr std::size_t MAX_NAME = 30;  // code points of a player name
inline constexpr std::size_t MAX_CHAT = 200; // code points of a chat text

// Removes control characters (U+0000-001F, U+007F-009F) and keeps at most `max` code points.
// The input must be valid UTF-8; the result is.
std::string saeubere(std::string_view s, std::size_t max);

// A player name: cleaned as above, spaces at both ends dropped, at most MAX_NAME code points.
// May come out empty; the seat then supplies a default name.
std::string saeubere_name(std::string_view s);

// Whether a cleaned name is one of those kept for the bots: the seats they hold are "Bot Anna"
// to "Bot Dora", and each bot level is rated as "Bot (leicht)", "Bot (normal)" or "Bot (stark)".
// A human under such a name would pass for a bot on every board and merge into that level's
// rating, so a join with one is refused.
bool ist_bot_name(std::string_view name);

// A text as the log quotes it: in double quotes, with each " and \ inside behind a backslash.
// A name may hold quotes, and whoever reads the log (the launcher lists the names a restored
// game waits for) must find where it ends.
std::string zitiert(std::string_view text);

} // namespace zb::server
