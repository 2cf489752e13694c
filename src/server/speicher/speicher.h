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
#include <utility>
#include <vector>

#include "server/spiel/analyse.h"
#include "server/spiel/partie.h"
#include "server/spiel/wertung.h"

namespace zb::server {

class Datei;
class Freigabe;
class Partien;
class Protokolle;
class Archiv;
class Analysen;
class Wertungen;
class Wertungsabfragen;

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
    Spiel endstand;                     // its placings among it
    std::uint64_t chat_ausgelassen = 0; // chat lines its log left out (Partie::chat_ausgelassen)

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

// A name's rating after one of its games, as the file keeps it for the plots: a thinned series
// of some 128 to 256 points however many games (every s-th game, s a power of two, and the
// latest).
struct Wertungspunkt {
    std::int64_t spiel = 0; // the name's n-th rated game
    PartieNr nummer = 0;
    std::int64_t beendet_ms = 0;
    int platz = 0; // the best place the name took in that game
    Wertung wertung;
};

// What a recount of the ratings from the games on file found against the standings on file.
struct Wertungspruefung {
    std::size_t spiele = 0;                // games counted again
    std::size_t namen = 0;                 // names on file
    std::vector<std::string> unterschiede; // one line each; empty when all agree
};

// One window of a pass over the finished games on file: those in it that were asked for, and
// where the next window starts (nothing once the pass is through). A pass costs one scan in all,
// however many windows it is read in, and each window a bounded part of it.
struct Durchgang {
    std::vector<PartieNr> nummern;
    std::optional<PartieNr> weiter;
};

// A file rewritten whole (Speicher::verdichte): its size before and after, in bytes.
struct Verdichtet {
    std::int64_t vorher_bytes = 0;
    std::int64_t nachher_bytes = 0;
};

// What one slice of giving the file's free space back did (Speicher::gib_frei).
struct Freigegeben {
    std::int64_t seiten = 0; // pages given back
    std::int64_t bytes = 0;
    bool fertig = false; // no free page left to give back, and the file on disk has shrunk
};

// What a batch of packing older logs did.
struct Umgepackt {
    std::size_t gepackt = 0;
    std::vector<std::string> verdorben; // games whose rows do not read, left as they are, why
    bool fertig = false;                // no finished game's log is left in rows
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
    // A game's first write as finished counts it for the ratings, in the same transaction.
    bool schreibe(const Partie& p, std::string& fehler);
    // Takes a game off the file (given up, or finished and not to be kept); nothing to do for
    // one never written. A game written as finished stays: it is only forgotten here, and
    // leaves the file through raeume_auf.
    bool entferne(PartieNr nummer, std::string& fehler);
    // Removes up to `hoechstens` finished games that ended before `grenze_ms` (wall clock),
    // oldest first in the order the ratings counted them (which is the order they ended in,
    // but for a game that reached the file late), in one transaction. The ratings stay as
    // they are. The number removed, or nothing on failure; with `weg`, their numbers are added
    // there once removed.
    std::optional<std::size_t> raeume_auf(std::int64_t grenze_ms, std::size_t hoechstens,
                                          std::string& fehler,
                                          std::vector<PartieNr>* weg = nullptr);

    // Opens a state file for reading only: neither it nor anything beside it is changed, and no
    // lock is taken. Only the reading functions below may be used on it. Nothing on failure,
    // with the reason.
    static std::unique_ptr<Speicher> oeffne_lesend(const std::string& pfad, std::string& fehler);

    // Finished games, newest first by end time and then number: at most `grenze` of those before
    // `vor` (all when not given); or of those a name was rated in (a bot level's games under
    // its rating name, "Bot (normal)").
    std::optional<std::vector<BeendetePartie>>
    beendete(std::size_t grenze, std::optional<BeendetVor> vor, std::string& fehler);
    std::optional<std::vector<BeendetePartie>> beendete_von(const std::string& name,
                                                            std::size_t grenze,
                                                            std::optional<BeendetVor> vor,
                                                            std::string& fehler);
    // One finished game; nothing when the file has no finished game of that number (`fehler`
    // then stays empty) or on failure (with the reason).
    std::optional<BeendetePartie> beendete_partie(PartieNr nummer, std::string& fehler);
    // A game's log as on file, oldest first (a finished game's unpacked); nothing on failure,
    // and for a finished game whose packed log is spoilt, with the reason.
    std::optional<std::vector<Aktion>> protokoll(PartieNr nummer, std::string& fehler);
    // Up to `hoechstens` entries of a game's log after its first `ab`: a long log can be read a
    // slice at a time between other work. Fewer than `hoechstens` once the log is whole;
    // nothing on failure.
    std::optional<std::vector<Aktion>>
    protokoll_stueck(PartieNr nummer, std::size_t ab, std::size_t hoechstens, std::string& fehler);
    // Packs the logs that files of older versions keep in rows, up to `hoechstens` finished
    // games in one transaction, going on each call from where the last one stopped. Nothing on
    // failure, with the reason.
    std::optional<Umgepackt> packe_alte(std::size_t hoechstens, std::string& fehler);

    // The pages a delete frees stay in the file for later writes. A file this version made gives
    // them back to the system a slice at a time (gib_frei); one an older version made can only
    // once it has been rewritten whole (verdichte). Whether this one still needs that; nothing
    // on failure, with the reason.
    std::optional<bool> braucht_verdichtung(std::string& fehler);
    // Rewrites the whole file in one go, in the form that gives back space in slices: a while
    // for a large file, with room for a copy of it needed beside it. Nothing on failure, with the
    // reason; the file is then as it was.
    std::optional<Verdichtet> verdichte(std::string& fehler);
    // Gives one slice of the file's free space (256 pages, a few milliseconds) back to the
    // system; called again until it says it is done. Nothing on failure, with the reason.
    std::optional<Freigegeben> gib_frei(std::string& fehler);

    // The ratings as the file keeps them: every name's standing, one name's (nothing when it has
    // none, with `fehler` empty), one name's thinned series.
    std::optional<std::vector<std::pair<std::string, Spielerwertung>>>
    wertungen(std::string& fehler);
    std::optional<Spielerwertung> wertung(const std::string& name, std::string& fehler);
    std::optional<std::vector<Wertungspunkt>> wertungsverlauf(const std::string& name,
                                                              std::string& fehler);
    // Counts the ratings again from the games on file (after the basis the pruned ones left)
    // and sets them against the standings on file.
    std::optional<Wertungspruefung> pruefe_wertungen(std::string& fehler);

    // The analysis of a finished game, kept once made (see analyse.h). Nothing when the game
    // has none yet or is not on file (`fehler` then stays empty) or on failure (with it).
    std::optional<Analyse> analyse(PartieNr nummer, std::string& fehler);
    // Keeps a finished game's analysis; false with the reason on failure, or when the game is
    // not on file as finished (it went meanwhile: there is nothing to keep it for).
    bool schreibe_analyse(PartieNr nummer, const Analyse& analyse, std::string& fehler);
    // Of the next `fenster` finished games numbered below `vor` (from the newest when not given),
    // newest first, those without an analysis.
    std::optional<Durchgang> ohne_analyse(std::optional<PartieNr> vor, std::size_t fenster,
                                          std::string& fehler);
    // Of the next `fenster` analyses of games numbered after `nach`, oldest first, those made by
    // another evaluation than `bewertung` (an Analyse's `bewertung`).
    std::optional<Durchgang> veraltete_analysen(const std::string& bewertung, PartieNr nach,
                                                std::size_t fenster, std::string& fehler);

    const std::string& pfad() const;

  private:
    explicit Speicher(std::string pfad);
    bool bereite_vor(Geladen& geladen, std::string& fehler);

    // The file, declared first so that it goes last: the parts finalise their statements before
    // it closes the connection.
    std::unique_ptr<Datei> datei_;
    std::unique_ptr<Freigabe> freigabe_;     // its free space given back
    std::unique_ptr<Wertungen> wertungen_;   // the ratings, counted as games are written finished
    std::unique_ptr<Protokolle> protokolle_; // the games' logs, in rows and packed
    std::unique_ptr<Partien> partien_;       // the games, written and taken off
    std::unique_ptr<Archiv> archiv_;         // the finished games, read back
    std::unique_ptr<Analysen> analysen_;     // their analyses
    // The ratings as the record's readers ask for them.
    std::unique_ptr<Wertungsabfragen> wertungsabfragen_;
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
