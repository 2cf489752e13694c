// The tests' main: runs every test headless (no display, no sound card) and tells the tests
// where the built programs are, unless the caller's environment already says otherwise.
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("ZB_SERVER_BIN", ZB_BIN_DIR "/zwirbelbahn-server", 0);
    setenv("ZB_CLIENT_BIN", ZB_BIN_DIR "/zwirbelbahn", 0);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
