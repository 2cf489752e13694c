// SPDX-License-Identifier: MIT
#include "server/dienst/rahmenstrom.h"

#include <boost/system/errc.hpp>

namespace zb::server {

boost::system::error_code Rahmenstrom::gelesen() {
    if (zaehler_.bruchstuecke() > MAX_BRUCHSTUECKE) {
        zu_viele_ = true;
        return boost::system::errc::make_error_code(boost::system::errc::protocol_error);
    }
    if (!zaehler_.offen()) {
        beginn_.reset();
        return {};
    }
    // A message may end and the next begin within one read: that one's time starts now.
    if (!beginn_ || begonnen_ != zaehler_.nachrichten()) {
        begonnen_ = zaehler_.nachrichten();
        beginn_ = Uhr::now();
        if (bei_beginn_) {
            bei_beginn_();
        }
    }
    return {};
}

} // namespace zb::server
