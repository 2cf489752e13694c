// SPDX-License-Identifier: MIT
#include "server/web/aufwand.h"

#include <algorithm>
#include <cmath>

namespace zb::web {

namespace {

// Beyond this many networks remembered, those whose bucket is full again are forgotten, at most
// once a second: a walk over all of them costs the loop a little, and between walks the map
// grows only by the networks that ask within that second.
constexpr std::size_t MAX_KONTEN = 4096;

} // namespace

double Aufwandsgrenze::guthaben(const Konto& k, Uhr::time_point jetzt) const {
    const double sekunden = std::chrono::duration<double>(jetzt - k.stand).count();
    return std::min(vorrat_, k.guthaben + std::max(0.0, sekunden) * je_sekunde_);
}

std::optional<std::chrono::seconds> Aufwandsgrenze::frist(const std::string& netz,
                                                          Uhr::time_point jetzt) {
    raeume_auf(jetzt);
    auto [it, neu] = konten_.try_emplace(netz, Konto{vorrat_, jetzt});
    Konto& k = it->second;
    k.guthaben = guthaben(k, jetzt);
    k.stand = jetzt;
    if (k.guthaben >= 1.0) {
        k.guthaben -= 1.0;
        return std::nullopt;
    }
    const double warten = je_sekunde_ > 0 ? (1.0 - k.guthaben) / je_sekunde_ : 3600.0;
    return std::chrono::seconds(std::max<long>(1, static_cast<long>(std::ceil(warten))));
}

void Aufwandsgrenze::raeume_auf(Uhr::time_point jetzt) {
    if (konten_.size() < MAX_KONTEN || jetzt < naechstes_aufraeumen_) {
        return;
    }
    naechstes_aufraeumen_ = jetzt + std::chrono::seconds(1);
    std::erase_if(konten_, [&](const auto& e) { return guthaben(e.second, jetzt) >= vorrat_; });
}

} // namespace zb::web
