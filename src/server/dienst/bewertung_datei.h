// SPDX-License-Identifier: MIT
// The evaluation's weights file: where a server finds it and how it is read in. Without good
// weights there are no bots and no analysis worth the name, so a server does not start without
// them.
#pragma once

#include <memory>
#include <string>

namespace zb::server {

struct Netz; // the evaluation's network, see bewertungsnetz.h

// The weights beside the program: <dir of the binary>/../share/zwirbelbahn/bewertung.netz, which
// is /usr/share/zwirbelbahn/bewertung.netz for /usr/bin/zwirbelbahn-server and the build tree's
// copy for a binary run from there.
std::string standard_bewertung_datei();

// Reads and checks the file: the network it holds, for whoever evaluates to be handed. None,
// with a message that names the file and the fault, when it is missing, unreadable, not a
// regular file, larger than any weights file, spoilt, or its estimates are nonsense
// (netz_pruefen).
std::shared_ptr<const Netz> lade_bewertung(const std::string& datei, std::string& fehler);

} // namespace zb::server
