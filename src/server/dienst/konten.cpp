// SPDX-License-Identifier: MIT
#include "server/dienst/konten.h"

#include <algorithm>

namespace zb::server {

bool SeltenesLog::faellig(Uhr::time_point jetzt, std::string& zusatz) {
    if (zuletzt && jetzt - *zuletzt < LOG_ABSTAND) {
        ++ausgelassen;
        return false;
    }
    zusatz = ausgelassen ? " (" + std::to_string(ausgelassen) + " more since the last line)"
                         : std::string();
    zuletzt = jetzt;
    ausgelassen = 0;
    return true;
}

// The networks remembered are bounded: when they are too many, those quiet for a minute go (at
// most once a second, so a flood from many networks costs no scan per connection), and
// meanwhile new networks share one limit.
SeltenesLog& Abweisungslog::fuer(const std::string& netz) {
    auto it = abgewiesen_.find(netz);
    if (it != abgewiesen_.end()) {
        return it->second;
    }
    const auto jetzt = SeltenesLog::Uhr::now();
    if (abgewiesen_.size() >= MAX_GEMERKTE_ADRESSEN && jetzt >= naechstes_aufraeumen_) {
        naechstes_aufraeumen_ = jetzt + std::chrono::seconds(1);
        std::erase_if(abgewiesen_, [&](const auto& e) {
            return !e.second.zuletzt || jetzt - *e.second.zuletzt >= LOG_ABSTAND;
        });
    }
    if (abgewiesen_.size() >= MAX_GEMERKTE_ADRESSEN) {
        return andere_;
    }
    return abgewiesen_[netz];
}

// The networks counted are bounded like the refusal lines': beyond, new ones share one account.
bool Logkonten::erlaubt(const std::string& netz) {
    auto it = konten_.find(netz);
    Konto& konto = it != konten_.end()                       ? it->second
                   : konten_.size() >= MAX_GEMERKTE_ADRESSEN ? andere_
                                                             : konten_[netz];
    if (konto.zeilen < zeilen_pro_netz_) {
        ++konto.zeilen;
        return true;
    }
    ++konto.ausgelassen;
    return false;
}

std::vector<std::string> Logkonten::schliesse_minute() {
    std::vector<std::string> zeilen;
    for (const auto& [netz, konto] : konten_) {
        if (konto.ausgelassen > 0) {
            zeilen.push_back("… " + std::to_string(konto.ausgelassen) + " more lines from " + netz);
        }
    }
    if (andere_.ausgelassen > 0) {
        zeilen.push_back("… " + std::to_string(andere_.ausgelassen) +
                         " more lines from other networks");
    }
    konten_.clear();
    andere_ = {};
    return zeilen;
}

Ausgangsbudget::Ausgangsbudget(std::size_t budget, std::size_t max_verbindungen)
    : budget_(budget),
      anteil_(std::max<std::size_t>(1, max_verbindungen > 0 ? budget / max_verbindungen : budget)) {
}

// Only connections that owe at least the budget's share of one connection are filed as debtors:
// a client that reads owes nothing for long, so the hot path of a poll touches no set. Those
// below the share cannot pass the budget together, so when it is passed the largest debtor is
// always filed.
void Ausgangsbudget::schulde(VerbindungsId id, std::size_t vorher, std::size_t nachher) {
    rang(id, vorher, nachher);
    gesamt_ = gesamt_ - vorher + nachher;
}

// Shared texts count once in the total, so the total is at most the sum of the debts, and the
// reasoning of rang() still holds: a total past the budget has a filed debtor.
void Ausgangsbudget::schulde_geteilt(VerbindungsId id, std::size_t vorher, std::size_t nachher,
                                     std::size_t dazu, std::size_t weg) {
    rang(id, vorher, nachher);
    gesamt_ = gesamt_ + dazu - weg;
}

void Ausgangsbudget::rang(VerbindungsId id, std::size_t vorher, std::size_t nachher) {
    if (vorher >= anteil_) {
        schuldner_.erase({vorher, id});
    }
    if (nachher >= anteil_) {
        schuldner_.insert({nachher, id});
    }
}

std::optional<std::pair<std::size_t, VerbindungsId>>
Ausgangsbudget::zu_viel(std::optional<VerbindungsId> ausser) const {
    if (gesamt_ <= budget_ || schuldner_.empty() || gesamt_ <= schuldner_.rbegin()->first) {
        return std::nullopt;
    }
    auto it = schuldner_.rbegin();
    if (it->second == ausser && ++it == schuldner_.rend()) {
        return std::nullopt;
    }
    return *it;
}

void Ausgangsbudget::streiche(std::size_t bytes, VerbindungsId id) {
    if (schuldner_.erase({bytes, id}) > 0) {
        gesamt_ -= bytes;
    }
}

std::size_t GeteilteTexte::nimm(const std::string& text) {
    return ++schuldner_[&text] == 1 ? text.size() : 0;
}

std::size_t GeteilteTexte::gib(const std::string& text) {
    auto it = schuldner_.find(&text);
    if (it == schuldner_.end()) {
        return 0; // never owed: nothing to take (a caller's slip must not wreck the total)
    }
    if (--it->second > 0) {
        return 0;
    }
    schuldner_.erase(it);
    return text.size();
}

} // namespace zb::server
