// SPDX-License-Identifier: MIT
// The command line: the parse table, and the binary's exit codes and clean stop on SIGTERM.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>

#include "server/dienst/loopback.h"
#include "server/programm/optionen.h"
#include "server/spiel/bewertung.h"
#include "server/spiel/bewertungsnetz.h"
#include "server/test_netz.h"
#include "support/x_sitzung.h"

extern char** environ;

namespace zb::server {
namespace {

TEST(Optionen, VorgabenOhneArgumente) {
    auto r = lese_optionen({});
    ASSERT_TRUE(r.optionen);
    const Einstellungen& e = r.optionen->einstellungen;
    EXPECT_EQ(e.listen, "0.0.0.0");
    EXPECT_EQ(e.port, 5555);
    EXPECT_EQ(e.vorgaben.bot_pause_ms, 700);
    EXPECT_EQ(e.vorgaben.zug_frist_ms, 45000);
    EXPECT_EQ(e.vorgaben.rejoin_fenster_ms, 1800000);
    EXPECT_FALSE(e.vorgaben.rejoin_jede_adresse);
    EXPECT_FALSE(r.optionen->zustand); // the user's default file
    EXPECT_FALSE(r.optionen->seed_gesetzt);
    EXPECT_FALSE(r.optionen->simulate);
    EXPECT_EQ(e.bot_stufe, Spielweise::Normal);
    EXPECT_EQ(r.optionen->gegner, Spielweise::Zufall);
    EXPECT_EQ(r.optionen->threads, 0);
    EXPECT_EQ(e.vorgaben.ipv6_praefix, 64);
    EXPECT_EQ(e.max_ausgang_gesamt, 64u << 20);
    EXPECT_EQ(e.leerlauf_ende.count(), 0); // runs until stopped
    EXPECT_EQ(e.beendete_behalten_tage, 90);
    EXPECT_FALSE(r.optionen->export_nr);
    EXPECT_FALSE(r.optionen->bewertung); // the weights installed beside the binary
    EXPECT_EQ(e.vorgaben.max_partien, 1000u);
}

TEST(Optionen, WerteMitLeerzeichenOderGleich) {
    auto r = lese_optionen({"--listen",
                            "127.0.0.1",
                            "--port=6000",
                            "--bot-delay-ms",
                            "0",
                            "--turn-timeout-s=3",
                            "--seed",
                            "18446744073709551615",
                            "--simulate",
                            "10",
                            "--state",
                            "none",
                            "--rejoin-window-s=0",
                            "--rejoin-any-address",
                            "--ipv6-prefix=56",
                            "--max-owed-mb",
                            "8",
                            "--max-games=2",
                            "--exit-when-idle-s",
                            "90",
                            "--keep-finished-days=0",
                            "--export",
                            "9223372036854775807",
                            "--evaluation=other.netz"});
    ASSERT_TRUE(r.optionen) << r.fehler;
    const Optionen& o = *r.optionen;
    EXPECT_EQ(o.einstellungen.listen, "127.0.0.1");
    EXPECT_EQ(o.einstellungen.port, 6000);
    EXPECT_EQ(o.einstellungen.vorgaben.bot_pause_ms, 0);
    EXPECT_EQ(o.einstellungen.vorgaben.zug_frist_ms, 3000);
    EXPECT_EQ(o.einstellungen.seed, 18446744073709551615ull);
    EXPECT_TRUE(o.seed_gesetzt);
    EXPECT_EQ(o.simulate, 10);
    EXPECT_EQ(o.zustand, "none");
    EXPECT_EQ(o.einstellungen.vorgaben.rejoin_fenster_ms, 0);
    EXPECT_TRUE(o.einstellungen.vorgaben.rejoin_jede_adresse);
    EXPECT_EQ(o.einstellungen.vorgaben.ipv6_praefix, 56);
    EXPECT_EQ(o.einstellungen.max_ausgang_gesamt, 8u << 20);
    EXPECT_EQ(o.einstellungen.vorgaben.max_partien, 2u);
    EXPECT_EQ(o.einstellungen.leerlauf_ende, std::chrono::seconds(90));
    EXPECT_EQ(o.einstellungen.beendete_behalten_tage, 0);
    EXPECT_EQ(o.export_nr, INT64_MAX);
    EXPECT_EQ(o.bewertung, "other.netz");

    struct Fall {
        std::vector<std::string> args;
        Spielweise stufe;
        Spielweise gegner;
        int threads;
    };
    for (const Fall& f : {
             Fall{{"--bot-level", "easy"}, Spielweise::Leicht, Spielweise::Zufall, 0},
             Fall{{"--bot-level=strong", "--simulate", "4", "--against", "normal", "--threads=2"},
                  Spielweise::Stark,
                  Spielweise::Normal,
                  2},
             Fall{{"--simulate=4", "--against=random"}, Spielweise::Normal, Spielweise::Zufall, 0},
         }) {
        auto s = lese_optionen(f.args);
        ASSERT_TRUE(s.optionen) << f.args[0] << ": " << s.fehler;
        EXPECT_EQ(s.optionen->einstellungen.bot_stufe, f.stufe) << f.args[0];
        EXPECT_EQ(s.optionen->gegner, f.gegner) << f.args[0];
        EXPECT_EQ(s.optionen->threads, f.threads) << f.args[0];
    }
}

TEST(Optionen, FehlerTabelle) {
    const std::vector<std::vector<std::string>> falsch = {
        {"--bogus"},
        {"-p", "5555"},
        {"5555"},
        {"--port"},
        {"--port", "65536"},
        {"--port", "-1"},
        {"--port", "55x"},
        {"--port", ""},
        {"--bot-delay-ms", "-5"},
        {"--turn-timeout-s", "0"},
        {"--seed", "abc"},
        {"--simulate", "0"},
        {"--help=1"},
        {"--version=1"},
        {"--listen", ""},
        {"--state"},
        {"--state", ""},
        {"--rejoin-window-s", "2592001"},
        {"--rejoin-any-address=yes"},
        {"--bot-level", "random"}, // a yardstick for the simulation, not a bot for people
        {"--bot-level", "hard"},
        {"--bot-level"},
        {"--simulate", "4", "--against", "strongest"},
        {"--against", "normal"}, // only the simulation has opponents to choose
        {"--simulate", "4", "--threads", "0"},
        {"--threads", "2"},
        {"--ipv6-prefix", "0"},
        {"--ipv6-prefix", "129"},
        {"--max-owed-mb", "0"},
        {"--max-games", "1"}, // no room for a single waiting game
        {"--max-games", "1000001"},
        {"--exit-when-idle-s", "0"},
        {"--http"},
        {"--http", ""},
        {"--http", "web"},
        {"--http", "::1:5580"}, // an IPv6 address goes in brackets
        {"--http", "[::1]"},
        {"--http", ":5580"},
        {"--http", "127.0.0.1:65536"},
        {"--http", "5580", "--http-host"},
        {"--http", "5580", "--http-host", ""},
        {"--http", "5580", "--http-host", "mein rechner"},
        {"--http", "5580", "--http-host", "spiel..lan"},
        {"--http", "5580", "--http-host", "-spiel.lan"},
        {"--http", "5580", "--http-host", "spiel.lan:8080"}, // every port is taken
        {"--http", "5580", "--http-host", "http://spiel.lan/"},
        {"--http", "5580", "--http-host", "127.0.0.1"}, // every address is taken
        {"--http", "5580", "--http-host", "[::1]"},
        {"--http", "5580", "--http-host", "*.spiel.lan"},
        {"--http-host", "spiel.lan"}, // no web side to name
        {"--http-max-clients", "0"},
        {"--http-max-owed-mb", "0"},
        {"--http-max-owed-mb", "65537"},
        {"--http-max-streams", "0"},
        {"--http-max-streams-per-address", "0"},
        {"--keep-finished-days", "36501"},
        {"--keep-finished-days", "-1"},
        {"--export", "0"},
        {"--export", "9223372036854775808"},
        {"--evaluation"},
        {"--evaluation", ""},
    };
    for (const auto& args : falsch) {
        auto r = lese_optionen(args);
        EXPECT_FALSE(r.optionen) << args[0];
        EXPECT_FALSE(r.fehler.empty()) << args[0];
    }
}

TEST(Optionen, HttpAdresse) {
    struct Fall {
        const char* text;
        const char* adresse;
        std::uint16_t port;
    };
    for (const Fall& f : {Fall{"5580", "", 5580}, Fall{"0.0.0.0:5580", "0.0.0.0", 5580},
                          Fall{"[::1]:8080", "::1", 8080}, Fall{"localhost:0", "localhost", 0}}) {
        auto r = lese_optionen({"--http", f.text, "--http-max-clients=10", "--http-max-owed-mb=4",
                                "--http-max-streams", "100", "--http-max-streams-per-address=3"});
        ASSERT_TRUE(r.optionen) << f.text << ": " << r.fehler;
        std::string adresse;
        std::uint16_t port = 1;
        ASSERT_TRUE(lese_http_adresse(*r.optionen->http, adresse, port));
        EXPECT_EQ(adresse, f.adresse);
        EXPECT_EQ(port, f.port);
        EXPECT_EQ(r.optionen->http_max_klienten, 10u);
        EXPECT_EQ(r.optionen->http_max_ausgang, 4u << 20);
        EXPECT_EQ(r.optionen->http_max_live, 100u);
        EXPECT_EQ(r.optionen->http_max_live_pro_netz, 3u);
    }
    EXPECT_FALSE(lese_optionen({}).optionen->http); // off unless asked for
    // The names the web side is reached by, as they are compared: lower case, no trailing dot.
    auto r = lese_optionen({"--http", "5580", "--http-host", "Spiel.Example.Org.",
                            "--http-host=proxy_1.lan", "--http-host", "localhost"});
    ASSERT_TRUE(r.optionen) << r.fehler;
    EXPECT_EQ(r.optionen->http_hosts,
              (std::vector<std::string>{"spiel.example.org", "proxy_1.lan", "localhost"}));
}

// What --listen stands for: an address as it is, a name by its first IPv4 address (the one the
// client picks for it). Anything else is refused before any look-up: no case here may send a
// query off this machine, so the only name is localhost, which /etc/hosts answers.
TEST(Optionen, ListenAdresse) {
    struct Fall {
        const char* text;
        const char* adresse; // nothing: refused, with `fehler` in the reason
        const char* fehler;
    };
    for (const Fall& f : {
             Fall{"127.0.0.1", "127.0.0.1", nullptr},
             Fall{"0.0.0.0", "0.0.0.0", nullptr},
             Fall{"::1", "::1", nullptr},
             Fall{"::", "::", nullptr},
             Fall{"localhost", "127.0.0.1", nullptr},
             Fall{"127.0.0.1:5555", nullptr, "the port goes to --port"},
             Fall{"127.1", nullptr, "address or a host name)"}, // getaddrinfo would take it
             Fall{"5555", nullptr, "address or a host name)"},
             Fall{"256.0.0.1", nullptr, "address or a host name)"},
             Fall{"mein rechner", nullptr, "address or a host name)"},
             Fall{"-rechner", nullptr, "address or a host name)"},
             Fall{"spiel..lan", nullptr, "address or a host name)"},
             Fall{"fe80::1%kein-solches-netz", nullptr, "address or a host name)"},
         }) {
        std::string fehler;
        auto a = listen_adresse(f.text, fehler);
        if (f.adresse) {
            EXPECT_EQ(a, f.adresse) << f.text << ": " << fehler;
        } else {
            EXPECT_FALSE(a) << f.text;
            EXPECT_NE(fehler.find("invalid value '" + std::string(f.text) + "' for --listen"),
                      std::string::npos)
                << fehler;
            EXPECT_NE(fehler.find(f.fehler), std::string::npos) << fehler;
        }
    }
}

// The binary, started as a child with its standard error in a file.
struct Lauf {
    pid_t pid = -1;
    std::string stderr_datei;
};

// ZB_SERVER_BIN when set, else the server next to this test program (both land in bin/).
std::string server_binary() {
    if (const char* bin = std::getenv("ZB_SERVER_BIN")) {
        return bin;
    }
    std::error_code ec;
    auto selbst = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (selbst.parent_path() / "zwirbelbahn-server").string();
}

Lauf starte_binary(const std::vector<std::string>& args, const std::string& name,
                   const std::string& programm = server_binary()) {
    Lauf l;
    l.stderr_datei = ::testing::TempDir() + name + ".stderr";
    std::vector<std::string> alle = {programm};
    alle.insert(alle.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : alle) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t aktionen;
    posix_spawn_file_actions_init(&aktionen);
    posix_spawn_file_actions_addopen(&aktionen, 2, l.stderr_datei.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&aktionen, 1, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&l.pid, argv[0], &aktionen, nullptr, argv.data(), environ) != 0) {
        l.pid = -1;
    }
    posix_spawn_file_actions_destroy(&aktionen);
    return l;
}

// The server's log once it says it listens (within 3 s), or all of it that came.
std::string log_bis_lauscht(const Lauf& l) {
    std::string log;
    for (int i = 0; i < 300 && log.find("listening on") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        log = test::lies_datei(l.stderr_datei);
    }
    return log;
}

// Its exit status, -1 for a signal. A child still running after a minute (every one here ends
// in well under a second) is killed and fails its test, rather than holding up the suite.
int warte(const Lauf& l) {
    int status = 0;
    for (int i = 0; waitpid(l.pid, &status, WNOHANG) == 0; ++i) {
        if (i == 6000) {
            kill(l.pid, SIGKILL);
            waitpid(l.pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Binary, ExitCodes) {
    struct Fall {
        std::vector<std::string> args;
        int code;
    };
    test::LaufenderServer belegt;
    for (const Fall& f : {Fall{{"--help"}, 0}, Fall{{"--version"}, 0}, Fall{{"--bogus"}, 2},
                          Fall{{"--port", "x"}, 2},
                          Fall{{"--listen", "127.0.0.1", "--port", std::to_string(belegt.port()),
                                "--state", "none"},
                               1},
                          // The web side's port in use is as bad as the game's.
                          Fall{{"--listen", "127.0.0.1", "--port", "0", "--state", "none", "--http",
                                "127.0.0.1:" + std::to_string(belegt.port())},
                               1}}) {
        Lauf l = starte_binary(f.args, "exit");
        ASSERT_GT(l.pid, 0);
        EXPECT_EQ(warte(l), f.code) << f.args[0];
        if (f.code == 1) {
            EXPECT_NE(test::lies_datei(l.stderr_datei).find("cannot listen"), std::string::npos);
        }
    }
}

// A bad command line ends with status 2 before anything is opened: the state file it names is
// not made, nor its folder. A port in use (status 1, a failure at run time) is found before the
// state file is opened as well.
TEST(Binary, FalscheBefehlszeileBeruehrtNichts) {
    const std::filesystem::path ordner = test::frischer_ordner("befehlszeile");
    const std::string datei = (ordner / "neu" / "state.sqlite3").string();
    test::LaufenderServer belegt;
    struct Fall {
        std::vector<std::string> args;
        int code;
        const char* meldung;
    };
    for (const Fall& f : {
             Fall{{"--listen", "127.0.0.1:5555"}, 2, "the port goes to --port"},
             Fall{{"--listen", "mein rechner"}, 2, "invalid value 'mein rechner' for --listen"},
             Fall{{"--listen", "localhost", "--port", "x"}, 2, "invalid value 'x' for --port"},
             Fall{{"--bogus"}, 2, "unknown option '--bogus'"},
             Fall{{"--exit-when-idle-s", "0"}, 2, "for --exit-when-idle-s"},
             Fall{{"--against", "normal"}, 2, "only apply to --simulate"},
             Fall{{"--http", "127.0.0.1:0", "--http-host", "spiel lan"},
                  2,
                  "invalid value 'spiel lan' for --http-host (a host name"},
             Fall{{"--listen", "127.0.0.1", "--port", std::to_string(belegt.port())},
                  1,
                  "cannot listen on 127.0.0.1:"},
         }) {
        std::vector<std::string> args = f.args;
        args.insert(args.end(), {"--state", datei});
        Lauf l = starte_binary(args, "befehlszeile");
        ASSERT_GT(l.pid, 0);
        EXPECT_EQ(warte(l), f.code) << f.args[0];
        const std::string meldung = test::lies_datei(l.stderr_datei);
        EXPECT_NE(meldung.find(f.meldung), std::string::npos) << meldung;
        EXPECT_FALSE(std::filesystem::exists(ordner / "neu")) << f.args[0];
    }
    std::filesystem::remove_all(ordner);
}

// Weights files spoilt the ways a file gets spoilt, from the good one: cut short, one digit
// changed (the leading digit of the first weight, so that the number surely differs), and a
// shape line that does not fit this program.
std::string abgeschnitten(const std::string& gut) {
    return gut.substr(0, gut.find('\n', gut.size() / 2) + 1);
}

std::string eine_ziffer_anders(std::string text) {
    std::size_t i = text.find("\nw1\n") + 4;
    while (text[i] == '-' || text[i] == '0' || text[i] == '.') {
        ++i;
    }
    text[i] = text[i] == '9' ? '8' : static_cast<char>(text[i] + 1);
    return text;
}

// The first weight's text replaced by `zahl`.
std::string erste_zahl(std::string text, const std::string& zahl) {
    const std::size_t anfang = text.find("\nw1\n") + 4;
    return text.replace(anfang, text.find(' ', anfang) - anfang, zahl);
}

std::string andere_form(std::string text) {
    const std::size_t kopf = text.find("\nnetz 1 ") + 8;
    const std::size_t ende = text.find(' ', kopf);
    return text.replace(kopf, ende - kopf, std::to_string(EINGABEN - 1));
}

void schreibe(const std::filesystem::path& datei, const std::string& text) {
    std::ofstream(datei, std::ios::binary) << text;
}

// Without good weights the server does not start: status 1 and one line on standard error that
// names the file and the fault, before the state file or a port is opened; --simulate alike.
TEST(Binary, OhneGuteBewertungStartetNichts) {
    const std::filesystem::path ordner = test::frischer_ordner("bewertung");
    const std::string gut = test::lies_datei(ZB_BEWERTUNG_DATEI);
    ASSERT_NE(gut.find("\ncrc32 "), std::string::npos);
    const std::string zustand = (ordner / "state.sqlite3").string();
    // How a case's file comes about: written with `inhalt`, not made, made a folder or a FIFO,
    // a (sparse) file one byte larger than any weights file, or `inhalt` is a path of the system.
    enum class Art { Text, Fehlt, Ordner, Fifo, Zu_gross, System };
    struct Fall {
        const char* name;
        Art art;
        std::string inhalt;
        const char* fehler;
    };
    const std::vector<Fall> faelle = {
        {"missing", Art::Fehlt, "", "No such file or directory"},
        {"empty", Art::Text, "", "not a weights file"},
        {"truncated", Art::Text, abgeschnitten(gut), "the file ends early"},
        {"one digit changed", Art::Text, eine_ziffer_anders(gut), "the checksum does not match"},
        {"wrong shape", Art::Text, andere_form(gut), "do not fit this program"},
        {"a folder", Art::Ordner, "", "it is a folder, not a file"},
        {"another file", Art::Text,
         std::string("SQLite format 3\0", 16) + std::string(4080, '\x01'), "not a weights file"},
        {"past a float's range", Art::Text, erste_zahl(gut, "1e39"), "not a number"},
        {"nan", Art::Text, erste_zahl(gut, "nan"), "not a number"},
        {"inf", Art::Text, erste_zahl(gut, "-inf"), "not a number"},
        // Every number finite and the checksum right, but every estimate NaN.
        {"sums that overflow", Art::Text,
         netz_schreiben(test::ueberlaufendes_netz(), "a test's overflowing weights"),
         "are unusable: at the opening, the chances to finish first ("},
        {"/dev/zero", Art::System, "/dev/zero", "it is not a regular file"},
        {"a FIFO", Art::Fifo, "", "it is not a regular file"},
        {"too large", Art::Zu_gross, "", "it is larger than any weights file"},
    };
    for (const Fall& f : faelle) {
        std::string datei = (ordner / (std::string(f.name) + ".netz")).string();
        switch (f.art) {
        case Art::Text:
            schreibe(datei, f.inhalt);
            break;
        case Art::Fehlt:
            break;
        case Art::Ordner:
            std::filesystem::create_directory(datei);
            break;
        case Art::Fifo:
            ASSERT_EQ(mkfifo(datei.c_str(), 0600), 0) << std::strerror(errno);
            break;
        case Art::Zu_gross:
            schreibe(datei, "");
            std::filesystem::resize_file(datei, groesste_netz_datei() + 1);
            break;
        case Art::System:
            datei = f.inhalt;
            break;
        }
        for (const std::vector<std::string>& args : {
                 std::vector<std::string>{"--listen", "127.0.0.1", "--port", "0", "--state",
                                          zustand, "--http", "127.0.0.1:0"},
                 std::vector<std::string>{"--simulate", "1"},
             }) {
            std::vector<std::string> alle = args;
            alle.insert(alle.end(), {"--evaluation", datei});
            Lauf l = starte_binary(alle, "bewertung");
            ASSERT_GT(l.pid, 0);
            EXPECT_EQ(warte(l), 1) << f.name << " " << args[0];
            const std::string meldung = test::lies_datei(l.stderr_datei);
            EXPECT_EQ(std::count(meldung.begin(), meldung.end(), '\n'), 1) << meldung;
            EXPECT_NE(meldung.find(datei), std::string::npos) << meldung;
            EXPECT_NE(meldung.find(f.fehler), std::string::npos) << f.name << ": " << meldung;
            EXPECT_FALSE(std::filesystem::exists(zustand)) << f.name;
        }
    }
    // A server copied away from its weights names the file it looked for beside itself.
    const std::filesystem::path kopie = ordner / "bin" / "zwirbelbahn-server";
    std::filesystem::create_directories(kopie.parent_path());
    std::filesystem::copy_file(server_binary(), kopie);
    Lauf ohne = starte_binary({"--port", "0", "--state", zustand}, "bewertung_fehlt", kopie);
    ASSERT_GT(ohne.pid, 0);
    EXPECT_EQ(warte(ohne), 1);
    const std::string meldung = test::lies_datei(ohne.stderr_datei);
    EXPECT_NE(
        meldung.find(
            (std::filesystem::canonical(ordner) / "share/zwirbelbahn/bewertung.netz").string() +
            ": No such file or directory (give --evaluation FILE"),
        std::string::npos)
        << meldung;
    EXPECT_FALSE(std::filesystem::exists(zustand));

    // Good weights of its own are the ones the server runs with, as its log says; and the
    // simulation plays with them.
    std::string fehler;
    auto netz = netz_lesen(gut, fehler);
    ASSERT_TRUE(netz) << fehler;
    Netz anders = *netz;
    anders.b2(0) += 0.5f;
    const std::string eigene = (ordner / "eigene.netz").string();
    schreibe(eigene, netz_schreiben(anders, "a test's own weights"));
    auto gelesen = netz_lesen(test::lies_datei(eigene), fehler);
    ASSERT_TRUE(gelesen) << fehler;
    ASSERT_NE(netz_kennung(*gelesen), test::test_netz().kennung);
    // An --export beside the simulation does not leave its strong seat without them.
    for (const std::vector<std::string>& args : {
             std::vector<std::string>{"--simulate", "1"},
             std::vector<std::string>{"--simulate", "1", "--bot-level", "strong", "--export", "3"},
         }) {
        std::vector<std::string> alle = args;
        alle.insert(alle.end(), {"--evaluation", eigene});
        Lauf s = starte_binary(alle, "bewertung_simulation");
        ASSERT_GT(s.pid, 0);
        EXPECT_EQ(warte(s), 0) << args.size() << " arguments: " << test::lies_datei(s.stderr_datei);
    }
    Lauf l = starte_binary(
        {"--listen", "127.0.0.1", "--port", "0", "--state", zustand, "--evaluation=" + eigene},
        "bewertung_gut");
    ASSERT_GT(l.pid, 0);
    EXPECT_NE(log_bis_lauscht(l).find("listening on"), std::string::npos);
    kill(l.pid, SIGTERM);
    EXPECT_EQ(warte(l), 0);
    const std::string log = test::lies_datei(l.stderr_datei);
    EXPECT_NE(log.find("evaluation " + netz_kennung(*gelesen)), std::string::npos) << log;
    std::filesystem::remove_all(ordner);
}

// A state file the system will not let the server make says so, with the path and what to do.
// Tests run as root, who may write anywhere a mode forbids; sysfs refuses new folders (EPERM) and
// files (EACCES) to root as well, so nothing is made there.
TEST(Binary, KeineBerechtigungFuerDenZustand) {
    if (!std::filesystem::is_directory("/sys/kernel")) {
        GTEST_SKIP() << "no sysfs at /sys";
    }
    struct Fall {
        const char* datei;
        const char* meldung;
    };
    for (const Fall& f : {
             Fall{"/sys/zwirbelbahn-test/state.sqlite3",
                  "state file /sys/zwirbelbahn-test/state.sqlite3: cannot create its folder "
                  "/sys/zwirbelbahn-test: permission denied on /sys; give --state a file in a "
                  "folder you may write to"},
             Fall{"/sys/zwirbelbahn-test.sqlite3",
                  "state file /sys/zwirbelbahn-test.sqlite3: cannot be created: permission denied "
                  "on /sys; give --state a file in a folder you may write to"},
         }) {
        Lauf l = starte_binary({"--listen", "127.0.0.1", "--port", "0", "--state", f.datei},
                               "berechtigung");
        ASSERT_GT(l.pid, 0);
        EXPECT_EQ(warte(l), 1) << f.datei;
        const std::string meldung = test::lies_datei(l.stderr_datei);
        EXPECT_NE(meldung.find(f.meldung), std::string::npos) << meldung;
        EXPECT_EQ(meldung.find("unable to open"), std::string::npos) << meldung;
    }
}

// A host name for --listen is resolved: localhost listens on 127.0.0.1.
TEST(Binary, ListenAufHostname) {
    Lauf l = starte_binary({"--listen", "localhost", "--port", "0", "--state", "none"}, "hostname");
    ASSERT_GT(l.pid, 0);
    const std::string log = log_bis_lauscht(l);
    EXPECT_NE(log.find("listening on 127.0.0.1:"), std::string::npos) << log;
    kill(l.pid, SIGTERM);
    EXPECT_EQ(warte(l), 0);
}

// A server started for one evening stops by itself, with status 0, once nobody has played for
// the idle time; here nobody ever came.
TEST(Binary, StopptNachLeerlaufVonSelbst) {
    Lauf l = starte_binary(
        {"--listen", "127.0.0.1", "--port", "0", "--state", "none", "--exit-when-idle-s", "1"},
        "leerlauf");
    ASSERT_GT(l.pid, 0);
    EXPECT_EQ(warte(l), 0);
    EXPECT_NE(test::lies_datei(l.stderr_datei).find("no player connected for 1 s: stopping"),
              std::string::npos);
}

TEST(Binary, SigtermStopptSauber) {
    Lauf l = starte_binary(
        {"--listen", "127.0.0.1", "--port", "0", "--seed", "1", "--state", "none"}, "sigterm");
    ASSERT_GT(l.pid, 0);
    const std::string log = log_bis_lauscht(l);
    ASSERT_NE(log.find("listening on"), std::string::npos) << log;
    kill(l.pid, SIGTERM);
    EXPECT_EQ(warte(l), 0);
    EXPECT_NE(test::lies_datei(l.stderr_datei).find("stopping (SIGTERM)"), std::string::npos);
}

} // namespace
} // namespace zb::server
