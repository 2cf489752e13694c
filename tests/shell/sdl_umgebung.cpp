// SPDX-License-Identifier: MIT
// SDL video (offscreen under ctest) and SDL_ttf for every test of this program.
#include <SDL.h>
#include <SDL_ttf.h>
#include <gtest/gtest.h>

namespace {

struct SdlUmgebung : ::testing::Environment {
    void SetUp() override {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS), 0) << SDL_GetError();
        ASSERT_EQ(TTF_Init(), 0) << TTF_GetError();
    }
    void TearDown() override {
        TTF_Quit();
        SDL_Quit();
    }
};

const auto* const umgebung = ::testing::AddGlobalTestEnvironment(new SdlUmgebung);

} // namespace
