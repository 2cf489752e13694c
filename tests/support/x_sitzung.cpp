// SPDX-License-Identifier: MIT
#include "support/x_sitzung.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <thread>

namespace zb::test {

using namespace std::chrono_literals;

// Finds the tools a test needs, starts programs by fork and exec, and collects their output and
// exit status. A Kind owns one child through its pid: starte and starte_xvfb fill it in,
// warte_auf_ende reaps the child and sets the pid back to -1, and the destructor kills what is
// still running. Starting overwrites the pid, so pass a Kind that holds no running child.
std::string finde_programm(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream teile(path ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(teile, dir, ':')) {
        const std::string voll = dir + "/" + name;
        if (!dir.empty() && ::access(voll.c_str(), X_OK) == 0) {
            return voll;
        }
    }
    return {};
}

std::string lies_datei(const std::string& pfad) {
    std::ifstream f(pfad, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string frischer_ordner(const std::string& art) {
    namespace fs = std::filesystem;
    // The process id and the test name keep test processes running side by side apart.
    // current_test_info() is null outside a running test, so call this only from within one.
    const fs::path ordner = fs::path(::testing::TempDir()) /
                            (art + "-" + std::to_string(::getpid()) + "-" +
                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(ordner);
    fs::create_directories(ordner);
    return ordner.string();
}

std::string fehlende_werkzeuge(std::initializer_list<Werkzeug> werkzeuge) {
    std::string programme;
    std::string pakete;
    for (const Werkzeug& w : werkzeuge) {
        if (finde_programm(w.programm).empty()) {
            programme += programme.empty() ? "" : ", ";
            programme += w.programm;
            pakete += std::string(" ") + w.paket;
        }
    }
    if (programme.empty()) {
        return {};
    }
    return "not on PATH: " + programme + " (Debian: apt-get install" + pakete +
           "; scripts/install-deps installs every tool the tests use)";
}

bool in_ci() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

namespace {

std::string aus_umgebung(const char* name) {
    const char* wert = std::getenv(name);
    return wert != nullptr ? wert : "";
}

} // namespace

std::string client_programm() {
    return aus_umgebung("ZB_CLIENT_BIN");
}
std::string server_programm() {
    return aus_umgebung("ZB_SERVER_BIN");
}

std::string ausgabe(const std::string& befehl) {
    std::string out;
    if (FILE* f = ::popen(befehl.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, f)) {
            out += buf;
        }
        ::pclose(f);
    }
    return out;
}

Kind::~Kind() {
    // The guard matters: kill with pid -1 would signal every process the user may signal.
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
}

std::optional<int> Kind::warte_auf_ende(std::chrono::milliseconds zeit) {
    const auto ende = std::chrono::steady_clock::now() + zeit;
    if (pid <= 0) {
        return status_; // reaped before: the same status again
    }
    while (pid > 0) {
        int status = 0;
        // Asked before the deadline is checked, so a wait of 0 ms still looks once. Clearing pid
        // after the reap keeps the destructor from killing a process that has since been given the
        // same number.
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            pid = -1;
            status_ = status;
            return status;
        }
        if (std::chrono::steady_clock::now() >= ende) {
            break;
        }
        std::this_thread::sleep_for(20ms);
    }
    return std::nullopt;
}

bool Kind::laeuft() {
    // Looking may reap the child; its status is kept, so a later warte_auf_ende still returns it.
    return pid > 0 && !warte_auf_ende(0ms).has_value();
}

bool starte(Kind& kind, const std::string& programm, const std::vector<std::string>& argumente,
            const std::vector<std::string>& umgebung, const std::string& ausgabe_datei) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(programm.c_str()));
    for (const std::string& a : argumente) {
        argv.push_back(const_cast<char*>(a.c_str()));
    }
    argv.push_back(nullptr);
    kind.pid = ::fork();
    if (kind.pid < 0) {
        return false;
    }
    if (kind.pid == 0) {
        for (const std::string& e : umgebung) {
            ::putenv(const_cast<char*>(e.c_str()));
        }
        const char* ziel = ausgabe_datei.empty() ? "/dev/null" : ausgabe_datei.c_str();
        const int fd = ::open(ziel, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        ::execv(programm.c_str(), argv.data());
        ::_exit(127);
    }
    // True means only that the fork worked. If the program cannot be executed, the child ends with
    // exit code 127, which shows up through warte_auf_ende.
    return true;
}

std::string starte_xvfb(const std::string& xvfb, Kind& kind) {
    int rohr[2];
    if (::pipe(rohr) != 0) {
        return {};
    }
    kind.pid = ::fork();
    if (kind.pid == 0) {
        ::close(rohr[0]);
        // Xvfb picks the display number itself and writes it to this descriptor, which stays open
        // across exec because pipe sets no close-on-exec flag.
        const std::string fd = std::to_string(rohr[1]);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        // -noreset keeps the keyboard map when the last client leaves.
        ::execl(xvfb.c_str(), "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-nolisten", "tcp",
                "-screen", "0", "1600x1200x24", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(rohr[1]);
    std::string nummer;
    pollfd p{rohr[0], POLLIN, 0};
    // The number may come in pieces, so read up to the newline, waiting at most 10 s for each
    // piece. The parent has closed its write end, so an Xvfb that dies, or a failed fork, gives
    // end of file here instead of a long wait.
    while (nummer.find('\n') == std::string::npos && ::poll(&p, 1, 10000) > 0) {
        char buf[16];
        const ssize_t n = ::read(rohr[0], buf, sizeof buf);
        if (n <= 0) {
            break;
        }
        nummer.append(buf, static_cast<std::size_t>(n));
    }
    ::close(rohr[0]);
    // Without the closing newline the number may be cut short and is not used. A complete "99\n"
    // becomes ":99".
    if (nummer.empty() || nummer.back() != '\n') {
        return {};
    }
    nummer.pop_back();
    return ":" + nummer;
}

} // namespace zb::test
