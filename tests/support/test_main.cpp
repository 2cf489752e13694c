// SPDX-License-Identifier: MIT
// The tests' main: runs every test headless (no display, no sound card) and tells the tests
// where the built programs are, unless the caller's environment already says otherwise.
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/fonts.h"

int main(int argc, char** argv) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("ZB_SERVER_BIN", ZB_BIN_DIR "/zwirbelbahn-server", 0);
    setenv("ZB_CLIENT_BIN", ZB_BIN_DIR "/zwirbelbahn", 0);
    testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    // What the client frees at its exit: the kept pictures and texts and fontconfig's data, so
    // that the leak check at exit finds only what was really lost.
    zb::fonts_quit();
    return status;
}
