// SPDX-License-Identifier: MIT
// The chat: sending the typed line and picking the lines the panel shows.
#include "panels/sidebar.h"

namespace zb {

void behandle_chat_eingabe(InputBox& chat_box, NetworkClient& net, Json& game_state,
                           const Event& e) {
    const std::optional<std::string> zeile = chat_box.handle_event(e);
    if (!zeile || zeile->empty()) {
        return;
    }
    // The reply is the whole new record. Without a usable reply the held record stays, so the
    // rest of the frame still has a full game state to test and draw.
    std::optional<Json> antwort = net.sende_chat(*zeile);
    if (antwort && antwort->is_object() && !antwort->empty()) {
        game_state = std::move(*antwort);
    }
    // The line is gone either way; the box stays active for the next one.
    chat_box.text.clear();
}

std::vector<std::string> chat_zeilen(const Json& spielstand) {
    const Json* nachrichten = member(spielstand, "chat_nachrichten");
    if (nachrichten == nullptr || !nachrichten->is_array()) {
        return {};
    }
    const std::size_t n = nachrichten->size();
    const std::size_t erste = n > CHAT_ZEILEN ? n - CHAT_ZEILEN : 0;
    std::vector<std::string> zeilen;
    for (std::size_t k = erste; k < n; ++k) {
        const std::optional<std::string> text = as_text(element(*nachrichten, k));
        zeilen.push_back(text ? utf8_prefix(*text, CHAT_ZEICHEN) : std::string());
    }
    return zeilen;
}

} // namespace zb
