// SPDX-License-Identifier: MIT
// Started games kept on disk, so that a crash, a kill or a restart of the server loses none.
//
// One SQLite file. Each write of a game is one transaction, and the server makes it before it
// answers the request that changed the game, so whatever a player has seen survives the
// process. The module knows Partie values and SQL; nothing of sockets, clocks or how the rules
// work. A file is trusted only after it has been checked whole: anything else is refused
// without a byte of it being changed.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "server/spiel/analyse.h"
#include "server/spiel/partie.h"

namespace zb::server {

class Datei;
class Partien;
class Archiv;
class Analysen;

// What a state file held when it was opened.
struct Geladen {
    std::vector<Partie> partien; // the started, unfinished games as last written
    PartieNr letzte_nummer = 0;  // the highest game number the file has seen
};

// A finished game as kept on file, for those who look back at it.
struct BeendetePartie {
    PartieNr nummer = 0;
    std::optional<std::int64_t> begonnen_ms; // wall clock, ms since the epoch
    std::int64_t beendet_ms = 0;
    std::string bot_stufe; // the level its bot seats played ("easy", "normal", "strong")
    using Sitz = Ausgang::Sitz;
    std::array<Sitz, ANZAHL_FARBEN> plaetze;
    Spiel endstand; // its placings among it

    Ausgang ausgang() const {
        return {nummer, beendet_ms, bot_stufe, plaetze, endstand.platzierung};
    }
};

// Where a page of finished games, newest first, goes on: with the games that ended before
// `beendet_ms`, and of those that ended in that very millisecond (several may end in one turn
// of the server's timer), the ones numbered below `nummer`; 0 takes none of them.
struct BeendetVor {
    std::int64_t beendet_ms = 0;
    PartieNr nummer = 0;
    bool operator==(const BeendetVor&) const = default;
};

// Failures come back as false (or nothing) with their reason: no exception leaves it.
class Speicher {
  public:
    // Opens the state file, creating it and its folders when missing, takes the lock that keeps
    // any second server off it until this one ends, and reads its games. Nothing on failure:
    // `fehler` then names the file and what is wrong with it, and the file is left as it was.
    static std::unique_ptr<Speicher> oeffne(const std::string& pfad, Geladen& geladen,
                                            std::string& fehler);
    ~Speicher();
    Speicher(const Speicher&) = delete;
    Speicher& operator=(const Speicher&) = delete;

    // Writes the game whole in one transaction. False, with the reason, when that failed; the
    // file then holds the game as it was last written, and the next call writes it whole again.
    bool schreibe(const Partie& p, std::string& fehler);
    // Takes a game off the file (given up, or finished and not to be kept); nothing to do for
    // one never written. A game written as finished stays: it is only forgotten here, and
    // leaves the file through raeume_auf.
    bool entferne(PartieNr nummer, std::string& fehler);
    // Removes up to `hoechstens` finished games that ended before `grenze_ms` (wall clock),
    // oldest first (by end time, then number), in one transaction. The number removed, or
    // nothing on failure; with `weg`, their numbers are added there once removed.
    std::optional<std::size_t> raeume_auf(std::int64_t grenze_ms, std::size_t hoechstens,
                                          std::string& fehler,
                                          std::vector<PartieNr>* weg = nullptr);

    // Opens a state file for reading only: neither it nor anything beside it is changed, and no
    // lock is taken. Only the reading functions below may be used on it. Nothing on failure,
    // with the reason.
    static std::unique_ptr<Speicher> oeffne_lesend(const std::string& pfad, std::string& fehler);

    // Finished games, newest first: at most `grenze` of those before `vor` (all when not
    // given), by end time and then number; or of those with a seat of the name `name`, by game
    // number (the order they began in).
    std::optional<std::vector<BeendetePartie>>
    beendete(std::size_t grenze, std::optional<BeendetVor> vor, std::string& fehler);
    std::optional<std::vector<BeendetePartie>>
    beendete_von(const std::string& name, std::size_t grenze, std::string& fehler);
    // One finished game; nothing when the file has no finished game of that number (`fehler`
    // then stays empty) or on failure (with the reason).
    std::optional<BeendetePartie> beendete_partie(PartieNr nummer, std::string& fehler);
    // A game's log as on file, oldest first; nothing on failure.
    std::optional<std::vector<Aktion>> protokoll(PartieNr nummer, std::string& fehler);
    // Up to `hoechstens` entries of a game's log after its first `ab`: a long log can be read a
    // slice at a time between other work. Fewer than `hoechstens` once the log is whole;
    // nothing on failure.
    std::optional<std::vector<Aktion>>
    protokoll_stueck(PartieNr nummer, std::size_t ab, std::size_t hoechstens, std::string& fehler);
    // Every finished game's outcome, in the order they finished (by end time, then number), for
    // the ratings. False on failure, with the reason; `jedes` may have seen some games then.
    bool alle_ausgaenge(const std::function<void(const Ausgang&)>& jedes, std::string& fehler);

    // The analysis of a finished game, kept once made (see analyse.h). Nothing when the game
    // has none yet or is not on file (`fehler` then stays empty) or on failure (with it).
    std::optional<Analyse> analyse(PartieNr nummer, std::string& fehler);
    // Keeps a finished game's analysis; false with the reason on failure, or when the game is
    // not on file as finished (it went meanwhile: there is nothing to keep it for).
    bool schreibe_analyse(PartieNr nummer, const Analyse& analyse, std::string& fehler);
    // Finished games without an analysis, newest first, at most `grenze`.
    std::optional<std::vector<PartieNr>> ohne_analyse(std::size_t grenze, std::string& fehler);
    // Finished games numbered after `nach` whose analysis was made by another evaluation than
    // `bewertung` (an Analyse's `bewertung`), oldest first, at most `grenze`.
    std::optional<std::vector<PartieNr>> veraltete_analysen(const std::string& bewertung,
                                                            PartieNr nach, std::size_t grenze,
                                                            std::string& fehler);

    const std::string& pfad() const;

  private:
    explicit Speicher(std::string pfad);
    bool bereite_vor(Geladen& geladen, std::string& fehler);

    // The file, declared first so that it goes last: the parts finalise their statements before
    // it closes the connection.
    std::unique_ptr<Datei> datei_;
    std::unique_ptr<Partien> partien_;   // the running games, written and taken off
    std::unique_ptr<Archiv> archiv_;     // the finished games, read back
    std::unique_ptr<Analysen> analysen_; // their analyses
};

// The state file's default place: $XDG_STATE_HOME/zwirbelbahn/server.sqlite3, or
// ~/.local/state/zwirbelbahn/server.sqlite3 when that variable is unset or not an absolute
// path. Nothing when there is no home folder either.
std::optional<std::string> standard_zustand_datei(const char* xdg_state_home, const char* home);

// Why the system refused the state file or one of its folders (errno `fehlernummer`), for the
// operator: for a missing permission the path it lacks (`wo`) and what to do about it,
// otherwise the system's words.
std::string zugriffsfehler(int fehlernummer, const std::string& wo);

// A seam for tests only; the server never sets it. When set, the module calls it at these
// points, so that a test can throw there or let another user of the file act there.
enum class Testpunkt {
    VorDerSperre, // the file is open, its lock not yet taken
    ImSchreiben,  // inside a write's transaction, after the game's row
};
extern std::function<void(Testpunkt)> speicher_testpunkt;

} // namespace zb::server
