// SPDX-License-Identifier: MIT
#include "server/web/vorrat.h"

namespace zb::web {

// Answers sit in a list ordered by last use, found through a map of iterators into it; entries
// join and leave both together, and bytes_ stays the sum of their sizes.
Text Vorrat::finde(const std::string& schluessel, const std::string& version) {
    auto it = index_.find(schluessel);
    if (it == index_.end() || it->second->version != version) {
        return nullptr;
    }
    // Splicing relinks the node, so the iterator in index_ stays valid.
    reihe_.splice(reihe_.begin(), reihe_, it->second);
    return it->second->text;
}

void Vorrat::lege_ab(const std::string& schluessel, const std::string& version, Text text) {
    // The old entry goes even if the new one proves too large.
    if (auto alt = index_.find(schluessel); alt != index_.end()) {
        entferne(alt->second);
    }
    Eintrag neu{schluessel, version, std::move(text)};
    const std::size_t groesse = neu.bytes();
    if (groesse > max_bytes_) {
        return; // it would push out everything else and still not fit
    }
    // Stops before the list runs empty: at bytes_ 0, groesse alone fits.
    while (bytes_ + groesse > max_bytes_) {
        entferne(std::prev(reihe_.end()));
    }
    reihe_.push_front(std::move(neu));
    index_.emplace(schluessel, reihe_.begin());
    bytes_ += groesse;
}

void Vorrat::entferne(Reihe::iterator it) {
    // Size and key are read from the node, so it is erased last.
    bytes_ -= it->bytes();
    index_.erase(it->schluessel);
    reihe_.erase(it);
}

} // namespace zb::web
