// SPDX-License-Identifier: MIT
// The web side's lines in the server's event log.
#pragma once

#include <string>

#include "server/dienst/server.h"

namespace zb::web {

// One line of the event log, of no game: to the operator's log function when there is one,
// else to standard error.
void melde(const server::Server& server, const std::string& text);

} // namespace zb::web
