// SPDX-License-Identifier: MIT
// The one-line text field.
#include "shell/widgets/input_box.h"

#include "common/text.h"

namespace zb {

namespace {

// A byte that continues a UTF-8 sequence (10xxxxxx).
bool is_continuation_byte(unsigned char c) {
    // The mask keeps the top two bits: of the two bytes of "ä" (C3 A4) the first gives C0 and the
    // second 80, so just the second one matches.
    return (c & 0xC0) == 0x80;
}

} // namespace

// Counts the bytes that start a code point, so the four bytes of "Bär" give 3.
std::size_t utf8_length(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s) {
        if (!is_continuation_byte(c)) {
            ++n;
        }
    }
    return n;
}

void utf8_pop_back(std::string& s) {
    // Bytes come off the end until one that starts a code point has gone; an empty text stays
    // empty.
    while (!s.empty()) {
        const unsigned char c = static_cast<unsigned char>(s.back());
        s.pop_back();
        if (!is_continuation_byte(c)) {
            return;
        }
    }
}

std::string utf8_prefix(const std::string& s, std::size_t n) {
    std::size_t counted = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (!is_continuation_byte(static_cast<unsigned char>(s[i]))) {
            // Tested before counting, so the cut falls in front of the next code point: "Bär" with
            // n = 2 stops at byte 3 and gives "Bä".
            if (counted == n) {
                return s.substr(0, i);
            }
            ++counted;
        }
    }
    return s;
}

InputBox::InputBox(int x, int y, int w, int h, std::string text)
    : rect{x, y, w, h}, text(std::move(text)), font(open_font(18, false)) {}

std::optional<std::string> InputBox::handle_event(const Event& e) {
    if (e.kind == EventKind::MouseDown) {
        active = inside(rect, e.x, e.y);
        color = active ? color_active : color_inactive;
        return std::nullopt;
    }
    if (e.kind != EventKind::KeyDown || !active) {
        return std::nullopt;
    }
    // Return hands out a copy; the text stays in the box and the box stays active.
    if (e.key == SDLK_RETURN) {
        return text;
    }
    if (e.key == SDLK_BACKSPACE) {
        utf8_pop_back(text);
        return std::nullopt;
    }
    // The limit counts code points, so 30 umlauts fit although they take 60 bytes.
    if (utf8_length(text) < INPUT_MAX_CHARS) {
        text += e.text;
    }
    return std::nullopt;
}

void InputBox::zeichne(SDL_Surface* surface) {
    fill_rounded_rect(surface, rect, 6, WEISS);
    outline_rounded_rect(surface, rect, 2, 6, color);
    draw_text(surface, font, text, TEXT_DARK, rect.x + 8, rect.y + 6);
}

} // namespace zb
