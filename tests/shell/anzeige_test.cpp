// SPDX-License-Identifier: MIT
// The two ways a frame reaches the window, on SDL's offscreen driver: the window's own surface
// (which that driver has), and the texture path taken where a driver has none, opened directly
// here since no driver on a headless machine lacks a window surface. And a present that fails.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <cstring>
#include <vector>

#include "shell/anzeige.h"
#include "shell/startup.h"
#include "test_app.h"

namespace zb {
namespace {

// A pixel of the menu's "Verbinden" button left of its label, and its colour.
constexpr int KNOPF_X = 450;
constexpr int KNOPF_Y = 442;
constexpr RGB KNOPF_FARBE = {46, 204, 113};

// The texture path's renderer loads the EGL library and through it the GL driver, and SDL
// unloads them again with the window. Memory the driver allocated is then held only by data of
// unloaded libraries, which LeakSanitizer reports at exit as lost, from an unknown module.
// Every library loaded at this moment stays loaded until exit instead (RTLD_NOLOAD loads
// nothing new), so that memory stays reachable.
void halte_geladene_bibliotheken() {
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void*) {
            if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') {
                ::dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            }
            return 0;
        },
        nullptr);
}

struct AnzeigeTest : ::testing::Test {
    SDL_Window* window = SDL_CreateWindow("test", 0, 0, FENSTER_BREITE, FENSTER_HOEHE, 0);
    Anzeige anzeige;
    test::TestApp app = test::neue_app();

    ~AnzeigeTest() override {
        halte_geladene_bibliotheken();
        schliesse_anzeige(anzeige);
        SDL_DestroyWindow(window);
    }
};

TEST_F(AnzeigeTest, WindowSurfacePathDrawsOnTheWindowsOwnSurface) {
    ASSERT_NE(window, nullptr) << SDL_GetError();
    ASSERT_TRUE(oeffne_anzeige(anzeige, window)) << SDL_GetError();
    EXPECT_EQ(anzeige.renderer, nullptr);
    SDL_Surface* flaeche = SDL_GetWindowSurface(window);
    ASSERT_EQ(zeichenflaeche(anzeige), flaeche);
    ASSERT_TRUE(frame_auf_anzeige(*app, anzeige, {}));
    EXPECT_EQ(read_pixel(flaeche, 5, 5), HINTERGRUND);
    EXPECT_EQ(read_pixel(flaeche, KNOPF_X, KNOPF_Y), KNOPF_FARBE);
    // A window resized after its surface was fetched cannot show that surface: the present
    // says so instead of leaving the window as it was.
    SDL_SetWindowSize(window, FENSTER_BREITE - 100, FENSTER_HOEHE - 100);
    EXPECT_FALSE(zeige(anzeige));
}

// What the texture holds after a present is exactly the drawn frame, pixel for pixel: the
// upload takes the surface's format and rows as they are.
TEST_F(AnzeigeTest, TexturePathShowsTheDrawnFrameThroughTheRenderer) {
    ASSERT_NE(window, nullptr) << SDL_GetError();
    ASSERT_TRUE(oeffne_textur_anzeige(anzeige, window)) << SDL_GetError();
    ASSERT_NE(anzeige.renderer, nullptr);
    SDL_Surface* flaeche = zeichenflaeche(anzeige);
    ASSERT_EQ(flaeche, anzeige.leinwand);
    ASSERT_EQ(flaeche->w, FENSTER_BREITE);
    ASSERT_EQ(flaeche->h, FENSTER_HOEHE);
    ASSERT_TRUE(frame_auf_anzeige(*app, anzeige, {}));
    EXPECT_EQ(read_pixel(flaeche, KNOPF_X, KNOPF_Y), KNOPF_FARBE);

    // The texture once more onto the renderer's target, read back in the surface's format.
    ASSERT_EQ(SDL_RenderCopy(anzeige.renderer, anzeige.textur, nullptr, nullptr), 0);
    std::vector<Uint32> gelesen(static_cast<std::size_t>(FENSTER_BREITE) * FENSTER_HOEHE);
    ASSERT_EQ(SDL_RenderReadPixels(anzeige.renderer, nullptr, flaeche->format->format,
                                   gelesen.data(), FENSTER_BREITE * 4),
              0)
        << SDL_GetError();
    int falsch = 0;
    for (int y = 0; y < FENSTER_HOEHE; ++y) {
        const auto* zeile = static_cast<const Uint8*>(flaeche->pixels) + y * flaeche->pitch;
        for (int x = 0; x < FENSTER_BREITE; ++x) {
            Uint32 soll = 0;
            std::memcpy(&soll, zeile + 4 * x, 4);
            // Only the colour channels: the unused byte of RGB888 may come back as anything.
            if ((gelesen[static_cast<std::size_t>(y) * FENSTER_BREITE + x] ^ soll) & 0xFFFFFFu) {
                ++falsch;
            }
        }
    }
    EXPECT_EQ(falsch, 0);
}

// The present of the next frame fails once; afterwards presents succeed.
int praesentationen = 0;
bool scheitert_einmal(Anzeige& anzeige) {
    if (++praesentationen == 1) {
        SDL_SetError("the window is gone for a moment");
        return false;
    }
    return zeige(anzeige);
}

// A frame whose present failed is not on the window: the next frame draws and presents again
// although nothing changed, and only then does the frame skip rest.
TEST_F(AnzeigeTest, FrameWhosePresentFailedIsDrawnAndPresentedAgain) {
    ASSERT_NE(window, nullptr) << SDL_GetError();
    ASSERT_TRUE(oeffne_anzeige(anzeige, window)) << SDL_GetError();
    SDL_Surface* flaeche = zeichenflaeche(anzeige);
    praesentationen = 0;
    EXPECT_FALSE(frame_auf_anzeige(*app, anzeige, {}, scheitert_einmal));
    EXPECT_EQ(praesentationen, 1);

    // Whatever the surface holds now, the next frame puts the menu back on it and presents it.
    SDL_FillRect(flaeche, nullptr, SDL_MapRGB(flaeche->format, 0, 0, 0));
    EXPECT_TRUE(frame_auf_anzeige(*app, anzeige, {}, scheitert_einmal));
    EXPECT_EQ(praesentationen, 2);
    EXPECT_EQ(read_pixel(flaeche, 5, 5), HINTERGRUND);
    EXPECT_EQ(read_pixel(flaeche, KNOPF_X, KNOPF_Y), KNOPF_FARBE);

    EXPECT_FALSE(frame_auf_anzeige(*app, anzeige, {}, scheitert_einmal));
    EXPECT_EQ(praesentationen, 2);
}

} // namespace
} // namespace zb
