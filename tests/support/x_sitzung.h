// SPDX-License-Identifier: MIT
// Running the real programs for tests: child processes that never outlive a test, a private
// Xvfb display, the paths of the built client and server, and the files they leave.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

namespace zb::test {

// The full path of a program on PATH, or empty.
std::string finde_programm(const std::string& name);

// A program a test runs, and the Debian package that has it.
struct Werkzeug {
    const char* programm;
    const char* paket;
};
// What to install when some of the programs are not on PATH; empty when all of them are.
std::string fehlende_werkzeuge(std::initializer_list<Werkzeug> werkzeuge);
// True in CI: the environment variable CI is "true".
bool in_ci();

// Ends a test (or its SetUp) whose tools are missing, with the hint: skipped on a developer's
// machine, failed in CI, where scripts/install-deps has installed every tool the tests use.
#define ZB_WERKZEUG_FEHLT(hinweis)                                                                 \
    do {                                                                                           \
        if (::zb::test::in_ci()) {                                                                 \
            FAIL() << (hinweis);                                                                   \
        } else {                                                                                   \
            GTEST_SKIP() << (hinweis);                                                             \
        }                                                                                          \
    } while (false)

// The built client and server: ZB_CLIENT_BIN / ZB_SERVER_BIN (the tests' main sets both).
std::string client_programm();
std::string server_programm();

// Reads a whole file; empty when it cannot be read.
std::string lies_datei(const std::string& pfad);

// A fresh, empty folder for the running test: <temp>/<art>-<pid>-<test name>.
std::string frischer_ordner(const std::string& art);

// Standard output of a shell command.
std::string ausgabe(const std::string& befehl);

// A child process that is killed and reaped when the test ends, however it ends.
struct Kind {
    pid_t pid = -1;
    Kind() = default;
    Kind(const Kind&) = delete;
    Kind& operator=(const Kind&) = delete;
    ~Kind();
    // Exit status (as waitpid gives it) once the process has ended within the time, else nothing.
    std::optional<int> warte_auf_ende(std::chrono::milliseconds zeit);
    // True while the process has not ended.
    bool laeuft();

  private:
    std::optional<int> status_; // once reaped
};

// Starts a program with its arguments and extra environment entries ("NAME=value"); standard
// output and standard error go to the file `ausgabe_datei` (or /dev/null when empty).
bool starte(Kind& kind, const std::string& programm, const std::vector<std::string>& argumente,
            const std::vector<std::string>& umgebung, const std::string& ausgabe_datei = {});

// Starts Xvfb on a free display with a screen larger than the client's window; gives the
// display name (":N") or empty.
std::string starte_xvfb(const std::string& xvfb, Kind& kind);

} // namespace zb::test
