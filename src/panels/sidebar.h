// SPDX-License-Identifier: MIT
// The game screen's sidebar: status lines, die, chat.
#pragma once

#include <SDL.h>

#include <optional>
#include <string>
#include <vector>

#include "common/fonts.h"
#include "die/wuerfel.h"
#include "net/network_client.h"
#include "panels/text_zeile.h"
#include "shell/widgets/event.h"
#include "shell/widgets/input_box.h"

namespace zb {

inline constexpr std::size_t CHAT_ZEILEN = 8;
inline constexpr std::size_t CHAT_ZEICHEN = 32;

// The chat input's share of a game-screen event: a non-empty line typed with Return is sent,
// its reply (when there is one) replaces game_state, and the input is emptied.
void behandle_chat_eingabe(InputBox& chat_box, NetworkClient& net, Json& game_state,
                           const Event& e);

// Background, separator, status lines, die (value fed from the record), chat label, panel,
// last lines and the chat input.
void zeichne_sidebar(SDL_Surface* surface, const Json& spielstand,
                     const std::optional<std::string>& meine_farbe, int am_zug,
                     AnimierterWuerfel& wuerfel, InputBox& chat_box, Font& font_status,
                     Font& font_sub);

// The chat lines to show: the last eight entries of "chat_nachrichten", each cut to 32 code
// points; an entry that is not a text gives an empty line. No list, no lines.
std::vector<std::string> chat_zeilen(const Json& spielstand);

// "Du bist: <colour>" in that colour, or nothing when meine_farbe is unset or empty.
std::optional<TextZeile> eigene_farbe_zeile(const std::optional<std::string>& meine_farbe);

// "Am Zug: <colour>" in that colour, or "SPIEL BEENDET" once the game is over.
TextZeile zug_zeile(const Json& spielstand, int am_zug);

} // namespace zb
