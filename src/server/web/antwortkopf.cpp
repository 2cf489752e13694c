// SPDX-License-Identifier: MIT
#include "server/web/antwortkopf.h"

#include <sstream>

#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/write.hpp>

namespace zb::web {

namespace {

namespace http = boost::beast::http;

// No inline script, nothing from elsewhere: a name that slipped into the markup could run
// nothing.
constexpr const char* CSP = "default-src 'none'; script-src 'self'; style-src 'self'; "
                            "img-src 'self'; connect-src 'self'; base-uri 'none'; "
                            "form-action 'none'; frame-ancestors 'none'";

// Used for every head made by antwortkopf(). live_kopf() writes its own text and shares just the
// CSP constant, so a change to another header here does not reach it.
void sicherheit(http::fields& f) {
    f.set("Content-Security-Policy", CSP);
    f.set("X-Content-Type-Options", "nosniff");
    f.set("Referrer-Policy", "no-referrer");
    f.set("X-Frame-Options", "DENY");
}

} // namespace

std::string antwortkopf(http::status status, std::string_view typ, std::size_t laenge,
                        std::string_view cache, bool halten, std::chrono::seconds spaeter) {
    // The body type is empty because this message serves only to format the head; 11 means
    // HTTP/1.1.
    http::response<http::empty_body> antwort(status, 11);
    antwort.set(http::field::server, "zwirbelbahn-server");
    antwort.set(http::field::content_type, typ);
    antwort.set(http::field::cache_control, cache);
    sicherheit(antwort);
    // HTTP requires an Allow header with a 405. The two methods are those Kopfleser::urteil() lets
    // through.
    if (status == http::status::method_not_allowed) {
        antwort.set(http::field::allow, "GET, HEAD");
    }
    if (spaeter.count() > 0) {
        antwort.set(http::field::retry_after, std::to_string(spaeter.count()));
    }
    // In HTTP/1.1 staying open is the default, so only `false` adds a header, "Connection: close".
    antwort.keep_alive(halten);
    // Set by hand, as the empty body says nothing about the length of the text sent after it.
    antwort.content_length(laenge);
    std::ostringstream text;
    // Writes the status line, the fields and the closing blank line, so the body can follow
    // directly.
    text << antwort.base();
    return std::move(text).str();
}

std::string live_kopf() {
    return "HTTP/1.1 200 OK\r\n"
           "Server: zwirbelbahn-server\r\n"
           "Content-Type: text/event-stream; charset=utf-8\r\n"
           "Cache-Control: no-store\r\n"
           "Content-Security-Policy: " +
           std::string(CSP) +
           "\r\n"
           "X-Content-Type-Options: nosniff\r\n"
           "Connection: keep-alive\r\n\r\n";
}

} // namespace zb::web
