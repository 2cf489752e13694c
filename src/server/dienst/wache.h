// SPDX-License-Identifier: MIT
// The deadlines of one game connection, on one timer: something must arrive within the silence
// limit, a payload begun must be whole within the frame deadline, and replies owed must be
// taken within the send time-out. Which of them has passed, with its count among the refusals
// and the reason for the log, is judged here, apart from the connection's reading and writing:
// the connection says when something arrived and is called back when the timer fires.
// Internal to the game server.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include <boost/asio/steady_timer.hpp>

#include "server/dienst/antworten.h"
#include "server/dienst/server.h"

namespace zb::server {

class Wache {
  public:
    using Uhr = std::chrono::steady_clock;

    explicit Wache(Server::Impl& server);

    // Something arrived: the silence starts over.
    void gehoert();
    // Sets the timer for whichever comes first: the silence limit, the deadline of a payload
    // begun (`rahmen_frist`), or the next look at the send time-out. That look comes every
    // third of the time-out, so a peer that stops reading is found within 4/3 of it without
    // touching the timer for every reply. `faellig()` runs when the timer fires, not when it is
    // set anew or stopped meanwhile.
    template <class Faellig>
    void stelle(std::optional<Uhr::time_point> rahmen_frist, Faellig faellig);
    // The deadline let pass (counted, and said for the log), if any.
    std::optional<std::string> verpasst(std::optional<Uhr::time_point> rahmen_frist,
                                        const Antworten& ausgang) const;
    void halte_an() { timer_.cancel(); }

  private:
    Uhr::time_point naechster_blick(std::optional<Uhr::time_point> rahmen_frist) const;

    Server::Impl& server_;
    boost::asio::steady_timer timer_;
    Uhr::time_point stille_bis_; // something must arrive by then
};

template <class Faellig>
void Wache::stelle(std::optional<Uhr::time_point> rahmen_frist, Faellig faellig) {
    timer_.expires_at(naechster_blick(rahmen_frist));
    timer_.async_wait([faellig = std::move(faellig)](const boost::system::error_code& ec) mutable {
        if (!ec) {
            faellig(); // not cancelled, which a new deadline or the close does
        }
    });
}

} // namespace zb::server
