// SPDX-License-Identifier: MIT
// The client: start-up, the frame loop until the window is closed, exit status 0.
#include <cstdlib>

#include "shell/startup.h"

int main() {
    zb::Anzeige anzeige = zb::starte_client();
    if (anzeige.fenster == nullptr) {
        return EXIT_FAILURE;
    }
    {
        zb::App app;
        zb::frame_schleife(app, anzeige);
        zb::schliesse_fonts(app);
    }
    zb::beende_client(anzeige);
    return EXIT_SUCCESS;
}
