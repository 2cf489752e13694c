// SPDX-License-Identifier: MIT
// Small pieces every part of the state file uses: statements that finalise themselves, the
// one-off queries of the opening, and the turning of an exception into a reason, since no
// exception leaves the module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "server/speicher/speicher.h"

struct sqlite3;
struct sqlite3_stmt;

namespace zb::server {

// A prepared statement, finalised when it goes. Each part of the file prepares the statements it
// runs once, when the file is opened, and keeps them as long as the connection.
class Anweisung {
  public:
    Anweisung() = default;
    // A statement for a one-off query. One that failed to prepare is null, and stepping it fails
    // with SQLite's reason, so the caller need not check twice.
    Anweisung(sqlite3* db, const char* sql);
    ~Anweisung();
    Anweisung(const Anweisung&) = delete;
    Anweisung& operator=(const Anweisung&) = delete;

    sqlite3_stmt* get() const { return s_; }

  private:
    friend bool bereite_anweisungen_vor(sqlite3*,
                                        std::initializer_list<std::pair<Anweisung*, const char*>>,
                                        std::string&);
    sqlite3_stmt* s_ = nullptr;
};

// Prepares each statement of `liste` to be kept for the connection's life. False, with the
// reason, when one of them fails.
bool bereite_anweisungen_vor(sqlite3* db,
                             std::initializer_list<std::pair<Anweisung*, const char*>> liste,
                             std::string& fehler);

// Binds a count as a LIMIT; SQLite's integers end below the largest size_t.
void binde_grenze(sqlite3_stmt* st, int stelle, std::size_t grenze);

// Steps a query whose first column is a game number to its end, collecting the numbers. SQLite's
// result code of the last step: SQLITE_DONE when all were read.
int sammle_nummern(sqlite3_stmt* st, std::vector<PartieNr>& nummern);
// The same for a query bound and ready, which is reset afterwards whatever happens: the numbers,
// or nothing with SQLite's reason (or the exception's) in `fehler`.
std::optional<std::vector<PartieNr>> lies_nummern(sqlite3_stmt* st, std::string& fehler);

// Hands out the reason for a failure that came as an exception, called from a catch block.
void nenne_ausnahme(std::string& fehler) noexcept;

// Runs a read that may throw (a failed allocation) and gives what it gives: nothing then, with
// the reason.
template <class F> auto ohne_ausnahme(std::string& fehler, F lesen) -> decltype(lesen()) {
    try {
        return lesen();
    } catch (...) {
        nenne_ausnahme(fehler);
    }
    return std::nullopt;
}

// Calls the tests' seam, when one is set.
void testpunkt(Testpunkt wo);

} // namespace zb::server
