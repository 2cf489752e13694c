// SPDX-License-Identifier: MIT
// What one connection of the web side owes its reader, on the web side's books (schuldbuch.h)
// from the moment it is owed until it is written or the connection goes: the body of the answer
// under way, of which what is written lowers the connection's rank among the debtors; and a
// live reader's updates, queued oldest first, of which a newer list of games takes the place of
// one that still waits. Kept apart from the connection (sitzung.h), which writes and closes and
// books nothing itself: every debt and its payment are here, so the books cannot drift.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include <boost/asio/ip/tcp.hpp>

#include "server/dienst/rueckstand.h"
#include "server/web/stand.h"
#include "server/web/web.h"

namespace zb::web {

class Schulden {
  public:
    Schulden(Web::Impl& web, std::uint64_t id, std::string netz)
        : web_(web), id_(id), netz_(std::move(netz)) {}

    // The body of an answer, owed from now until it is written whole. It may drop another
    // connection that owes more, never this one.
    void schulde_antwort(const Text& koerper);
    // `geschrieben` bytes of the answer's body are out so far.
    void antwort_fortschritt(std::size_t geschrieben);
    // The answer is done, written or not: it leaves the books.
    void antwort_bezahlt();

    // One live update (`liste`: a list of games). Neu when it is queued to be written, Ersetzt
    // when it took the place of a list still waiting, ZuViel (counted) when the reader would owe
    // more than it may: it is to be dropped.
    enum class Update { Neu, Ersetzt, ZuViel };
    Update schulde_update(const Text& daten, bool liste);
    // Writes the oldest update owed, one at a time so that they leave in order, unless one is
    // being written or none is owed; it leaves the books once written. Then `fertig(ec)`.
    template <class Fertig>
    void schreibe_update(boost::asio::ip::tcp::socket& socket, Fertig fertig);

    // At the close: everything owed leaves the books, a write under way included (its buffers
    // are held only until its handler runs, which the close makes soon). Nothing is booked
    // after it.
    void begleiche();

  private:
    void update_geschrieben(const Text& text);

    Web::Impl& web_;
    std::uint64_t id_;
    std::string netz_;
    bool offen_ = true;           // until begleiche()
    Text antwort_;                // the body of the answer under way
    std::size_t geschrieben_ = 0; // bytes of it written so far
    server::Rueckstand rueckstand_;
    Text wartende_liste_; // the last list of games queued to this live reader
};

template <class Fertig>
void Schulden::schreibe_update(boost::asio::ip::tcp::socket& socket, Fertig fertig) {
    if (rueckstand_.leer() || rueckstand_.schreibt()) {
        return;
    }
    rueckstand_.schreibe(socket, [this, text = rueckstand_.vorne(), fertig = std::move(fertig)](
                                     const boost::system::error_code& ec) mutable {
        if (!ec) {
            update_geschrieben(text);
        }
        fertig(ec);
    });
}

} // namespace zb::web
