// SPDX-License-Identifier: MIT
// The files of src/server/web/assets, built into the binary: a C++ source generated from them at
// build time (einbetten.cmake), so an edited file rebuilds and nothing is read from disk at run
// time.
#pragma once

#include <span>
#include <string_view>

namespace zb::web {

struct Eingebettet {
    std::string_view name; // the file's name, without its folder
    std::string_view inhalt;
};

std::span<const Eingebettet> eingebettete_dateien();

} // namespace zb::web
