// SPDX-License-Identifier: MIT
// The game server's housekeeping on timers: stopping once nobody has played for a while,
// measuring how late the loop runs, and taking finished games past their keeping time off the
// state file. Internal to the game server.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

#include <boost/asio/steady_timer.hpp>

#include "server/dienst/server.h"

namespace zb::server {

// How often the loop's lag is measured (see plane_verzug).
inline constexpr auto VERZUG_TAKT = std::chrono::milliseconds(100);
// Finished games past their keeping time leave the file in batches this small, one batch per
// turn of the loop, so that no request waits behind a long delete; while batches come back
// full the next follows at once, otherwise after AUFRAEUM_PAUSE.
inline constexpr std::size_t AUFRAEUM_JE_TAKT = 16;
inline constexpr auto AUFRAEUM_PAUSE = std::chrono::seconds(60);

class Zeitgeber {
  public:
    using Uhr = std::chrono::steady_clock;

    explicit Zeitgeber(Server::Impl& kern);

    void plane_leerlauf();
    void plane_verzug(Uhr::time_point soll);
    void plane_aufraeumen(Uhr::duration pause);
    void stoppe();

  private:
    void pruefe_leerlauf();

    Server::Impl& kern_;
    boost::asio::steady_timer leerlauf_timer_; // stops the server once nobody has played a while
    boost::asio::steady_timer verzug_timer_;   // measures how late the loop runs a due timer
    boost::asio::steady_timer aufraeum_timer_; // takes finished games past their time off the file
};

// One batch of finished games past their keeping time off the file; the number, or nothing when
// the file refused (said in the log).
std::optional<std::size_t> raeume_auf(Server::Impl& kern, std::size_t hoechstens);

} // namespace zb::server
