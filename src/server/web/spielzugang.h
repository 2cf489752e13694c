// SPDX-License-Identifier: MIT
// A player's way in from the web side: the play page's WebSocket. A valid upgrade asked for by
// a page of this site is handed over to the game server (Server::nimm_websocket), where it is a
// game connection like any other, and the HTTP connection that carried it ends without a word.
// Kept apart from that connection (sitzung.h), which only lends its socket: what is checked
// here, the upgrade and the page's origin, concerns no other route.
#pragma once

#include "server/web/sitzung.h"
#include "server/web/web.h"

namespace zb::web {

void werde_spieler(Web::Impl& web, Sitzung& sitzung, const Sitzung::Anfrage& anfrage);

} // namespace zb::web
