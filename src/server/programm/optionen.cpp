// SPDX-License-Identifier: MIT
#include "server/programm/optionen.h"

#include <arpa/inet.h>
#include <net/if.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "server/web/rechnername.h"

namespace zb::server {

// Turns the program's arguments into an Optionen or into one message that says what is wrong, and
// holds the texts for --help and --version. lese_optionen walks the arguments: switches set a flag
// through schalter, numbers go through a table of ranges and setters, and the remaining options
// have a branch in setze_wert. The first bad argument ends the parse, and conflicts between
// options are looked at only after the loop. A listen name is stored as typed; resolving it is
// left to listen_adresse, a separate call.
const char* const HILFE =
    "Usage: zwirbelbahn-server [OPTION]...\n"
    "Hosts Zwirbelbahn games: lobbies of four seats, bots on the free seats, chat.\n"
    "\n"
    "  --listen ADDR         IPv4 or IPv6 address or host name to listen on (default\n"
    "                        0.0.0.0, every interface; 127.0.0.1 or localhost for this\n"
    "                        computer only); a name listens on its first IPv4 address\n"
    "  --port N              TCP port, 0-65535 (default 5555; 0 picks a free one)\n"
    "  --bot-delay-ms N      pause before each bot action, 0-3600000 ms (default 700)\n"
    "  --turn-timeout-s N    a human on turn who does nothing for N seconds has the turn\n"
    "                        played by the bot, 1-86400 (default 45)\n"
    "  --seed N              seed for the dice and the bots (default: random)\n"
    "  --state PATH          the file that keeps started games, so that a crash or a\n"
    "                        restart loses none (default\n"
    "                        $XDG_STATE_HOME/zwirbelbahn/server.sqlite3, or\n"
    "                        ~/.local/state/zwirbelbahn/server.sqlite3 when that is\n"
    "                        unset); 'none' keeps everything in memory only\n"
    "  --keep-finished-days N\n"
    "                        finished games stay in the state file with their\n"
    "                        placings and every action for N days, 0-36500 (default\n"
    "                        90); 0 removes them as they finish\n"
    "  --evaluation FILE     the weights of the learned evaluation by which the strong\n"
    "                        bot, the chances and the analysis judge a position\n"
    "                        (default ../share/zwirbelbahn/bewertung.netz beside the\n"
    "                        program: /usr/share/zwirbelbahn/bewertung.netz when\n"
    "                        installed); for trying other weights. Missing or\n"
    "                        spoilt weights stop the server with status 1\n"
    "  --export N            print finished game N of the --state file as JSON (its\n"
    "                        seats, placings and every action) and exit; the file is\n"
    "                        only read, and an unknown game exits with status 1\n"
    "  --check-ratings       count the ratings of the --state file again from its\n"
    "                        finished games, print any name whose rating on file\n"
    "                        differs, and exit (status 1 for a difference); the file\n"
    "                        is only read\n"
    "  --rejoin-window-s N   a started game with no human connected waits N seconds\n"
    "                        for one to join again with their name, then it is\n"
    "                        removed, 0-2592000 (default 1800)\n"
    "  --lobby-timeout-s N   a lobby with two humans or more whose first seat has not\n"
    "                        started it N seconds after the second human joined\n"
    "                        starts by itself, 1-86400 (default 120)\n"
    "  --max-connections N   connections beyond N are closed at once, 1-1000000\n"
    "                        (default 4096)\n"
    "  --max-per-address N   connections from one IP address beyond N are closed at\n"
    "                        once, 1-1000000 (default 64); an IPv6 address counts by\n"
    "                        its network, see --ipv6-prefix\n"
    "  --ipv6-prefix N       every limit per address counts an IPv6 peer by the first\n"
    "                        N bits of its address, 1-128 (default 64: one home or\n"
    "                        host; 128 counts every address on its own)\n"
    "  --max-games N         games held at once, 2-1000000 (default 1000): lobbies,\n"
    "                        running games and those waiting for their players, at\n"
    "                        most half of them waiting; the game that has waited\n"
    "                        longest is given up for a new one, and when none waits\n"
    "                        a join that needs a new game is refused\n"
    "  --max-owed-mb N       replies owed to all connections and not yet read, in MiB,\n"
    "                        1-65536 (default 64); beyond, the connection owing most\n"
    "                        is closed first\n"
    "  --rejoin-any-address  a left seat goes back to a player joining with its name\n"
    "                        from any address; without it only to the address it\n"
    "                        was played from (use it when players' addresses change,\n"
    "                        e.g. behind changing NAT or mobile networks)\n"
    "  --exit-when-idle-s N  stop by itself once no player has been connected for N\n"
    "                        seconds (counted from the start too), 1-86400; without\n"
    "                        it the server runs until it is stopped\n"
    "  --bot-level LEVEL     how every bot plays, also the turn of a human who timed out:\n"
    "                        easy (captures and leaves the yard when it can, otherwise\n"
    "                        any move), normal (rules of thumb: capture, reach the lane,\n"
    "                        leave the yard, avoid fields in reach of an opponent; the\n"
    "                        default) or strong (weighs each move over every roll of the\n"
    "                        rest of its turn and of the next player's turn; well under\n"
    "                        a millisecond per move)\n"
    "  --simulate N          play N games without network, one seat at --bot-level and\n"
    "                        three at --against, with the same dice for both sides; print\n"
    "                        the seat's win rate, how often it took each place and its\n"
    "                        mean placing (both with a 95 % interval), the games per\n"
    "                        second and, for strong, the think time; then exit\n"
    "  --against LEVEL       the three other seats of --simulate: random (the default),\n"
    "                        easy, normal or strong\n"
    "  --threads N           games --simulate plays at once, 1-256 (default: one per\n"
    "                        core); the figures other than time do not depend on it\n"
    "  --http [ADDR:]PORT    also serve the web side there: the games live in a\n"
    "                        browser (/), each board (/spiel/N), a seat to play from\n"
    "                        a browser (/spielen), the games as JSON (/api/spiele,\n"
    "                        /api/spiel/N) and metrics for Prometheus (/metrics);\n"
    "                        ADDR defaults to --listen's (default: off)\n"
    "  --http-host NAME      a name the web side is reached by, besides its IP\n"
    "                        addresses, localhost and this computer's own name (and\n"
    "                        NAME.local); repeatable. A request for any other name\n"
    "                        is refused (421), so that a foreign page cannot reach\n"
    "                        the web side through a name of its own that resolves\n"
    "                        here: give the DNS name, or the one a proxy passes on\n"
    "  --http-max-clients N  HTTP connections beyond N are closed at once, 1-1000000\n"
    "                        (default 1024); --max-per-address applies too\n"
    "  --http-max-owed-mb N  answers and live updates owed to HTTP readers and not\n"
    "                        yet read, in MiB, 1-65536 (default 32), a quarter of it\n"
    "                        per network; beyond, the reader owing most is dropped\n"
    "  --http-max-streams N  live streams open at once, 1-1000000 (default 512)\n"
    "  --http-max-streams-per-address N\n"
    "                        live streams from one network, 1-1000000 (default 16)\n"
    "  --version             show the version and exit\n"
    "  --help                show this help and exit\n"
    "\n"
    "One log line per join, leave, start, finish and protocol error goes to standard\n"
    "error. SIGINT (Ctrl+C) or SIGTERM stops the server.\n"
    "Exit status: 0 after a clean stop, 1 if the evaluation's weights are missing or\n"
    "spoilt, the port cannot be opened or the state file cannot be used (no\n"
    "permission, not ours, corrupt, from a newer version, or in use by another\n"
    "server), 2 for a bad command line (checked before anything is opened).\n";

const char* const VERSION_ZEILE = "zwirbelbahn-server " ZB_VERSION "\n";

namespace {

// A whole decimal number within [min, max]; nothing for anything else.
std::optional<std::uint64_t> zahl(const std::string& text, std::uint64_t min, std::uint64_t max) {
    std::uint64_t wert = 0;
    const char* ende = text.data() + text.size();
    // For an unsigned type from_chars takes no sign and no leading space, reports a number too big
    // for 64 bits through ec, and stops at the first foreign character: "12x" leaves p at the x,
    // short of ende, and is refused.
    auto [p, ec] = std::from_chars(text.data(), ende, wert);
    if (text.empty() || ec != std::errc() || p != ende || wert < min || wert > max) {
        return std::nullopt;
    }
    return wert;
}

// An option that takes a whole number: its name, the range allowed, and where it goes.
struct ZahlOption {
    const char* name;
    std::uint64_t min;
    std::uint64_t max;
    // A plain function pointer: the lambdas in the table capture nothing, so they convert to it
    // and the table can be constexpr. It runs only after zahl has checked the range, which is what
    // lets the setters narrow n without a check of their own.
    void (*setze)(Optionen& o, std::uint64_t n);
};

// Every numeric option, in one place: a new one is a new row.
constexpr ZahlOption ZAHL_OPTIONEN[] = {
    {"--port", 0, 65535,
     [](Optionen& o, std::uint64_t n) { o.einstellungen.port = static_cast<std::uint16_t>(n); }},
    {"--bot-delay-ms", 0, 3600000,
     [](Optionen& o, std::uint64_t n) {
         o.einstellungen.vorgaben.bot_pause_ms = static_cast<std::int64_t>(n);
     }},
    {"--turn-timeout-s", 1, 86400,
     [](Optionen& o, std::uint64_t n) {
         o.einstellungen.vorgaben.zug_frist_ms = static_cast<std::int64_t>(n) * 1000;
     }},
    {"--seed", 0, UINT64_MAX,
     [](Optionen& o, std::uint64_t n) {
         o.einstellungen.seed = n;
         // Any 64-bit number is a valid seed, 0 included, so no value of seed could stand for "not
         // given"; this flag tells the two apart.
         o.seed_gesetzt = true;
     }},
    {"--simulate", 1, 1000000000,
     [](Optionen& o, std::uint64_t n) { o.simulate = static_cast<int>(n); }},
    {"--rejoin-window-s", 0, 2592000,
     [](Optionen& o, std::uint64_t n) {
         // Seconds to milliseconds. The upper limit of 2592000 s becomes 2592000000 ms, more than
         // a signed 32-bit integer holds, so the multiplication is done in 64 bits.
         o.einstellungen.vorgaben.rejoin_fenster_ms = static_cast<std::int64_t>(n) * 1000;
     }},
    {"--lobby-timeout-s", 1, 86400,
     [](Optionen& o, std::uint64_t n) {
         o.einstellungen.vorgaben.lobby_frist_ms = static_cast<std::int64_t>(n) * 1000;
     }},
    {"--max-connections", 1, 1000000,
     [](Optionen& o, std::uint64_t n) {
         o.einstellungen.max_verbindungen = static_cast<std::size_t>(n);
     }},
    {"--max-per-address", 1, 1000000,
     [](Optionen& o, std::uint64_t n) {
         o.einstellungen.max_pro_adresse = static_cast<std::size_t>(n);
     }},
    {"--ipv6-prefix", 1, 128,
     [](Optionen& o, std::uint64_t n) {
         o.einstellungen.vorgaben.ipv6_praefix = static_cast<int>(n);
     }},
    {"--max-games", 2, 1000000,
     [](Optionen& o, std::uint64_t n) {
         o.einstellungen.vorgaben.max_partien = static_cast<std::size_t>(n);
     }},
    {"--max-owed-mb", 1, 65536,
     [](Optionen& o, std::uint64_t n) {
         // MiB to bytes by a shift of 20 bits: 64 becomes 67108864.
         o.einstellungen.max_ausgang_gesamt = static_cast<std::size_t>(n) << 20;
     }},
    {"--exit-when-idle-s", 1, 86400,
     [](Optionen& o, std::uint64_t n) { o.einstellungen.leerlauf_ende = std::chrono::seconds(n); }},
    {"--http-max-clients", 1, 1000000,
     [](Optionen& o, std::uint64_t n) { o.http_max_klienten = static_cast<std::size_t>(n); }},
    {"--http-max-owed-mb", 1, 65536,
     [](Optionen& o, std::uint64_t n) { o.http_max_ausgang = static_cast<std::size_t>(n) << 20; }},
    {"--http-max-streams", 1, 1000000,
     [](Optionen& o, std::uint64_t n) { o.http_max_live = static_cast<std::size_t>(n); }},
    {"--http-max-streams-per-address", 1, 1000000,
     [](Optionen& o, std::uint64_t n) { o.http_max_live_pro_netz = static_cast<std::size_t>(n); }},
    {"--keep-finished-days", 0, 36500,
     [](Optionen& o, std::uint64_t n) {
         o.einstellungen.beendete_behalten_tage = static_cast<int>(n);
     }},
    {"--export", 1, INT64_MAX,
     [](Optionen& o, std::uint64_t n) { o.export_nr = static_cast<PartieNr>(n); }},
    {"--threads", 1, 256, [](Optionen& o, std::uint64_t n) { o.threads = static_cast<int>(n); }},
};

// Looks a row up by its exact name, dashes included. The pointer goes into the constexpr table and
// so stays valid for the whole run; nullptr tells lese_optionen that the name is not a numeric
// option.
const ZahlOption* zahl_option(const std::string& name) {
    for (const ZahlOption& z : ZAHL_OPTIONEN) {
        if (name == z.name) {
            return &z;
        }
    }
    return nullptr;
}

// An IP address in the form the server's socket layer reads: dotted IPv4, or IPv6 with an
// optional zone ("fe80::1%eth0"). The looser forms getaddrinfo would take ("127.1", "5555" as
// 0.0.21.179) are no addresses here: they are almost always a mistake.
bool ist_ip_adresse(const std::string& text) {
    unsigned char puffer[sizeof(in6_addr)];
    if (inet_pton(AF_INET, text.c_str(), puffer) == 1) {
        return true;
    }
    // inet_pton knows no zone, so the address is tested without it: "fe80::1%eth0" is cut to
    // "fe80::1". With no '%' in the text, find gives npos and substr takes all of it.
    const std::size_t prozent = text.find('%');
    if (inet_pton(AF_INET6, text.substr(0, prozent).c_str(), puffer) != 1) {
        return false;
    }
    if (prozent == std::string::npos) {
        return true;
    }
    const std::string zone = text.substr(prozent + 1);
    // A zone of digits is taken as an interface index without looking it up; a name must belong to
    // an interface this computer has at the moment, and an empty zone, as in "fe80::1%", is
    // refused.
    return !zone.empty() && (zone.find_first_not_of("0123456789") == std::string::npos ||
                             if_nametoindex(zone.c_str()) != 0);
}

// "192.168.1.5:5555" and the like: an address with the port after a colon.
bool mit_port(const std::string& text) {
    const std::size_t doppelpunkt = text.rfind(':');
    return doppelpunkt != std::string::npos && doppelpunkt + 1 < text.size() &&
           text.find_first_not_of("0123456789", doppelpunkt + 1) == std::string::npos &&
           text.find(':') == doppelpunkt;
}

} // namespace

// Tries the text as a literal address first, so an IP address comes back unchanged and without a
// lookup. Only text that web::rechnername accepts reaches getaddrinfo, which may block while the
// name is looked up. fehler is written only on failure.
std::optional<std::string> listen_adresse(const std::string& text, std::string& fehler) {
    if (ist_ip_adresse(text)) {
        return text;
    }
    const std::string wert = "invalid value '" + text + "' for --listen";
    if (!web::rechnername(text)) {
        fehler = wert + " (an IPv4 or IPv6 address or a host name" +
                 (mit_port(text) ? "; the port goes to --port)" : ")");
        return std::nullopt;
    }
    addrinfo hinweis{};
    // Both families are asked for because the choice between them is made below; fixing the socket
    // type keeps getaddrinfo from listing an address once per type.
    hinweis.ai_family = AF_UNSPEC;
    hinweis.ai_socktype = SOCK_STREAM;
    addrinfo* liste = nullptr;
    const int rc = getaddrinfo(text.c_str(), nullptr, &hinweis, &liste);
    if (rc != 0 || liste == nullptr) {
        // EAI_SYSTEM means that the real cause is in errno, so strerror supplies the text; the
        // other codes have their own from gai_strerror.
        fehler = wert + ": no address found for this host name (" +
                 (rc == EAI_SYSTEM ? std::string(std::strerror(errno)) : gai_strerror(rc)) + ")";
        if (liste != nullptr) {
            freeaddrinfo(liste);
        }
        return std::nullopt;
    }
    const addrinfo* gewaehlt = nullptr;
    for (const addrinfo* a = liste; a != nullptr; a = a->ai_next) {
        if (a->ai_family == AF_INET || (a->ai_family == AF_INET6 && gewaehlt == nullptr)) {
            gewaehlt = a;
            if (a->ai_family == AF_INET) {
                break;
            }
        }
    }
    char adresse[NI_MAXHOST] = "";
    const bool ok =
        gewaehlt != nullptr && getnameinfo(gewaehlt->ai_addr, gewaehlt->ai_addrlen, adresse,
                                           sizeof adresse, nullptr, 0, NI_NUMERICHOST) == 0;
    // gewaehlt points into the list, so the list may go only now that getnameinfo has written the
    // address as text into the buffer.
    freeaddrinfo(liste);
    if (!ok) {
        fehler = wert + ": the host name has no IPv4 or IPv6 address";
        return std::nullopt;
    }
    return std::string(adresse);
}

// Splits at the last colon, or behind the closing bracket; text without a colon is a port alone.
// Only the shape and the port are tested, the address part is handed back as it stands. On false,
// port is untouched, while adresse may already hold a piece of the text.
bool lese_http_adresse(const std::string& text, std::string& adresse, std::uint16_t& port) {
    std::string_view t = text;
    std::string_view port_text = t;
    adresse.clear();
    if (!t.empty() && t.front() == '[') {
        // In "[::1]:5580" the "]:" is at index 4: the three characters from index 1 are the
        // address "::1", and the port begins at index 6. Brackets with no port behind them are
        // refused.
        auto zu = t.find("]:");
        if (zu == std::string_view::npos) {
            return false;
        }
        adresse = std::string(t.substr(1, zu - 1));
        port_text = t.substr(zu + 2);
    } else if (auto d = t.rfind(':'); d != std::string_view::npos) {
        adresse = std::string(t.substr(0, d));
        port_text = t.substr(d + 1);
        // An empty address, as in ":5580", is refused; whoever leaves it out leaves out the colon
        // too. "::1:5580" would split into "::1" and 5580, but could just as well be one IPv6
        // address.
        if (adresse.empty() || adresse.find(':') != std::string::npos) {
            return false; // an IPv6 address goes in brackets
        }
    }
    unsigned wert = 0;
    auto [ende, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), wert);
    // The number is read into a type wider than the port, so that 70000 is seen as too large
    // instead of being cut to 4464.
    if (ec != std::errc() || ende != port_text.data() + port_text.size() || wert > 65535) {
        return false;
    }
    port = static_cast<std::uint16_t>(wert);
    return true;
}

namespace {

// The flag a switch sets, for the options that take no value; nothing for the others.
bool* schalter(Optionen& o, const std::string& name) {
    // The pointers returned lead into o itself: the caller sets the flag through them, and o has
    // to stay in place meanwhile.
    if (name == "--help") {
        return &o.hilfe;
    }
    if (name == "--version") {
        return &o.version;
    }
    if (name == "--rejoin-any-address") {
        return &o.einstellungen.vorgaben.rejoin_jede_adresse;
    }
    if (name == "--check-ratings") {
        return &o.wertungen_pruefen;
    }
    return nullptr;
}

// The options whose value is not a number.
bool nimmt_text(const std::string& name) {
    // Each name here needs its own branch in setze_wert. One without would fall through to the
    // numeric case there, where zahl_option finds no row and its null result is dereferenced.
    return name == "--listen" || name == "--state" || name == "--http" || name == "--http-host" ||
           name == "--bot-level" || name == "--against" || name == "--evaluation";
}

// --http-host: a name the web side is reached by. An address or a port is no such name: the
// web side takes every IP address and every port as they come.
std::string setze_http_host(Optionen& o, const std::string& wert) {
    const std::string falsch = "invalid value '" + wert + "' for --http-host";
    // The brackets come off only for the address test, so that "[::1]" is recognised as the
    // address ::1 and gets the message about IP addresses.
    const bool klammern = wert.size() > 2 && wert.front() == '[' && wert.back() == ']';
    if (ist_ip_adresse(klammern ? wert.substr(1, wert.size() - 2) : wert)) {
        return falsch + " (a host name: IP addresses are always accepted)";
    }
    // Asked before rechnername so that "spiel.example.org:5580" gets the message about the port
    // rather than the general one.
    if (mit_port(wert)) {
        return falsch + " (a host name without a port: every port is accepted)";
    }
    auto name = web::rechnername(wert);
    if (!name) {
        return falsch + " (a host name, e.g. spiel.example.org)";
    }
    // Keeps the form rechnername returns, not the text typed. Repeated options add up here,
    // whereas for the other options with a value the last one given wins.
    o.http_hosts.push_back(std::move(*name));
    return {};
}

// --bot-level or --against. Random play is for the simulation's other seats only: a server's
// bots play at one of the levels.
std::string setze_spielweise(Optionen& o, const std::string& name, const std::string& wert,
                             bool& gegner_gesetzt) {
    auto w = spielweise_aus(wert);
    bool erlaubt = w && (name == "--against" || *w != Spielweise::Zufall);
    if (!erlaubt) {
        return "invalid value '" + wert + "' for " + name + " (" +
               (name == "--against" ? "random, " : "") + "easy, normal or strong)";
    }
    if (name == "--bot-level") {
        o.einstellungen.bot_stufe = *w;
    } else {
        // Reached only for --against, as setze_wert passes no names but these two. The flag is
        // needed because an explicit "random" leaves gegner at its default value.
        o.gegner = *w;
        gegner_gesetzt = true;
    }
    return {};
}

// Checks the value against the row and hands it to the row's setter, so o changes only for a value
// in range. For --port, 70000 gives "invalid value '70000' for --port (a whole number 0-65535)".
std::string setze_zahl(Optionen& o, const ZahlOption& z, const std::string& wert) {
    auto n = zahl(wert, z.min, z.max);
    if (!n) {
        return "invalid value '" + wert + "' for " + z.name + " (a whole number " +
               std::to_string(z.min) + "-" + std::to_string(z.max) + ")";
    }
    z.setze(o, *n);
    return {};
}

// Sets an option that takes a value, known to be one (a number or nimmt_text). What is wrong
// with the value, or nothing.
std::string setze_wert(Optionen& o, const std::string& name, const std::string& wert,
                       bool& gegner_gesetzt) {
    if (name == "--listen") {
        // An empty value can arrive as "--listen=" or as an empty argument. Beyond that the text
        // is not examined here; whether it is an address or a name that resolves shows in
        // listen_adresse.
        if (wert.empty()) {
            return "--listen needs an address";
        }
        o.einstellungen.listen = wert;
        return {};
    }
    if (name == "--http") {
        // Parsed only to refuse a bad form early: both results are dropped and the text is stored
        // as typed, so whoever uses o.http has to split it again.
        std::string adresse;
        std::uint16_t port = 0;
        if (!lese_http_adresse(wert, adresse, port)) {
            return "invalid value '" + wert +
                   "' for --http ([ADDRESS:]PORT, e.g. 5580, 0.0.0.0:5580 or [::1]:5580)";
        }
        o.http = wert;
        return {};
    }
    if (name == "--http-host") {
        return setze_http_host(o, wert);
    }
    if (name == "--state") {
        if (wert.empty()) {
            return "--state needs a file (or 'none')";
        }
        o.zustand = wert;
        return {};
    }
    if (name == "--evaluation") {
        if (wert.empty()) {
            return "--evaluation needs a file";
        }
        o.bewertung = wert;
        return {};
    }
    if (name == "--bot-level" || name == "--against") {
        return setze_spielweise(o, name, wert, gegner_gesetzt);
    }
    // zahl_option cannot give null here: lese_optionen lets through only names from the table or
    // from nimmt_text, and those of nimmt_text have all returned above.
    return setze_zahl(o, *zahl_option(name), wert);
}

} // namespace

OptionenErgebnis lese_optionen(const std::vector<std::string>& argumente) {
    Optionen o;
    bool gegner_gesetzt = false;
    for (std::size_t i = 0; i < argumente.size(); ++i) {
        std::string name = argumente[i];
        std::optional<std::string> wert;
        // Splits at the first '=', so the value may contain more of them: "--state=a=b" gives the
        // name "--state" and the value "a=b". A value that is set but empty ("--state=") differs
        // from an unset one, which takes the next argument.
        if (auto gleich = name.find('='); name.rfind("--", 0) == 0 && gleich != std::string::npos) {
            wert = name.substr(gleich + 1);
            name = name.substr(0, gleich);
        }
        // Switches are settled before the step that fetches a value, so the argument after a
        // switch is read as an option of its own. --help does not end the parse: a bad argument
        // behind it is still an error.
        if (bool* flagge = schalter(o, name)) {
            if (wert) {
                return {std::nullopt, name + " takes no value"};
            }
            *flagge = true;
            continue;
        }
        if (zahl_option(name) == nullptr && !nimmt_text(name)) {
            return {std::nullopt, "unknown option '" + name + "'"};
        }
        if (!wert) {
            if (i + 1 >= argumente.size()) {
                return {std::nullopt, "option " + name + " needs a value"};
            }
            // The next argument is taken as it is, even if it starts with dashes: "--state --http"
            // names a file "--http". Advancing i keeps the loop from reading it again as an
            // option.
            wert = argumente[++i];
        }
        if (std::string fehler = setze_wert(o, name, *wert, gegner_gesetzt); !fehler.empty()) {
            return {std::nullopt, fehler};
        }
    }
    // Checked after the loop so that the order of the options does not matter. --threads accepts
    // nothing below 1, so 0 means that it was not given.
    if (!o.simulate && (gegner_gesetzt || o.threads != 0)) {
        return {std::nullopt, "--against and --threads only apply to --simulate"};
    }
    if (!o.http_hosts.empty() && !o.http) {
        return {std::nullopt, "--http-host only applies with --http"};
    }
    if (o.wertungen_pruefen && (o.simulate || o.export_nr)) {
        return {std::nullopt, "--check-ratings runs on its own, without --simulate or --export"};
    }
    return {o, {}};
}

} // namespace zb::server
