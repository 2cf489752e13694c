// SPDX-License-Identifier: MIT
// Reading the server's records safely.
//
// Every field is read through these accessors: a missing key, a value of another type or an
// index out of range gives the caller's default or nothing, never an exception.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shared/brett.h"

namespace zb {

using Json = nlohmann::json;

// false, 0, null, "", [] and {} are false; everything else is true.
bool truthy(const Json& v);

// The member of an object, or nullptr when v is no object or has no such key.
const Json* member(const Json& v, std::string_view key);

// The element of a list, or nullptr when v is no list or i is out of range.
const Json* element(const Json& v, std::size_t i);

// Truth of a member; a missing member is false.
bool truthy_member(const Json& v, std::string_view key);

// An integer value; a float with no fraction counts (3.0 is 3); anything else is nothing.
std::optional<std::int64_t> as_int(const Json* v);

// A text value, or nothing.
std::optional<std::string> as_text(const Json* v);

// A grid cell [column, row, ...] with two integer elements, or nothing.
std::optional<Zelle> as_zelle(const Json* v);

// A colour name's position in the turn order, or nothing.
std::optional<int> as_farbe(const Json* v);

// Parses a payload without throwing: nothing for invalid UTF-8 or invalid JSON.
std::optional<Json> parse_json(std::string_view payload);

} // namespace zb
