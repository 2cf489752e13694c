// SPDX-License-Identifier: MIT
// The game server's start, before the loop serves anybody: the port to listen on, and the state
// file with the games it kept. Internal to the game server.
#pragma once

#include <string>

#include <boost/asio/ip/tcp.hpp>

#include "server/dienst/server.h"

namespace zb::server {

// Binds and listens; connections wait in the kernel's queue until they are accepted. On failure
// `fehler` says why and the acceptor is closed.
bool oeffne_port(boost::asio::ip::tcp::acceptor& acceptor, const Einstellungen& einstellungen,
                 std::string& fehler);

// Opens the state file and takes in its games.
bool lade(Server::Impl& kern, std::string& fehler);

} // namespace zb::server
