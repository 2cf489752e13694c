// SPDX-License-Identifier: MIT
// The game server's housekeeping on timers: stopping once nobody has played for a while,
// measuring how late the loop runs, taking finished games past their keeping time off the
// state file, packing the logs an older version of the file keeps in rows, and giving the
// space that frees back to the system. Internal to the game server.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/steady_timer.hpp>

#include "server/dienst/server.h"

namespace zb::server {

class Zeitgeber {
  public:
    using Uhr = std::chrono::steady_clock;

    explicit Zeitgeber(Server::Impl& kern);

    // The timers that run from the start on: the loop's lag, the packing of older logs, and the
    // clean-up after a pause.
    void starte();
    void plane_leerlauf();
    void stoppe();

  private:
    void plane_verzug(Uhr::time_point soll);
    void plane_aufraeumen(Uhr::duration pause);
    void raeume_auf_im_takt();
    void plane_im_naechsten_takt(boost::asio::steady_timer& timer, void (Zeitgeber::*schritt)());
    void plane_umpacken();
    void packe_um_im_takt();
    void plane_freigabe();
    void gib_frei_im_takt();
    void pruefe_leerlauf();

    Server::Impl& kern_;
    boost::asio::steady_timer leerlauf_timer_; // stops the server once nobody has played a while
    boost::asio::steady_timer verzug_timer_;   // measures how late the loop runs a due timer
    boost::asio::steady_timer aufraeum_timer_; // takes finished games past their time off the file
    boost::asio::steady_timer umpack_timer_;   // packs older logs kept in rows, a few at a time
    boost::asio::steady_timer freigabe_timer_; // gives the file's free space back, slice by slice
    // What the packing of older logs has done so far, for the log line at its end.
    std::size_t umgepackt_ = 0;
    std::size_t umpack_verdorben_ = 0;
    Uhr::time_point umpack_beginn_{};
    // The same for giving back the free space after it.
    std::int64_t freigegeben_seiten_ = 0;
    std::int64_t freigegeben_bytes_ = 0;
    std::size_t freigabe_stuecke_ = 0;
    Uhr::time_point freigabe_beginn_{};
};

// A size for the log: "12.3 MB".
std::string megabytes(std::int64_t bytes);

// One batch of finished games past their keeping time off the file; the number, or nothing when
// the file refused (said in the log). With `weg`, the numbers removed are added there.
std::optional<std::size_t> raeume_auf(Server::Impl& kern, std::size_t hoechstens,
                                      std::vector<PartieNr>* weg = nullptr);

} // namespace zb::server
