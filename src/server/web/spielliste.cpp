// SPDX-License-Identifier: MIT
#include "server/web/spielliste.h"

#include <vector>

#include "server/web/sicht.h"

namespace zb::web {

namespace {

// A finished game stays on the list this long after the server let go of it, at most this many.
constexpr std::chrono::minutes BEENDET_SICHTBAR{10};
constexpr std::size_t MAX_BEENDETE = 20;
// Games the list shows at most, however many there are: enough for anyone to find a game to
// watch, few enough for a page to lay out at once.
constexpr std::size_t MAX_SPIELE = 300;

} // namespace

void Spielliste::behalte(server::PartieNr n, const server::Partie& p, std::string id,
                         std::int64_t jetzt) {
    beendet_stand_[n] =
        Stand{std::move(id), std::make_shared<const std::string>(spiel_json(p, jetzt)), true};
    beendete_.push_back(
        {n, {Uhr::now(), std::make_shared<const std::string>(eintrag_json(p, jetzt))}});
    while (beendete_.size() > MAX_BEENDETE) {
        vergiss_aeltestes();
    }
}

std::optional<Stand> Spielliste::beendet(server::PartieNr n) const {
    auto it = beendet_stand_.find(n);
    if (it != beendet_stand_.end()) {
        return it->second;
    }
    return std::nullopt;
}

Text Spielliste::text() {
    if (!geaendert_ && letzte_) {
        return letzte_;
    }
    const auto jetzt_uhr = Uhr::now();
    while (!beendete_.empty() && jetzt_uhr - beendete_.front().second.seit > BEENDET_SICHTBAR) {
        vergiss_aeltestes();
    }
    std::vector<std::string> weg;
    const auto& partien = server_.verwaltung().partien();
    for (auto it = beendete_.rbegin(); it != beendete_.rend(); ++it) {
        if (!partien.contains(it->first)) {
            weg.push_back(*it->second.eintrag);
        }
    }
    letzte_ = std::make_shared<const std::string>(
        spiele_json(partien, weg, server_.jetzt(), {MAX_SPIELE, max_bytes_}));
    geaendert_ = false;
    return letzte_;
}

void Spielliste::vergiss_aeltestes() {
    beendet_stand_.erase(beendete_.front().first);
    beendete_.pop_front();
}

} // namespace zb::web
