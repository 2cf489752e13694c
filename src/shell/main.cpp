// SPDX-License-Identifier: MIT
// The client: start-up, the frame loop until the window is closed, exit status 0.
#include <cstdlib>

#include "shell/startup.h"

int main() {
    SDL_Window* window = zb::start_up();
    if (window == nullptr) {
        return EXIT_FAILURE;
    }
    {
        zb::App app;
        zb::frame_loop(app, window);
        zb::schliesse_fonts(app);
    }
    zb::shut_down(window);
    return EXIT_SUCCESS;
}
