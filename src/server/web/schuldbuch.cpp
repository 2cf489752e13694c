// SPDX-License-Identifier: MIT
#include "server/web/schuldbuch.h"

#include <algorithm>

namespace zb::web {

namespace {

// Debtors are ranked by what they owe, and among equal debts by this key: the oldest connection
// ranks highest and goes first. A reader that has just asked may well read what it gets; one
// that has held its place longest most likely does not. Ids count up, so the key counts down.
std::uint64_t rang(std::uint64_t id) {
    return ~id;
}

} // namespace

Schuldbuch::Schuldbuch(std::size_t budget, std::size_t netz_budget, std::size_t max_klienten,
                       std::size_t max_pro_netz)
    : netz_budget_(netz_budget), max_pro_netz_(max_pro_netz), gesamt_(budget, max_klienten) {}

// An empty text costs nothing and is not booked, so that a connection owing only that is never
// kept on the books.
void Schuldbuch::schulde(std::uint64_t id, const std::string& netz, const Text& text) {
    if (!text || text->empty()) {
        return;
    }
    auto [it, neu] = konten_.try_emplace(id);
    Konto& k = it->second;
    if (neu) {
        auto n = netze_.try_emplace(netz, netz_budget_, max_pro_netz_).first;
        k.netz = &n->second;
        k.netz_name = &n->first;
        ++k.netz->schuldner;
    }
    const std::size_t vorher = k.bytes;
    k.bytes += text->size();
    ++k.texte;
    gesamt_.schulde_geteilt(rang(id), vorher, k.bytes, texte_.nimm(*text), 0);
    k.netz->budget.schulde_geteilt(rang(id), vorher, k.bytes, k.netz->texte.nimm(*text), 0);
}

void Schuldbuch::teilweise(std::uint64_t id, std::size_t bytes) {
    auto it = konten_.find(id);
    if (it == konten_.end()) {
        return;
    }
    Konto& k = it->second;
    const std::size_t vorher = k.bytes;
    k.bytes -= std::min(k.bytes, bytes);
    gesamt_.schulde_geteilt(rang(id), vorher, k.bytes, 0, 0);
    k.netz->budget.schulde_geteilt(rang(id), vorher, k.bytes, 0, 0);
}

void Schuldbuch::bezahlt(std::uint64_t id, const Text& text, std::size_t schon) {
    if (!text || text->empty()) {
        return;
    }
    auto it = konten_.find(id);
    if (it == konten_.end()) {
        return;
    }
    Konto& k = it->second;
    const std::size_t vorher = k.bytes;
    k.bytes -= std::min(k.bytes, text->size() - std::min(schon, text->size()));
    gesamt_.schulde_geteilt(rang(id), vorher, k.bytes, 0, texte_.gib(*text));
    k.netz->budget.schulde_geteilt(rang(id), vorher, k.bytes, 0, k.netz->texte.gib(*text));
    if (--k.texte > 0) {
        return;
    }
    if (k.bytes > 0) { // cannot happen: what is left to write belongs to a text owed
        gesamt_.schulde_geteilt(rang(id), k.bytes, 0, 0, 0);
        k.netz->budget.schulde_geteilt(rang(id), k.bytes, 0, 0, 0);
    }
    if (--k.netz->schuldner == 0) {
        netze_.erase(netze_.find(*k.netz_name));
    }
    konten_.erase(it);
}

std::optional<std::uint64_t> Schuldbuch::zu_viel(const std::string& netz,
                                                 std::uint64_t ausser) const {
    if (auto n = netze_.find(netz); n != netze_.end()) {
        if (auto opfer = n->second.budget.zu_viel(rang(ausser))) {
            return rang(opfer->second);
        }
    }
    if (auto opfer = gesamt_.zu_viel(rang(ausser))) {
        return rang(opfer->second);
    }
    return std::nullopt;
}

std::size_t Schuldbuch::schuld(std::uint64_t id) const {
    auto it = konten_.find(id);
    return it == konten_.end() ? 0 : it->second.bytes;
}

} // namespace zb::web
