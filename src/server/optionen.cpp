/*
 * Turns the command line into an Optionen, or into one message about the first thing found wrong.
 * Each argument is split into a name and perhaps a value, then passes through stages: flags, the
 * check for known names, fetching the value, options with text values, and last the numeric ones,
 * which share one parser and differ in their limits. A name accepted by an early stage must be
 * handled by a later one. Rules that span several options are checked once all arguments are read.
 * The help and version texts are kept here too.
 */
#include "server/optionen.h"

#include <charconv>
#include <cstdint>

namespace zb::server {

// The ranges in this text are typed by hand and repeat the limits set in lese_optionen, so a
// change to one needs the same change in the other.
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
    "  --state PATH          the file that keeps started games, so that a crash or a\n"
    "                        restart loses none (default\n"
    "                        $XDG_STATE_HOME/zwirbelbahn/server.sqlite3, or\n"
    "                        ~/.local/state/zwirbelbahn/server.sqlite3 when that is\n"
    "                        unset); 'none' keeps everything in memory only\n"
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
    "  --version             show the version and exit\n"
    "  --help                show this help and exit\n"
    "\n"
    "One log line per join, leave, start, finish and protocol error goes to standard\n"
    "error. SIGINT (Ctrl+C) or SIGTERM stops the server.\n"
    "Exit status: 0 after a clean stop, 1 if the port cannot be opened or the state\n"
    "file cannot be used (not ours, corrupt, from a newer version, or in use by\n"
    "another server), 2 for a bad command line.\n";

// ZB_VERSION has to be a string literal, since the three pieces are joined at compile time.
const char* const VERSION_ZEILE = "zwirbelbahn-server " ZB_VERSION "\n";

namespace {

// A whole decimal number within [min, max]; nothing for anything else.
std::optional<std::uint64_t> zahl(const std::string& text, std::uint64_t min, std::uint64_t max) {
    // Unsigned, so from_chars accepts no sign: "-1" and "+5" both fail, as does a leading space.
    std::uint64_t wert = 0;
    const char* ende = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), ende, wert);
    // p != ende catches trailing text: for "12x" the parse succeeds with 12 but stops at the x. A
    // number too large for 64 bits sets ec instead of wrapping round.
    if (text.empty() || ec != std::errc() || p != ende || wert < min || wert > max) {
        return std::nullopt;
    }
    return wert;
}

// Both ends are allowed values.
struct Grenzen {
    std::uint64_t min;
    std::uint64_t max;
};

} // namespace

// Reading stops at the first error and drops the options gathered so far. An option given twice is
// no error; the later value replaces the earlier one.
OptionenErgebnis lese_optionen(const std::vector<std::string>& argumente) {
    Optionen o;
    // o.gegner starts as Zufall, so its value alone can't tell "--against random" from no
    // --against at all. The check after the loop needs that difference.
    bool gegner_gesetzt = false;
    for (std::size_t i = 0; i < argumente.size(); ++i) {
        std::string name = argumente[i];
        std::optional<std::string> wert;
        // Only arguments that begin with "--" are split, and at the first '=': "--state=a=b" gives
        // the name --state and the value a=b. "--port=" yields an empty value, which is not the
        // same as none and does not make the next argument the value.
        if (auto gleich = name.find('='); name.rfind("--", 0) == 0 && gleich != std::string::npos) {
            wert = name.substr(gleich + 1);
            name = name.substr(0, gleich);
        }
        if (name == "--help" || name == "--version" || name == "--rejoin-any-address") {
            // Even an empty value is refused, as in "--help=".
            if (wert) {
                return {std::nullopt, name + " takes no value"};
            }
            (name == "--help"      ? o.hilfe
             : name == "--version" ? o.version
                                   : o.einstellungen.vorgaben.rejoin_jede_adresse) = true;
            // Reading goes on after a flag, so "--help --nonsense" still ends in an error.
            continue;
        }
        // A new option with a value must be added here and also get its own branch below. Without
        // one it would pass as a number with no limits and end up in o.simulate.
        bool bekannt = name == "--listen" || name == "--port" || name == "--bot-delay-ms" ||
                       name == "--turn-timeout-s" || name == "--seed" || name == "--simulate" ||
                       name == "--state" || name == "--rejoin-window-s" ||
                       name == "--lobby-timeout-s" || name == "--max-connections" ||
                       name == "--max-per-address" || name == "--ipv6-prefix" ||
                       name == "--max-owed-mb" || name == "--exit-when-idle-s" ||
                       name == "--bot-level" || name == "--against" || name == "--threads";
        // Comes before the value is fetched, so a misspelt option at the end of the line is called
        // unknown and not said to lack a value.
        if (!bekannt) {
            return {std::nullopt, "unknown option '" + name + "'"};
        }
        if (!wert) {
            if (i + 1 >= argumente.size()) {
                return {std::nullopt, "option " + name + " needs a value"};
            }
            // Takes the next argument whatever it looks like: "--state --port" names a file called
            // --port. Moving i on keeps the loop from reading the value as an option.
            wert = argumente[++i];
        }
        if (name == "--listen") {
            // Only emptiness is checked here; whether the text is a usable address is not decided
            // in this function.
            if (wert->empty()) {
                return {std::nullopt, "--listen needs an address"};
            }
            o.einstellungen.listen = *wert;
            continue;
        }
        if (name == "--state") {
            if (wert->empty()) {
                return {std::nullopt, "--state needs a file (or 'none')"};
            }
            // Kept as typed, "none" included, so whoever reads zustand has to treat that word
            // specially.
            o.zustand = *wert;
            continue;
        }
        if (name == "--bot-level" || name == "--against") {
            auto w = spielweise_aus(*wert);
            // w is tested first because *w may only be read when the name was recognised. Zufall
            // is allowed for the opponents in a simulation but not as --bot-level, and the message
            // below lists "random" only for --against.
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
        // The full range stays in force only for --seed; the other options that get this far
        // narrow it below.
        Grenzen g{0, UINT64_MAX};
        if (name == "--port") {
            g = {0, 65535};
        } else if (name == "--bot-delay-ms") {
            g = {0, 3600000};
        } else if (name == "--turn-timeout-s") {
            g = {1, 86400};
        } else if (name == "--simulate") {
            // The upper limit fits an int, which is what o.simulate holds.
            g = {1, 1000000000};
        } else if (name == "--rejoin-window-s") {
            g = {0, 2592000};
        } else if (name == "--lobby-timeout-s") {
            g = {1, 86400};
        } else if (name == "--max-connections" || name == "--max-per-address") {
            g = {1, 1000000};
        } else if (name == "--threads") {
            g = {1, 256};
        } else if (name == "--ipv6-prefix") {
            g = {1, 128};
        } else if (name == "--max-owed-mb") {
            g = {1, 65536};
        } else if (name == "--exit-when-idle-s") {
            g = {1, 86400};
        }
        auto n = zahl(*wert, g.min, g.max);
        // The message quotes the limits just chosen: "--port 70000" is answered with "a whole
        // number 0-65535".
        if (!n) {
            return {std::nullopt, "invalid value '" + *wert + "' for " + name +
                                      " (a whole number " + std::to_string(g.min) + "-" +
                                      std::to_string(g.max) + ")"};
        }
        if (name == "--port") {
            // The casts in this chain lose nothing because zahl has already enforced the limits;
            // raising a limit means checking the target type as well.
            o.einstellungen.port = static_cast<std::uint16_t>(*n);
        } else if (name == "--bot-delay-ms") {
            o.einstellungen.vorgaben.bot_pause_ms = static_cast<std::int64_t>(*n);
        } else if (name == "--turn-timeout-s") {
            // Given in seconds but stored in milliseconds, so 45 becomes 45000. The cast comes
            // before the multiplication to keep it in 64 bits: the longest rejoin window, 2592000
            // s, gives 2592000000 ms, too much for a 32-bit int.
            o.einstellungen.vorgaben.zug_frist_ms = static_cast<std::int64_t>(*n) * 1000;
        } else if (name == "--rejoin-window-s") {
            o.einstellungen.vorgaben.rejoin_fenster_ms = static_cast<std::int64_t>(*n) * 1000;
        } else if (name == "--lobby-timeout-s") {
            o.einstellungen.vorgaben.lobby_frist_ms = static_cast<std::int64_t>(*n) * 1000;
        } else if (name == "--max-connections") {
            o.einstellungen.max_verbindungen = static_cast<std::size_t>(*n);
        } else if (name == "--max-per-address") {
            o.einstellungen.max_pro_adresse = static_cast<std::size_t>(*n);
        } else if (name == "--ipv6-prefix") {
            o.einstellungen.vorgaben.ipv6_praefix = static_cast<int>(*n);
        } else if (name == "--max-owed-mb") {
            // MiB to bytes: 64 becomes 67108864.
            o.einstellungen.max_ausgang_gesamt = static_cast<std::size_t>(*n) << 20;
        } else if (name == "--exit-when-idle-s") {
            o.einstellungen.leerlauf_ende = std::chrono::seconds(*n);
        } else if (name == "--seed") {
            o.einstellungen.seed = *n;
            // Any number is a valid seed, 0 too, so a separate flag records that one was given.
            o.seed_gesetzt = true;
        } else if (name == "--threads") {
            o.threads = static_cast<int>(*n);
        } else {
            // Only --simulate is left at this point.
            o.simulate = static_cast<int>(*n);
        }
    }
    // Waits until the loop is done because options may come in any order: "--threads 4 --simulate
    // 100" is fine. threads != 0 means it was given, as its lowest allowed value is 1.
    if (!o.simulate && (gegner_gesetzt || o.threads != 0)) {
        return {std::nullopt, "--against and --threads only apply to --simulate"};
    }
    return {o, {}};
}

} // namespace zb::server
