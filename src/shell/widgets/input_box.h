// SPDX-License-Identifier: MIT
// A one-line text field.
#pragma once

#include <SDL.h>

#include <optional>
#include <string>

#include "common/draw.h"
#include "common/fonts.h"
#include "shell/widgets/event.h"

namespace zb {

inline constexpr std::size_t INPUT_MAX_CHARS = 30;

struct InputBox {
    Rect rect;
    RGB color_inactive = {180, 190, 200};
    RGB color_active = ACCENT_BLUE;
    RGB color = color_inactive;
    std::string text; // UTF-8
    Font font;        // "Segoe UI" 18, regular; opened by the constructor
    bool active = false;

    InputBox(int x, int y, int w, int h, std::string text = {});

    // The text when Return is pressed in the active box, otherwise nothing.
    std::optional<std::string> handle_event(const Event& e);
    void zeichne(SDL_Surface* surface);
};

// Number of code points of a UTF-8 text.
std::size_t utf8_length(const std::string& s);
// The text without its last code point.
void utf8_pop_back(std::string& s);
// The first n code points of a UTF-8 text.
std::string utf8_prefix(const std::string& s, std::size_t n);

} // namespace zb
