// SPDX-License-Identifier: MIT
// Answers made once and sent to many: what the costly routes built last, each under its key
// (the route and what it names) with the version it was built for. An answer asked for again at
// the same version comes from here; a new version replaces the old one under its key. Bounded in
// bytes: when a new answer does not fit, the ones asked for least recently go first, and an
// answer larger than the whole bound is not kept at all.
#pragma once

#include <cstddef>
#include <list>
#include <string>
#include <unordered_map>

#include "server/web/stand.h"

namespace zb::web {

class Vorrat {
  public:
    explicit Vorrat(std::size_t max_bytes) : max_bytes_(max_bytes) {}

    // The answer under `schluessel` if it was built for `version`, counted as used now; nothing
    // otherwise.
    Text finde(const std::string& schluessel, const std::string& version);
    // Keeps `text` under `schluessel` for `version`, in place of what was there.
    void lege_ab(const std::string& schluessel, const std::string& version, Text text);

    std::size_t bytes() const { return bytes_; }
    std::size_t anzahl() const { return index_.size(); }

  private:
    struct Eintrag {
        std::string schluessel;
        std::string version;
        Text text;
        std::size_t bytes() const { return schluessel.size() + version.size() + text->size(); }
    };
    using Reihe = std::list<Eintrag>;

    void entferne(Reihe::iterator it);

    std::size_t max_bytes_;
    std::size_t bytes_ = 0;
    Reihe reihe_; // most recently used first
    std::unordered_map<std::string, Reihe::iterator> index_;
};

} // namespace zb::web
