// SPDX-License-Identifier: MIT
// Fonts and a window-sized canvas for drawing the panels off screen.
#pragma once

#include <SDL_ttf.h>
#include <gtest/gtest.h>

#include "common/draw.h"
#include "common/fonts.h"

namespace zb {

class PanelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(TTF_Init(), 0) << TTF_GetError();
        font_status = open_font(16, true);
        font_sub = open_font(15, false);
        ASSERT_NE(font_status.ttf, nullptr);
        ASSERT_NE(font_sub.ttf, nullptr);
        canvas = make_canvas(1100, 800);
        fill_rect(canvas, {0, 0, 1100, 800}, HINTERGRUND);
    }
    void TearDown() override {
        SDL_FreeSurface(canvas);
        close_font(font_status);
        close_font(font_sub);
        TTF_Quit();
    }

    // Whether any pixel of the box differs from the colour c (ink of a text, for instance).
    bool hat_tinte(Rect r, RGB c) const {
        for (int y = r.y; y < r.y + r.h; ++y) {
            for (int x = r.x; x < r.x + r.w; ++x) {
                if (!(read_pixel(canvas, x, y) == c)) {
                    return true;
                }
            }
        }
        return false;
    }

    Font font_status;
    Font font_sub;
    SDL_Surface* canvas = nullptr;
};

} // namespace zb
