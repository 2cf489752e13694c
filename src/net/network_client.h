// SPDX-License-Identifier: MIT
// The one TCP connection to the game server. Every call blocks until it is done.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "net/record.h"
#include "net/wire.h"

namespace zb {

// Seconds after which a connect, or a reply that has not fully arrived, counts as failed.
inline constexpr int ZEITLIMIT_S = 5;
// Largest payload the client accepts; a longer announced frame is refused unread.
inline constexpr std::uint32_t MAX_NUTZLAST = 16u * 1024u * 1024u;

// What a poll did to the held record.
enum class Poll { KEINE_ANTWORT, UNVERAENDERT, NEU };

struct NetworkClient {
    int client = -1; // socket, or -1
    std::optional<std::string> meine_farbe;
    std::optional<std::int64_t> mein_idx;
    // Time-out of a connect, of a send and of a reply, counted from the request (tests shorten it).
    int zeitlimit_ms = ZEITLIMIT_S * 1000;
    // The payload of the last poll that aktualisiere_zustand took into a record, as long as no
    // other reply has been read since; empty otherwise. A poll whose payload is byte for byte
    // this one needs no parsing: the caller's record already is its result.
    std::string letzte_zustand_nutzlast;
    // The payload of the reply being read; kept between replies so reading does not allocate.
    std::string empfangs_puffer;

    NetworkClient() = default;
    NetworkClient(const NetworkClient&) = delete;
    NetworkClient& operator=(const NetworkClient&) = delete;
    ~NetworkClient();

    // Joins the server; gives the join reply's "state", or nothing.
    std::optional<Json> verbinden(const std::string& server_ip, int port,
                                  const std::string& spieler_name);
    void sende_nachricht(const Nachricht& daten);
    std::optional<Json> empfange_nachricht();
    // Requests with a reply: nothing when no reply came or the reply is empty.
    std::optional<Json> hole_zustand();
    // Polls into the record the caller holds (the same game_state on every call): replaced by
    // a changed reply (NEU), left as it is when the reply repeats the last one taken byte for
    // byte (UNVERAENDERT); untouched when no reply came or the reply is empty or no object
    // (KEINE_ANTWORT).
    Poll aktualisiere_zustand(Json& game_state);
    std::optional<Json> sende_chat(const std::string& text);
    std::optional<Json> starte_spiel();
};

} // namespace zb
