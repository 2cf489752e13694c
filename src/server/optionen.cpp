#include "server/optionen.h"

#include <charconv>
#include <cstdint>

namespace zb::server {

const char* const HILFE =
    "Usage: zwirbelbahn-server [OPTION]...\n"
    "Hosts Zwirbelbahn games: lobbies of four seats, bots on the free seats, chat.\n"
    "\n"
    "  --listen ADDR         IPv4 or IPv6 address to listen on (default 0.0.0.0, every\n"
    "                        interface; 127.0.0.1 for this computer only)\n"
    "  --port N              TCP port, 0-65535 (default 5555; 0 picks a free one)\n"
    "  --bot-delay-ms N      pause before each bot action, 0-3600000 ms (default 700)\n"
    "  --turn-timeout-s N    a human on turn who does nothing for N seconds has the turn\n"
    "                        played by the bot, 1-86400 (default 45)\n"
    "  --seed N              seed for the dice and the bots (default: random)\n"
    "  --bot-level LEVEL     how every bot plays, also the turn of a human who timed out:\n"
    "                        easy (captures and leaves the yard when it can, otherwise\n"
    "                        any move), normal (rules of thumb: capture, reach the lane,\n"
    "                        leave the yard, avoid fields in reach of an opponent; the\n"
    "                        default) or strong (weighs each move over every roll of the\n"
    "                        rest of its turn and of the next player's turn; well under\n"
    "                        a millisecond per move)\n"
    "  --simulate N          play N games without network, one seat at --bot-level and\n"
    "                        three at --against, with the same dice for both sides; print\n"
    "                        the seat's win rate with its 95 % interval, the games per\n"
    "                        second and, for strong, the think time; then exit\n"
    "  --against LEVEL       the three other seats of --simulate: random (the default),\n"
    "                        easy, normal or strong\n"
    "  --threads N           games --simulate plays at once, 1-256 (default: one per\n"
    "                        core); the figures other than time do not depend on it\n"
    "  --help                show this help and exit\n"
    "\n"
    "One log line per join, leave, start, finish and protocol error goes to standard\n"
    "error. SIGINT (Ctrl+C) or SIGTERM stops the server.\n"
    "Exit status: 0 after a clean stop, 1 if the port cannot be opened, 2 for a bad\n"
    "command line.\n";

namespace {

// A whole decimal number within [min, max]; nothing for anything else.
std::optional<std::uint64_t> zahl(const std::string& text, std::uint64_t min, std::uint64_t max) {
    std::uint64_t wert = 0;
    const char* ende = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), ende, wert);
    if (text.empty() || ec != std::errc() || p != ende || wert < min || wert > max) {
        return std::nullopt;
    }
    return wert;
}

struct Grenzen {
    std::uint64_t min;
    std::uint64_t max;
};

} // namespace

OptionenErgebnis lese_optionen(const std::vector<std::string>& argumente) {
    Optionen o;
    bool gegner_gesetzt = false;
    for (std::size_t i = 0; i < argumente.size(); ++i) {
        std::string name = argumente[i];
        std::optional<std::string> wert;
        if (auto gleich = name.find('='); name.rfind("--", 0) == 0 && gleich != std::string::npos) {
            wert = name.substr(gleich + 1);
            name = name.substr(0, gleich);
        }
        if (name == "--help") {
            if (wert) {
                return {std::nullopt, "--help takes no value"};
            }
            o.hilfe = true;
            continue;
        }
        bool bekannt = name == "--listen" || name == "--port" || name == "--bot-delay-ms" ||
                       name == "--turn-timeout-s" || name == "--seed" || name == "--simulate" ||
                       name == "--bot-level" || name == "--against" || name == "--threads";
        if (!bekannt) {
            return {std::nullopt, "unknown option '" + name + "'"};
        }
        if (!wert) {
            if (i + 1 >= argumente.size()) {
                return {std::nullopt, "option " + name + " needs a value"};
            }
            wert = argumente[++i];
        }
        if (name == "--listen") {
            if (wert->empty()) {
                return {std::nullopt, "--listen needs an address"};
            }
            o.einstellungen.listen = *wert;
            continue;
        }
        if (name == "--bot-level" || name == "--against") {
            auto w = spielweise_aus(*wert);
            bool erlaubt = w && (name == "--against" || *w != Spielweise::Zufall);
            if (!erlaubt) {
                return {std::nullopt, "invalid value '" + *wert + "' for " + name + " (" +
                                          (name == "--against" ? "random, " : "") +
                                          "easy, normal or strong)"};
            }
            if (name == "--bot-level") {
                o.einstellungen.bot_stufe = *w;
            } else {
                o.gegner = *w;
                gegner_gesetzt = true;
            }
            continue;
        }
        Grenzen g{0, UINT64_MAX};
        if (name == "--port") {
            g = {0, 65535};
        } else if (name == "--bot-delay-ms") {
            g = {0, 3600000};
        } else if (name == "--turn-timeout-s") {
            g = {1, 86400};
        } else if (name == "--simulate") {
            g = {1, 1000000000};
        } else if (name == "--threads") {
            g = {1, 256};
        }
        auto n = zahl(*wert, g.min, g.max);
        if (!n) {
            return {std::nullopt, "invalid value '" + *wert + "' for " + name +
                                      " (a whole number " + std::to_string(g.min) + "-" +
                                      std::to_string(g.max) + ")"};
        }
        if (name == "--port") {
            o.einstellungen.port = static_cast<std::uint16_t>(*n);
        } else if (name == "--bot-delay-ms") {
            o.einstellungen.zeiten.bot_pause_ms = static_cast<std::int64_t>(*n);
        } else if (name == "--turn-timeout-s") {
            o.einstellungen.zeiten.zug_frist_ms = static_cast<std::int64_t>(*n) * 1000;
        } else if (name == "--seed") {
            o.einstellungen.seed = *n;
            o.seed_gesetzt = true;
        } else if (name == "--threads") {
            o.threads = static_cast<int>(*n);
        } else {
            o.simulate = static_cast<int>(*n);
        }
    }
    if (!o.simulate && (gegner_gesetzt || o.threads != 0)) {
        return {std::nullopt, "--against and --threads only apply to --simulate"};
    }
    return {o, {}};
}

} // namespace zb::server
