// SPDX-License-Identifier: MIT
// What the web side owes its readers and has not yet written, in bytes: answers and live
// updates, in all and per network, against a budget for each. A text that several connections
// owe at once (the rating list made once for many, a live update) costs its memory once, so it
// counts once in the totals while any of them owes it; each connection is ranked by all it owes,
// and when a budget is passed the one owing most goes first, as on the game port.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>

#include "server/dienst/konten.h"
#include "server/web/stand.h"

namespace zb::web {

class Schuldbuch {
  public:
    // `budget` for all, `netz_budget` for each network; the caps on connections set how small
    // a debt may go unranked (see Ausgangsbudget).
    Schuldbuch(std::size_t budget, std::size_t netz_budget, std::size_t max_klienten,
               std::size_t max_pro_netz);

    // Connection `id` of network `netz` owes `text` from now on.
    void schulde(std::uint64_t id, const std::string& netz, const Text& text);
    // It has written `bytes` more of a text it owes: it ranks by what it still owes, while the
    // text, still held until written whole, stays in the totals.
    void teilweise(std::uint64_t id, std::size_t bytes);
    // It has paid `text` (written, or dropped with the connection), of which `schon` bytes were
    // booked as written before.
    void bezahlt(std::uint64_t id, const Text& text, std::size_t schon = 0);

    // Whom to drop now: the connection owing most in `netz` while that network is past its
    // budget, else the one owing most while all together are past theirs; nothing while all
    // fit. `ausser` is spared: it has only just asked, and may well read what it gets.
    std::optional<std::uint64_t> zu_viel(const std::string& netz, std::uint64_t ausser) const;

    // Bytes owed in all, shared texts once.
    std::size_t gesamt() const { return gesamt_.gesamt(); }
    // Bytes a connection still has to write, shared texts in full.
    std::size_t schuld(std::uint64_t id) const;

  private:
    struct Netz {
        Netz(std::size_t budget, std::size_t max) : budget(budget, max) {}
        server::Ausgangsbudget budget;
        server::GeteilteTexte texte;
        std::size_t schuldner = 0; // connections of it that owe anything
    };
    struct Konto {
        std::size_t bytes = 0; // still to write, by which it ranks
        std::size_t texte = 0; // texts owed and not yet paid
        Netz* netz = nullptr;
        const std::string* netz_name = nullptr; // the key of `netz` in netze_ (nodes stay put)
    };

    std::size_t netz_budget_;
    std::size_t max_pro_netz_;
    server::Ausgangsbudget gesamt_;
    server::GeteilteTexte texte_;
    // Only connections and networks that owe something are kept: both maps stay as small as
    // the debts, however many connections come and go.
    std::unordered_map<std::uint64_t, Konto> konten_;
    std::unordered_map<std::string, Netz> netze_;
};

} // namespace zb::web
