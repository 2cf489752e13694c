// SPDX-License-Identifier: MIT
// The game server's housekeeping on timers: stopping once nobody has played for a while,
// measuring how late the loop runs, and taking finished games past their keeping time off the
// state file. Internal to the game server.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

#include <boost/asio/steady_timer.hpp>

#include "server/dienst/server.h"

namespace zb::server {

class Zeitgeber {
  public:
    using Uhr = std::chrono::steady_clock;

    explicit Zeitgeber(Server::Impl& kern);

    // The timers that run from the start on: the loop's lag, and the clean-up after a pause.
    void starte();
    void plane_leerlauf();
    void stoppe();

  private:
    void plane_verzug(Uhr::time_point soll);
    void plane_aufraeumen(Uhr::duration pause);
    void raeume_auf_im_takt();
    void pruefe_leerlauf();

    Server::Impl& kern_;
    boost::asio::steady_timer leerlauf_timer_; // stops the server once nobody has played a while
    boost::asio::steady_timer verzug_timer_;   // measures how late the loop runs a due timer
    boost::asio::steady_timer aufraeum_timer_; // takes finished games past their time off the file
};

// One batch of finished games past their keeping time off the file; the number, or nothing when
// the file refused (said in the log). With `weg`, the numbers removed are added there.
std::optional<std::size_t> raeume_auf(Server::Impl& kern, std::size_t hoechstens,
                                      std::vector<PartieNr>* weg = nullptr);

} // namespace zb::server
