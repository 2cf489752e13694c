// SPDX-License-Identifier: MIT
#include "net/record.h"

#include <cmath>

namespace zb {

bool truthy(const Json& v) {
    switch (v.type()) {
    case Json::value_t::null:
        return false;
    case Json::value_t::boolean:
        return v.get<bool>();
    case Json::value_t::number_integer:
        return v.get<std::int64_t>() != 0;
    case Json::value_t::number_unsigned:
        return v.get<std::uint64_t>() != 0;
    case Json::value_t::number_float:
        return v.get<double>() != 0.0;
    case Json::value_t::string:
        return !v.get_ref<const std::string&>().empty();
    case Json::value_t::array:
    case Json::value_t::object:
        return !v.empty();
    default:
        return true;
    }
}

const Json* member(const Json& v, std::string_view key) {
    if (!v.is_object()) {
        return nullptr;
    }
    auto it = v.find(key);
    return it == v.end() ? nullptr : &*it;
}

const Json* element(const Json& v, std::size_t i) {
    if (!v.is_array() || i >= v.size()) {
        return nullptr;
    }
    return &v[i];
}

bool truthy_member(const Json& v, std::string_view key) {
    const Json* m = member(v, key);
    return m != nullptr && truthy(*m);
}

std::optional<std::int64_t> as_int(const Json* v) {
    if (v == nullptr) {
        return std::nullopt;
    }
    // is_number_integer() is true for unsigned values as well, so test those first: an
    // unsigned value above INT64_MAX must not wrap to a negative number.
    if (v->is_number_unsigned()) {
        auto u = v->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX)) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(u);
    }
    if (v->is_number_integer()) {
        return v->get<std::int64_t>();
    }
    if (v->is_number_float()) {
        double d = v->get<double>();
        // Only whole numbers well inside the int64 range count.
        if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.0e18) {
            return static_cast<std::int64_t>(d);
        }
    }
    return std::nullopt;
}

std::optional<std::string> as_text(const Json* v) {
    if (v == nullptr || !v->is_string()) {
        return std::nullopt;
    }
    return v->get<std::string>();
}

std::optional<Zelle> as_zelle(const Json* v) {
    if (v == nullptr) {
        return std::nullopt;
    }
    auto s = as_int(element(*v, 0));
    auto z = as_int(element(*v, 1));
    // Cells far outside the grid still map by the same rule, but must stay small enough
    // that pixel arithmetic cannot overflow.
    constexpr std::int64_t LIMIT = 1'000'000;
    if (!s || !z || *s < -LIMIT || *s > LIMIT || *z < -LIMIT || *z > LIMIT) {
        return std::nullopt;
    }
    return Zelle{static_cast<int>(*s), static_cast<int>(*z)};
}

std::optional<int> as_farbe(const Json* v) {
    if (v == nullptr || !v->is_string()) {
        return std::nullopt;
    }
    return farb_index(v->get_ref<const std::string&>());
}

namespace {

// Records nest a few levels deep. A payload nested far deeper is refused before parsing: a
// frame of millions of '[' would otherwise cost seconds and gigabytes to build and drop.
constexpr int MAX_DEPTH = 64;

bool too_deep(std::string_view payload) {
    int depth = 0;
    bool in_text = false;
    bool escape = false;
    for (char c : payload) {
        if (in_text) {
            if (escape) {
                escape = false;
            } else if (c == '\\') {
                escape = true;
            } else if (c == '"') {
                in_text = false;
            }
        } else if (c == '"') {
            in_text = true;
        } else if (c == '[' || c == '{') {
            if (++depth > MAX_DEPTH) {
                return true;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

} // namespace

std::optional<Json> parse_json(std::string_view payload) {
    if (too_deep(payload)) {
        return std::nullopt;
    }
    // nlohmann rejects invalid UTF-8 inside strings while parsing; bytes outside strings
    // are a syntax error anyway. allow_exceptions=false gives a discarded value instead.
    Json j = Json::parse(payload.begin(), payload.end(), nullptr, false);
    if (j.is_discarded()) {
        return std::nullopt;
    }
    return j;
}

} // namespace zb
