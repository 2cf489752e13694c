// SPDX-License-Identifier: MIT
// The heads of the web side's answers, as text: the body follows a head from its shared text,
// never copied into it. Every answer carries the same security headers, and a live stream's
// head its policy and nosniff, so they are made in this one place apart from the connection
// (sitzung.h).
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include <boost/beast/http/status.hpp>

namespace zb::web {

// An answer's head: `halten` keeps the connection alive, and `spaeter` above 0 tells the client
// when to try again (Retry-After).
std::string antwortkopf(boost::beast::http::status status, std::string_view typ, std::size_t laenge,
                        std::string_view cache, bool halten, std::chrono::seconds spaeter);

// The head of a live stream (Server-Sent Events), which has no length: it lasts while the page
// stays open.
std::string live_kopf();

} // namespace zb::web
