// SPDX-License-Identifier: MIT
// The names the web side answers to: a page on a foreign name that resolves to this server (DNS
// rebinding) reaches nothing here, on any route.
#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>

#include "server/web/web_helfer.h"

namespace zb::test {
namespace {

// The request a browser sends for `pfad` on a page of `host` (nothing: no Host at all, as
// HTTP/1.0 allows); at /spielen/ws the play page's upgrade, from that page unless `ursprung`
// says otherwise.
std::string anfrage(const std::string& pfad, const std::optional<std::string>& host,
                    const std::string& ursprung) {
    if (!host) {
        return "GET " + pfad + " HTTP/1.0\r\n\r\n";
    }
    std::string a = "GET " + pfad + " HTTP/1.1\r\nHost: " + *host + "\r\n";
    if (pfad == "/spielen/ws") {
        a += "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
             "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nOrigin: " +
             (ursprung.empty() ? "http://" + *host : ursprung) + "\r\n";
    }
    return a + "\r\n";
}

std::string status_von(std::uint16_t port, const std::string& text) {
    Verbindung v(port);
    v.sende(text);
    return status_zeile(v.lies_bis("\r\n"));
}

TEST(Rechnername, NurWerDiesenServerNenntWirdBedient) {
    web::WebEinstellungen e;
    e.host_namen = {"Spiel.Example.Org."}; // compared as spiel.example.org
    LaufenderWeb w(e);
    const std::string port = ":" + std::to_string(w.http_port());
    char puffer[256] = {};
    ASSERT_EQ(gethostname(puffer, sizeof puffer - 1), 0);
    const std::string eigener = puffer;
    const std::string mdns = eigener.substr(0, eigener.find('.')) + ".local";

    constexpr auto OK = "HTTP/1.1 200 OK";
    constexpr auto WS = "HTTP/1.1 101 Switching Protocols";
    constexpr auto FREMD = "HTTP/1.1 421 Misdirected Request";
    constexpr auto FALSCH = "HTTP/1.1 400 Bad Request";
    constexpr auto KEIN = web::Abweisung::Anzahl;
    struct Fall {
        std::optional<std::string> host;
        std::string pfad;
        std::string status;
        web::Abweisung grund;
        std::string ursprung = "";
    };
    const Fall faelle[] = {
        // A foreign name on every route: the pages, the API, the metrics, the upgrade.
        {"evil.example" + port, "/", FREMD, web::Abweisung::HostFremd},
        {"evil.example" + port, "/spiel/1", FREMD, web::Abweisung::HostFremd},
        {"evil.example" + port, "/api/spiele", FREMD, web::Abweisung::HostFremd},
        {"evil.example" + port, "/api/beendete?vor=abc", FREMD, web::Abweisung::HostFremd},
        {"evil.example" + port, "/metrics", FREMD, web::Abweisung::HostFremd},
        {"evil.example" + port, "/spielen/ws", FREMD, web::Abweisung::HostFremd},
        {"evil.example" + port, "/static/zwirbelbahn.css", FREMD, web::Abweisung::HostFremd},
        // Names that merely begin or end like ours, or spell an address.
        {"localhost.evil.example" + port, "/api/spiele", FREMD, web::Abweisung::HostFremd},
        {"spiel.example.org.evil.example", "/api/spiele", FREMD, web::Abweisung::HostFremd},
        {"org", "/api/spiele", FREMD, web::Abweisung::HostFremd},
        {"127.0.0.1.nip.io" + port, "/api/spiele", FREMD, web::Abweisung::HostFremd},
        {"evil.example." + port, "/api/spiele", FREMD, web::Abweisung::HostFremd},
        // IP addresses with any port or none, localhost, the machine's names, a name given.
        {"127.0.0.1" + port, "/", OK, KEIN},
        {"127.0.0.1", "/api/spiele", OK, KEIN},
        {"10.1.2.3:8080", "/metrics", OK, KEIN}, // a proxy that passes on its address
        {"[::1]" + port, "/metrics", OK, KEIN},
        {"[::1]", "/api/spiele", OK, KEIN},
        {"localhost" + port, "/spielen/ws", WS, KEIN},
        {"LocalHost." + port, "/", OK, KEIN},
        {"localhost:", "/api/spiele", OK, KEIN},
        {eigener + port, "/api/spiele", OK, KEIN},
        {mdns + port, "/api/spiele", OK, KEIN},
        {"spiel.example.org" + port, "/spielen/ws", WS, KEIN},
        {"SPIEL.example.org:443", "/metrics", OK, KEIN},
        // Our name, but a page of another: the upgrade's own check still holds.
        {"spiel.example.org", "/spielen/ws", "HTTP/1.1 403 Forbidden", web::Abweisung::Ursprung,
         "http://evil.example"},
        // No host[:port] at all, or none.
        {std::nullopt, "/", FALSCH, web::Abweisung::HostFehlt},
        {"", "/api/spiele", FALSCH, web::Abweisung::HostFalsch},
        {"localhost\r\nHost: localhost", "/", FALSCH, web::Abweisung::HostFalsch},
        {"anna@localhost" + port, "/", FALSCH, web::Abweisung::HostFalsch},
        {"localhost:99999", "/", FALSCH, web::Abweisung::HostFalsch},
        {"localhost" + port + port, "/", FALSCH, web::Abweisung::HostFalsch},
        {"::1", "/", FALSCH, web::Abweisung::HostFalsch},
        {"[::1" + port, "/", FALSCH, web::Abweisung::HostFalsch},
        {"[::1]x", "/", FALSCH, web::Abweisung::HostFalsch},
        {"[127.0.0.1]", "/", FALSCH, web::Abweisung::HostFalsch},
        {"[v1.fe]" + port, "/", FALSCH, web::Abweisung::HostFalsch},
        {"local%68ost", "/", FALSCH, web::Abweisung::HostFalsch},
        {"127.1", "/", FALSCH, web::Abweisung::HostFalsch},
        {"spiel..example.org", "/", FALSCH, web::Abweisung::HostFalsch},
        {"-spiel.example.org", "/", FALSCH, web::Abweisung::HostFalsch},
    };
    std::map<web::Abweisung, std::uint64_t> erwartet;
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.host.value_or("(none)") + " " + f.pfad);
        EXPECT_EQ(status_von(w.http_port(), anfrage(f.pfad, f.host, f.ursprung)), f.status);
        if (f.grund != KEIN) {
            ++erwartet[f.grund];
        }
        for (auto [grund, anzahl] : erwartet) {
            EXPECT_EQ(w.abgewiesen(grund), anzahl) << name_von(web::ABWEISUNG_NAMEN, grund);
        }
    }
    // And so the metrics count them, by reason.
    const std::string metriken = antwort(w.http_port(), get("/metrics"));
    for (auto grund :
         {web::Abweisung::HostFremd, web::Abweisung::HostFehlt, web::Abweisung::HostFalsch}) {
        EXPECT_NE(metriken.find("zwirbelbahn_http_refusals_total{reason=\"" +
                                std::string(name_von(web::ABWEISUNG_NAMEN, grund)) + "\"} " +
                                std::to_string(erwartet[grund]) + "\n"),
                  std::string::npos)
            << name_von(web::ABWEISUNG_NAMEN, grund);
    }
}

} // namespace
} // namespace zb::test
