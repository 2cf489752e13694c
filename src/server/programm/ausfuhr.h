// SPDX-License-Identifier: MIT
// One finished game of a state file as JSON, for a bug report or an archive.
#pragma once

#include <optional>
#include <string>

#include "server/speicher/speicher.h"

namespace zb::server {

// The game `nummer` with its seats, placings and every action, and the count of the chat lines
// its log left out, as one JSON object. Nothing when the file has no such finished game or
// cannot be read; `fehler` then says which.
std::optional<std::string> exportiere(Speicher& speicher, PartieNr nummer, std::string& fehler);

} // namespace zb::server
