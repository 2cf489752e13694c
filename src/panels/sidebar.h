// The game screen's sidebar: status lines, die, chat.
#pragma once

#include <SDL.h>

#include <optional>
#include <string>

#include "common/fonts.h"
#include "die/wuerfel.h"
#include "net/network_client.h"
#include "shell/event.h"
#include "shell/input_box.h"

namespace zb {

inline constexpr std::size_t CHAT_ZEILEN = 8;
inline constexpr std::size_t CHAT_ZEICHEN = 32;

// The chat input's share of a game-screen event: a non-empty line typed with Return is sent,
// its reply (when there is one) replaces game_state, and the input is emptied.
void chat_handle_event(InputBox& chat_box, NetworkClient& net, Json& game_state,
                       const Event& e);

// Background, separator, status lines, die (value fed from the record), chat label, panel,
// last lines and the chat input.
void zeichne_sidebar(SDL_Surface* surface, const Json& record,
                     const std::optional<std::string>& meine_farbe, int am_zug,
                     AnimierterWuerfel& wuerfel, InputBox& chat_box, Font& font_status,
                     Font& font_sub);

} // namespace zb
