// SPDX-License-Identifier: MIT
// How often one network may ask for the web side's costly answers (a game's replay, a player's
// history, the rating list, the finished games): a bucket per network that holds `vorrat`
// requests and refills at `je_sekunde`. A person clicking through pages never empties it; a
// script that asks a thousand times does, and is told when to come back (429, Retry-After).
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>

namespace zb::web {

class Aufwandsgrenze {
  public:
    using Uhr = std::chrono::steady_clock;

    Aufwandsgrenze(double je_sekunde, double vorrat) : je_sekunde_(je_sekunde), vorrat_(vorrat) {}

    // Nothing when `netz` may have one more costly answer now (it is counted), else how long it
    // has to wait for the next, in whole seconds and at least one.
    std::optional<std::chrono::seconds> frist(const std::string& netz, Uhr::time_point jetzt);

    std::size_t konten() const { return konten_.size(); }

  private:
    struct Konto {
        double guthaben; // requests left at `stand`
        Uhr::time_point stand;
    };
    double guthaben(const Konto& k, Uhr::time_point jetzt) const;
    void raeume_auf(Uhr::time_point jetzt);

    double je_sekunde_;
    double vorrat_;
    // Networks that asked recently; one whose bucket has filled up again is the same as none.
    std::unordered_map<std::string, Konto> konten_;
    Uhr::time_point naechstes_aufraeumen_{};
};

} // namespace zb::web
