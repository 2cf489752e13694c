// SPDX-License-Identifier: MIT
// The tables of the state file, how files of older versions are brought up to them, and the
// checks a file passes before it is trusted.
#pragma once

#include <optional>
#include <string>

#include "server/speicher/datei.h"

namespace zb::server {

// Checks a file just opened for writing and locked, and brings it to this version's schema,
// inside the opening's transaction. The reason when the file is refused.
std::optional<std::string> pruefe_und_hebe_an(Datei& datei);

// Checks a file opened for reading only: it must be ours and of this version's schema already,
// since it cannot be upgraded. The reason when it is refused.
std::optional<std::string> pruefe_lesend(const Datei& datei);

} // namespace zb::server
