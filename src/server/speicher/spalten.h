// SPDX-License-Identifier: MIT
// The fields of a game as the file holds them, read back with every check: a value of the wrong
// type or out of range is refused, never taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/speicher/speicher.h"

struct sqlite3;
struct sqlite3_stmt;

namespace zb::server {

constexpr std::size_t MAX_ADRESSE = 64; // longer than any IPv6 address in text

// A game's log, oldest first, from a statement bound to the game's number.
constexpr const char* PROTOKOLL_SQL =
    "SELECT nr, zeit, art, farbe, a, b, c, text FROM aktion WHERE partie = ?1 ORDER BY nr";

bool ist_zahl(sqlite3_stmt* s, int spalte);
bool ist_text(sqlite3_stmt* s, int spalte);
std::string_view text_von(sqlite3_stmt* s, int spalte);
// An integer column within [min, max], or nothing.
std::optional<std::int64_t> zahl_von(sqlite3_stmt* s, int spalte, std::int64_t min,
                                     std::int64_t max);

// Whole numbers separated by single spaces, the form pieces and placings are kept in; nothing
// for anything else.
std::optional<std::vector<int>> zahlen_von(std::string_view text);
std::string zahlen_text(const std::vector<int>& zahlen);

// A name or chat line as this server writes them: valid UTF-8 without control characters.
bool ist_sauber(std::string_view text);

// Reads the rules state from the current row of a game query, whose columns 1 to 7 are figuren,
// am_zug, wurf, zug_offen, wuerfe, platzierung, verlassen_von; the reason when it is bad.
std::optional<std::string> lies_spiel(sqlite3_stmt* q, Spiel& s, bool beendet = false);

// Binds game p to a statement whose parameters 1 to 12 are the game table's columns nummer,
// figuren, am_zug, wurf, zug_offen, wuerfe, platzierung, verlassen_von, bot_stufe, begonnen,
// beendet and chat_ausgelassen.
void binde_partie(sqlite3_stmt* q, const Partie& p);

// Binds log entry `nr` (1 for the first) of game `partie` to a statement whose parameters 1 to 9
// are the log table's columns in order: partie, nr, zeit, art, farbe, a, b, c, text.
void binde_aktion(sqlite3_stmt* q, PartieNr partie, std::size_t nr, const Aktion& a);

// Reads a game's log in order from a PROTOKOLL_SQL statement bound to its number (or from one
// that starts after its first `davor` entries); the reason when it is bad.
std::optional<std::string> lies_protokoll(sqlite3_stmt* q, std::vector<Aktion>& protokoll,
                                          std::size_t davor = 0);

} // namespace zb::server
