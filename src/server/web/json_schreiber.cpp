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

void JsonSchreiber::oeffne(char auf, char zu) {
    vor_wert();
    aus_ += auf;
    offen_ += zu;
    erstes_ = true;
}

JsonSchreiber& JsonSchreiber::objekt() {
    oeffne('{', '}');
    return *this;
}

JsonSchreiber& JsonSchreiber::liste() {
    oeffne('[', ']');
    return *this;
}

JsonSchreiber& JsonSchreiber::ende() {
    if (!offen_.empty()) {
        aus_ += offen_.back();
        offen_.pop_back();
    }
    erstes_ = false;
    return *this;
}

JsonSchreiber& JsonSchreiber::feld(std::string_view name) {
    wort(name);
    aus_ += ':';
    erstes_ = true; // its value follows without a comma
    return *this;
}

JsonSchreiber& JsonSchreiber::text(std::string_view s) {
    using Json = nlohmann::json;
    vor_wert();
    aus_ += Json(std::string(s)).dump(-1, ' ', false, Json::error_handler_t::replace);
    return *this;
}

JsonSchreiber& JsonSchreiber::wort(std::string_view s) {
    vor_wert();
    aus_ += '"';
    aus_ += s;
    aus_ += '"';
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

JsonSchreiber& JsonSchreiber::zahl(std::int64_t x) {
    vor_wert();
    haenge_an(aus_, x);
    return *this;
}

JsonSchreiber& JsonSchreiber::null() {
    vor_wert();
    aus_ += "null";
    return *this;
}

JsonSchreiber& JsonSchreiber::roh(std::string_view json) {
    vor_wert();
    aus_ += json;
    return *this;
}

} // namespace zb::web
