// SPDX-License-Identifier: MIT
// The chat of the games as the lobby and game manager keeps it: how fast a seat and a network
// may add lines, and the lines the server itself says about the players.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "server/spiel/partie.h"

namespace zb::server {

// One seat adds at most this many chat lines within any CHAT_FENSTER_MS, and one network at most
// CHAT_ZEILEN_PRO_NETZ (room for a household of players behind one address); every poll of a
// game carries its whole chat, so a flood would cost every player of it. Both are kept apart
// from connections, so that reconnecting does not start a new window.
inline constexpr std::size_t CHAT_ZEILEN_PRO_FENSTER = 5;
inline constexpr std::size_t CHAT_ZEILEN_PRO_NETZ = 20;
inline constexpr std::int64_t CHAT_FENSTER_MS = 10000;

// A game's log keeps the first PROTOKOLL_CHAT_ZEILEN lines of its players' chat, and of their
// text no more than PROTOKOLL_CHAT_BYTES: from the first line past either on, the players still
// see every line, but the log leaves it out and only counts it (Partie::chat_ausgelassen). A
// seat may chat for as long as it stays, at the rate above, and every network is another
// sender; with the cap a game's log, and with it the state file, its replay and its export,
// grows with its moves, not with its chat. It keeps the first lines rather than the latest
// because the file appends a running game's log and never rewrites it for a line.
//
// The cap is the manager's, like the chat rate and the collapse of a seat's comings and goings
// (plaetze.h): it bounds what peers can make the server keep, which the game layer, where the
// log is only read, knows nothing of. Only the players' lines count: the server's own (captures,
// comings and goings) are in the chat only, never in the log, where what they tell has entries
// of its own.
inline constexpr std::size_t PROTOKOLL_CHAT_ZEILEN = 500;
inline constexpr std::size_t PROTOKOLL_CHAT_BYTES = 64 * 1024;

// The client shows the first 32 code points of a chat line: the server's own lines fit in that,
// cutting a long name to make them.
inline constexpr std::size_t CHAT_ZEILE_SICHTBAR = 32;
// The chat tells a seat's leaving at most once in this time, and a waiting game's going on at
// most once; in between it stays silent, so that a peer leaving and rejoining in a loop cannot
// fill the game's chat, of which every player sees only the last few lines.
inline constexpr std::int64_t KOMMEN_GEHEN_ABSTAND_MS = 60000;

// The chat rate of every seat and network.
class Chatgrenze {
  public:
    // Whether the seat and the network may add one more chat line now; if so, the line is
    // counted.
    bool erlaubt(Partie& p, int platz, const std::string& netz, std::int64_t jetzt);

  private:
    // Chat lines of the last CHAT_FENSTER_MS, oldest first, with the network that sent them,
    // and their count per network.
    std::deque<std::pair<std::int64_t, std::string>> zeilen_;
    std::unordered_map<std::string, std::size_t> pro_netz_;
};

// Adds a player's chat line to the game's log, or counts it as left out when the log holds all
// the chat it may (see PROTOKOLL_CHAT_ZEILEN). A finished game's log takes no more chat and
// counts none: what is said after the end is no part of the game, and the file never writes a
// finished game's packed log again for a line.
void protokolliere_chat(Partie& p, Aktion zeile);

// The server's own lines, each to be added to the game's chat in this order. Those that tell
// of a seat's human name them as "Anna (GRUEN)", within what the client shows.

// The seat's human has left; none while the leaving is owed rather than told, within
// KOMMEN_GEHEN_ABSTAND_MS of the last told.
std::vector<std::string> gegangen_zeilen(Partie& p, int platz, std::int64_t jetzt);
// The seat's human is back.
std::string zurueck_zeile(const Partie& p, int platz);
// A waiting game goes on; none when it was said a moment ago.
std::vector<std::string> weiter_zeilen(Partie& p, std::int64_t jetzt);
// The captures and finishes of one step of the game.
std::vector<std::string> ereignis_zeilen(const std::vector<Ereignis>& ereignisse);

} // namespace zb::server
