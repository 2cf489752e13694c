// SPDX-License-Identifier: MIT
// The operator's check of the ratings: the basis the pruned games left, then every game on file
// in the order it was counted in, counted again as a list in memory, and each name's standing
// set against the one on file. It reads the whole record in one read transaction and writes
// nothing, and the server never runs it, so it is kept apart from the counting as games finish
// (wertungen.h), which it checks.
#pragma once

#include <optional>
#include <string>

#include "server/speicher/datei.h"

namespace zb::server {

class Wertungsabfragen;

// See Speicher::pruefe_wertungen. The standings on file are read through `abfragen`.
std::optional<Wertungspruefung> zaehle_nach(Datei& datei, Wertungsabfragen& abfragen,
                                            std::string& fehler);

} // namespace zb::server
