// SPDX-License-Identifier: MIT
#include "server/dienst/zugang.h"

namespace zb::server {

Zugang::Urteil Zugang::lass_herein(const std::string& netz) {
    if (offen_ >= max_gesamt_) {
        return Urteil::ServerVoll;
    }
    // operator[] adds a network not seen before with a count of 0, so the first connection needs
    // no case of its own.
    std::size_t& von_hier = pro_netz_[netz];
    if (von_hier >= max_pro_netz_) {
        if (von_hier == 0) {
            pro_netz_.erase(netz); // a cap of 0 keeps no empty entry behind
        }
        return Urteil::NetzVoll;
    }
    ++von_hier;
    ++offen_;
    return Urteil::Ja;
}

void Zugang::gehe(const std::string& netz) {
    auto it = pro_netz_.find(netz);
    if (it == pro_netz_.end()) {
        return; // never let in: nothing to give back
    }
    // Both counters go down together, as lass_herein raised them. A second call for one connection
    // would free a place that another from the same network still holds.
    --offen_;
    if (--it->second == 0) {
        pro_netz_.erase(it);
    }
}

boost::system::error_code lausche(boost::asio::ip::tcp::acceptor& acceptor,
                                  const boost::asio::ip::tcp::endpoint& ende) {
    using boost::asio::ip::tcp;
    boost::system::error_code ec;
    // Each step runs only while ec is clear, so the first failure is the one returned.
    acceptor.open(ende.protocol(), ec);
    if (!ec) {
        acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    }
    if (!ec) {
        acceptor.bind(ende, ec);
    }
    if (!ec) {
        acceptor.listen(boost::asio::socket_base::max_listen_connections, ec);
    }
    if (ec) {
        // The close gets its own error code, because writing to ec would lose the reason for the
        // failure.
        boost::system::error_code ignoriert;
        acceptor.close(ignoriert);
    }
    return ec;
}

void nimm_laufend_an(std::shared_ptr<const Annahme> annahme) {
    annahme->acceptor.async_accept(
        [annahme](const boost::system::error_code& ec, boost::asio::ip::tcp::socket socket) {
            // Tested before ec, so an accept that ends during a stop is neither reported as a
            // failure nor tried again.
            if (annahme->gestoppt()) {
                return;
            }
            if (!ec) {
                annahme->neu(std::move(socket));
                nimm_laufend_an(annahme);
                return;
            }
            annahme->fehlschlag(ec);
            annahme->pause.expires_after(PAUSE_NACH_FEHLSCHLAG);
            annahme->pause.async_wait([annahme](const boost::system::error_code& e) {
                // e is set when the wait was cancelled, and the loop then ends here.
                if (!e && !annahme->gestoppt()) {
                    nimm_laufend_an(annahme);
                }
            });
        });
}

} // namespace zb::server
