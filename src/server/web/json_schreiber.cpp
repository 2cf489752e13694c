// SPDX-License-Identifier: MIT
#include "server/web/json_schreiber.h"

#include <charconv>
#include <cmath>

#include <nlohmann/json.hpp>

namespace zb::web {

namespace {

// A number through to_chars with these arguments (nothing in the unlikely case it does not fit).
template <class... Art> void haenge_an(std::string& aus, Art... wie) {
    char puffer[48];
    auto [ende, ec] = std::to_chars(puffer, puffer + sizeof puffer, wie...);
    aus.append(puffer, ec == std::errc() ? ende : puffer);
}

} // namespace

JsonSchreiber& JsonSchreiber::text(std::string_view s) {
    using Json = nlohmann::json;
    vor_wert();
    aus_ += Json(std::string(s)).dump(-1, ' ', false, Json::error_handler_t::replace);
    return *this;
}

JsonSchreiber& JsonSchreiber::zahl(double x) {
    if (!std::isfinite(x)) {
        return null();
    }
    vor_wert();
    haenge_an(aus_, x);
    return *this;
}

JsonSchreiber& JsonSchreiber::drei_stellen(double x) {
    if (!std::isfinite(x)) {
        return null();
    }
    vor_wert();
    haenge_an(aus_, x, std::chars_format::fixed, 3);
    return *this;
}

} // namespace zb::web
