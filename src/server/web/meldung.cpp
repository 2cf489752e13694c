// SPDX-License-Identifier: MIT
#include "server/web/meldung.h"

#include <iostream>

namespace zb::web {

void melde(const server::Server& server, const std::string& text) {
    const std::string zeile = server::log_zeile(0, text);
    if (server.einstellungen().log_ausgabe) {
        server.einstellungen().log_ausgabe(zeile);
    } else {
        // Only this branch adds a line end; the operator's function gets the line just as
        // log_zeile built it.
        std::cerr << zeile << '\n' << std::flush;
    }
}

} // namespace zb::web
