// SPDX-License-Identifier: MIT
// The client: start-up, the frame loop until the window is closed, exit status 0.
#include <cstdlib>

#include "shell/startup.h"

int main() {
    zb::Anzeige anzeige = zb::start_up();
    if (anzeige.window == nullptr) {
        return EXIT_FAILURE;
    }
    {
        zb::App app;
        zb::frame_loop(app, anzeige);
        zb::schliesse_fonts(app);
    }
    zb::shut_down(anzeige);
    return EXIT_SUCCESS;
}
