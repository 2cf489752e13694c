// SPDX-License-Identifier: MIT
// The push button.
#include "shell/widgets/button.h"

#include <algorithm>

#include "common/text.h"

namespace zb {

RGB hover_farbe(RGB farbe) {
    auto heller = [](std::uint8_t c) {
        return static_cast<std::uint8_t>(std::min(255, static_cast<int>(c) + 25));
    };
    return {heller(farbe.r), heller(farbe.g), heller(farbe.b)};
}

Button::Button(int x, int y, int w, int h, std::string text, RGB color)
    : rect{x, y, w, h}, text(std::move(text)), base_color(color), font(open_font(18, true)) {}

void Button::zeichne_bei(SDL_Surface* surface, int mx, int my) {
    const RGB fuellung = inside(rect, mx, my) ? hover_farbe(base_color) : base_color;
    fill_rounded_rect(surface, rect, 8, fuellung);
    if (text.empty()) {
        return;
    }
    // Centred with each half rounded down (the operands are never negative for a sane label,
    // and / would round a negative half towards zero, so floor them explicitly).
    const TextSize ts = text_size(font, text);
    const auto halb = [](int v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); };
    draw_text(surface, font, text, WEISS, rect.x + halb(rect.w) - halb(ts.w),
              rect.y + halb(rect.h) - halb(ts.h));
}

bool Button::wurde_geklickt(const Event& e) const {
    return e.kind == EventKind::MouseDown && inside(rect, e.x, e.y);
}

} // namespace zb
