// SPDX-License-Identifier: MIT
#include "server/speicher/speicher.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <string_view>

#include "server/spiel/bot.h"
#include "server/spiel/texte.h"
#include "shared/utf8.h"

namespace zb::server {

std::function<void(Testpunkt)> speicher_testpunkt;

namespace {

// Marks a file as ours in SQLite's header ("Zwb1"), so that a database of another program
// given by mistake is refused instead of being written into.
constexpr int ANWENDUNGS_ID = 0x5A776231;

// Each step brings a file from version i to i + 1, inside the transaction that opens it. A new
// version appends a step; the steps here never change, since files of every older version may
// still be out there. A new, empty file runs them all.
constexpr const char* SCHRITTE[] = {
    // 0 -> 1
    R"sql(
CREATE TABLE partie (
    nummer      INTEGER PRIMARY KEY,
    figuren     TEXT NOT NULL,    -- 16 progress values, colour by colour in turn order
    am_zug      INTEGER NOT NULL,
    wurf        INTEGER NOT NULL,
    zug_offen   INTEGER NOT NULL,
    wuerfe      INTEGER NOT NULL,
    platzierung TEXT NOT NULL     -- the colours in the order they finished
);
CREATE TABLE platz (
    partie  INTEGER NOT NULL,
    platz   INTEGER NOT NULL,
    name    TEXT NOT NULL,
    mensch  INTEGER NOT NULL,     -- a human holds or held the seat
    adresse TEXT NOT NULL,        -- the address that human last played from
    PRIMARY KEY (partie, platz)
) WITHOUT ROWID;
CREATE TABLE chat (
    partie INTEGER NOT NULL,
    nr     INTEGER NOT NULL,      -- the line's number in its game, 1 for the first line ever
    zeile  TEXT NOT NULL,
    PRIMARY KEY (partie, nr)
) WITHOUT ROWID;
CREATE TABLE zaehler (
    name TEXT PRIMARY KEY,
    wert INTEGER NOT NULL
) WITHOUT ROWID;
INSERT INTO zaehler VALUES ('letzte_partie', 0);
)sql",
    // 1 -> 2: the address whose leaving made a game wait, so that after a restart the game
    // counts against the network that left it under the waiting-games cap.
    R"sql(
ALTER TABLE partie ADD COLUMN verlassen_von TEXT NOT NULL DEFAULT '';
)sql",
    // 2 -> 3: every action of a game, and finished games kept with their log and placings
    // (a running game has no end time). Games of older files have no log before this step.
    R"sql(
ALTER TABLE partie ADD COLUMN bot_stufe TEXT NOT NULL DEFAULT 'normal';
ALTER TABLE partie ADD COLUMN begonnen INTEGER; -- wall clock, ms since the epoch
ALTER TABLE partie ADD COLUMN beendet INTEGER;  -- the same; NULL while the game runs
CREATE INDEX partie_beendet ON partie (beendet) WHERE beendet IS NOT NULL;
CREATE INDEX platz_name ON platz (name, partie);
CREATE TABLE aktion (
    partie INTEGER NOT NULL,
    nr     INTEGER NOT NULL,      -- 1 for the game's first action
    zeit   INTEGER NOT NULL,      -- wall clock, ms since the epoch
    art    INTEGER NOT NULL,      -- Aktion::Art
    farbe  INTEGER NOT NULL,
    a      INTEGER NOT NULL,
    b      INTEGER NOT NULL,
    c      INTEGER NOT NULL,
    text   TEXT,                  -- names and chat lines only
    PRIMARY KEY (partie, nr)
) WITHOUT ROWID;
)sql",
    // 3 -> 4: a finished game's analysis, made once and kept: that it was made (with the
    // method's version), and the blunders it found.
    R"sql(
CREATE TABLE analyse (
    partie  INTEGER PRIMARY KEY,
    version INTEGER NOT NULL
);
CREATE TABLE patzer (
    partie INTEGER NOT NULL,
    aktion INTEGER NOT NULL,      -- index of the move in the game's log, 0 for the first entry
    farbe  INTEGER NOT NULL,
    figur  INTEGER NOT NULL,
    besser INTEGER NOT NULL,      -- the piece of the best move
    chance REAL NOT NULL,         -- the mover's chance to finish first after the move made
    beste  REAL NOT NULL,         -- the same after the best move
    PRIMARY KEY (partie, aktion)
) WITHOUT ROWID;
)sql",
};
constexpr int SCHEMA_VERSION = static_cast<int>(std::size(SCHRITTE));

constexpr std::size_t MAX_ADRESSE = 64;

// The analysis method's version, kept with each analysis: a better method can tell what it has
// not yet looked at again.
constexpr int ANALYSE_VERSION = 1; // longer than any IPv6 address in text

// A statement for the one-off queries of the opening, finalised on leaving the scope.
class Abfrage {
  public:
    Abfrage(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &s_, nullptr); }
    ~Abfrage() { sqlite3_finalize(s_); }
    Abfrage(const Abfrage&) = delete;
    Abfrage& operator=(const Abfrage&) = delete;
    sqlite3_stmt* get() const { return s_; }

  private:
    sqlite3_stmt* s_ = nullptr;
};

bool ist_zahl(sqlite3_stmt* s, int spalte) {
    return sqlite3_column_type(s, spalte) == SQLITE_INTEGER;
}

bool ist_text(sqlite3_stmt* s, int spalte) {
    return sqlite3_column_type(s, spalte) == SQLITE_TEXT;
}

std::string_view text_von(sqlite3_stmt* s, int spalte) {
    const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, spalte));
    return t ? std::string_view(t, static_cast<std::size_t>(sqlite3_column_bytes(s, spalte)))
             : std::string_view();
}

// An integer column within [min, max], or nothing.
std::optional<std::int64_t> zahl_von(sqlite3_stmt* s, int spalte, std::int64_t min,
                                     std::int64_t max) {
    if (!ist_zahl(s, spalte)) {
        return std::nullopt;
    }
    std::int64_t w = sqlite3_column_int64(s, spalte);
    if (w < min || w > max) {
        return std::nullopt;
    }
    return w;
}

// Whole numbers separated by single spaces; nothing for anything else.
std::optional<std::vector<int>> zahlen_von(std::string_view text) {
    std::vector<int> zahlen;
    if (text.empty()) {
        return zahlen;
    }
    const char* p = text.data();
    const char* ende = p + text.size();
    while (true) {
        int w = 0;
        auto [q, ec] = std::from_chars(p, ende, w);
        if (ec != std::errc() || q == p) {
            return std::nullopt;
        }
        zahlen.push_back(w);
        if (q == ende) {
            return zahlen;
        }
        if (*q != ' ' || q + 1 == ende) {
            return std::nullopt;
        }
        p = q + 1;
    }
}

std::string zahlen_text(const std::vector<int>& zahlen) {
    std::string t;
    for (int z : zahlen) {
        if (!t.empty()) {
            t += ' ';
        }
        t += std::to_string(z);
    }
    return t;
}

// A name or chat line as this server writes them: valid UTF-8 without control characters.
bool ist_sauber(std::string_view text) {
    return ist_utf8(text) && saeubere(text, std::string::npos) == text;
}

// Reads the rules state from the current row of the game query; the reason when it is bad.
std::optional<std::string> lies_spiel(sqlite3_stmt* q, Spiel& s, bool beendet = false) {
    auto am_zug = zahl_von(q, 2, 0, ANZAHL_FARBEN - 1);
    auto wurf = zahl_von(q, 3, 1, 6);
    auto offen = zahl_von(q, 4, 0, 1);
    auto wuerfe = zahl_von(q, 5, 0, 3);
    if (!am_zug || !wurf || !offen || !wuerfe || !ist_text(q, 1) || !ist_text(q, 6) ||
        !ist_text(q, 7)) {
        return "a field of the wrong type or out of range";
    }
    auto figuren = zahlen_von(text_von(q, 1));
    auto platzierung = zahlen_von(text_von(q, 6));
    if (!figuren || figuren->size() != ANZAHL_FARBEN * FIGUREN_PRO_FARBE || !platzierung ||
        (platzierung->size() == ANZAHL_FARBEN) != beendet) {
        return "unreadable pieces or placings";
    }
    for (int f = 0; f < ANZAHL_FARBEN; ++f) {
        for (int i = 0; i < FIGUREN_PRO_FARBE; ++i) {
            s.schritt[f][i] = (*figuren)[f * FIGUREN_PRO_FARBE + i];
        }
    }
    s.am_zug = static_cast<int>(*am_zug);
    s.wurf = static_cast<int>(*wurf);
    s.zug_offen = *offen == 1;
    s.wuerfe = static_cast<int>(*wuerfe);
    s.platzierung = *platzierung;
    s.beendet = beendet;
    if (!ist_gueltig(s)) {
        return "a position that play cannot reach";
    }
    return std::nullopt;
}

std::optional<std::string> lies_plaetze(sqlite3* db, Partie& p) {
    Abfrage q(db,
              "SELECT platz, name, mensch, adresse FROM platz WHERE partie = ?1 ORDER BY platz");
    sqlite3_bind_int64(q.get(), 1, p.nummer);
    int n = 0;
    int rc = 0;
    while ((rc = sqlite3_step(q.get())) == SQLITE_ROW) {
        auto platz = zahl_von(q.get(), 0, 0, ANZAHL_FARBEN - 1);
        auto mensch = zahl_von(q.get(), 2, 0, 1);
        if (!platz || *platz != n || !mensch || !ist_text(q.get(), 1) || !ist_text(q.get(), 3)) {
            return "a seat of the wrong type or out of range";
        }
        std::string_view name = text_von(q.get(), 1);
        std::string_view adresse = text_von(q.get(), 3);
        if (name.empty() || !ist_sauber(name) || saeubere_name(name) != name ||
            adresse.size() > MAX_ADRESSE || !ist_sauber(adresse)) {
            return "a seat with a bad name or address";
        }
        Platz& s = p.plaetze[n];
        s.name = name;
        s.adresse = adresse;
        // Nobody is connected to a game just read: its humans have left and may come back.
        s.verbindung.reset();
        s.verlassen = *mensch == 1;
        ++n;
    }
    if (rc != SQLITE_DONE) {
        return std::string("seats unreadable: ") + sqlite3_errmsg(db);
    }
    if (n != ANZAHL_FARBEN) {
        return "seats missing";
    }
    return std::nullopt;
}

std::optional<std::string> lies_chat(sqlite3* db, Partie& p) {
    Abfrage q(db, "SELECT nr, zeile FROM chat WHERE partie = ?1 ORDER BY nr");
    sqlite3_bind_int64(q.get(), 1, p.nummer);
    int rc = 0;
    while ((rc = sqlite3_step(q.get())) == SQLITE_ROW) {
        auto nr = zahl_von(q.get(), 0, 1, INT64_MAX);
        if (!nr || !ist_text(q.get(), 1) || !ist_sauber(text_von(q.get(), 1))) {
            return "a bad chat line";
        }
        p.chat.emplace_back(text_von(q.get(), 1));
        if (p.chat.size() > MAX_CHAT_ZEILEN) {
            p.chat.pop_front();
        }
        p.chat_zaehler = static_cast<std::uint64_t>(*nr);
    }
    if (rc != SQLITE_DONE) {
        return std::string("chat unreadable: ") + sqlite3_errmsg(db);
    }
    return std::nullopt;
}

// One log entry from the current row of a query whose columns from `erste` on are zeit, art,
// farbe, a, b, c, text; nothing when a field is of the wrong type or out of range.
std::optional<Aktion> lies_aktion(sqlite3_stmt* q, int erste) {
    auto zeit = zahl_von(q, erste, INT64_MIN, INT64_MAX);
    auto art = zahl_von(q, erste + 1, 0, Aktion::ANZAHL_ARTEN - 1);
    auto farbe = zahl_von(q, erste + 2, 0, ANZAHL_FARBEN - 1);
    auto a = zahl_von(q, erste + 3, -100, 100);
    auto b = zahl_von(q, erste + 4, -100, 100);
    auto c = zahl_von(q, erste + 5, -100, 100);
    const int t = sqlite3_column_type(q, erste + 6);
    if (!zeit || !art || !farbe || !a || !b || !c || (t != SQLITE_NULL && t != SQLITE_TEXT) ||
        !ist_sauber(text_von(q, erste + 6))) {
        return std::nullopt;
    }
    return Aktion{*zeit,
                  static_cast<Aktion::Art>(*art),
                  static_cast<int>(*farbe),
                  static_cast<int>(*a),
                  static_cast<int>(*b),
                  static_cast<int>(*c),
                  std::string(text_von(q, erste + 6))};
}

// Reads a game's log in order from a query bound to its number; the reason when it is bad.
std::optional<std::string> lies_protokoll(sqlite3_stmt* q, std::vector<Aktion>& protokoll) {
    int rc = 0;
    while ((rc = sqlite3_step(q)) == SQLITE_ROW) {
        auto nr = zahl_von(q, 0, 1, INT64_MAX);
        auto a = lies_aktion(q, 1);
        if (!nr || !a || static_cast<std::size_t>(*nr) != protokoll.size() + 1) {
            return std::string("a bad entry in its log");
        }
        protokoll.push_back(std::move(*a));
    }
    if (rc != SQLITE_DONE) {
        return std::string("log unreadable: ") + sqlite3_errmsg(sqlite3_db_handle(q));
    }
    return std::nullopt;
}

constexpr const char* PROTOKOLL_SQL =
    "SELECT nr, zeit, art, farbe, a, b, c, text FROM aktion WHERE partie = ?1 ORDER BY nr";

// Reads every game; the first problem found, when there is one.
std::optional<std::string> lies_partien(sqlite3* db, Geladen& geladen) {
    // Finished games stay on file for the record only: they are not played on.
    Abfrage q(db, "SELECT nummer, figuren, am_zug, wurf, zug_offen, wuerfe, platzierung, "
                  "verlassen_von, bot_stufe, begonnen FROM partie WHERE beendet IS NULL "
                  "ORDER BY nummer");
    int rc = 0;
    while ((rc = sqlite3_step(q.get())) == SQLITE_ROW) {
        auto nummer = zahl_von(q.get(), 0, 1, INT64_MAX);
        if (!nummer) {
            return std::string("a game with a bad number");
        }
        Partie p;
        p.nummer = *nummer;
        p.gestartet = true;
        auto schlecht = lies_spiel(q.get(), p.spiel);
        if (!schlecht) {
            std::string_view verlassen_von = text_von(q.get(), 7);
            if (verlassen_von.size() > MAX_ADRESSE || !ist_sauber(verlassen_von)) {
                schlecht = "a bad address it was left from";
            }
            p.verwaist_von = verlassen_von;
        }
        if (!schlecht) {
            schlecht = lies_plaetze(db, p);
        }
        if (!schlecht) {
            schlecht = lies_chat(db, p);
        }
        if (!schlecht) {
            if (!ist_text(q.get(), 8) || !spielweise_aus(text_von(q.get(), 8))) {
                schlecht = "a bad bot level";
            } else {
                p.bot_stufe = text_von(q.get(), 8);
                p.begonnen_wand_ms = zahl_von(q.get(), 9, INT64_MIN, INT64_MAX);
            }
        }
        if (!schlecht) {
            Abfrage l(db, PROTOKOLL_SQL);
            sqlite3_bind_int64(l.get(), 1, p.nummer);
            schlecht = lies_protokoll(l.get(), p.protokoll);
        }
        if (schlecht) {
            return "game " + std::to_string(p.nummer) + ": " + *schlecht;
        }
        geladen.letzte_nummer = std::max(geladen.letzte_nummer, p.nummer);
        geladen.partien.push_back(std::move(p));
    }
    if (rc != SQLITE_DONE) {
        return std::string("games unreadable: ") + sqlite3_errmsg(db);
    }
    Abfrage z(db, "SELECT wert FROM zaehler WHERE name = 'letzte_partie'");
    if (sqlite3_step(z.get()) != SQLITE_ROW) {
        return std::string("the game counter is missing");
    }
    auto zaehler = zahl_von(z.get(), 0, 0, INT64_MAX);
    if (!zaehler) {
        return std::string("a bad game counter");
    }
    geladen.letzte_nummer = std::max(geladen.letzte_nummer, *zaehler);
    // New games are numbered after the highest number seen: at the end of the range there is
    // no next one to give.
    if (geladen.letzte_nummer == INT64_MAX) {
        return "the game number " + std::to_string(INT64_MAX) +
               " is the largest there is: no new game could be numbered";
    }
    return std::nullopt;
}

void testpunkt(Testpunkt wo) {
    if (speicher_testpunkt) {
        speicher_testpunkt(wo);
    }
}

// Hands out the reason for a failure that came as an exception, called from a catch block.
// Nothing may escape from here: should even copying the text fail, the short fallback fits the
// string's own buffer and needs no memory.
void nenne_ausnahme(std::string& fehler) noexcept {
    try {
        throw;
    } catch (const std::exception& e) {
        try {
            fehler = e.what();
        } catch (...) {
            fehler = "out of memory";
        }
    } catch (...) {
        fehler = "unknown error";
    }
}

// Makes the missing folders of `ordner`, each for this user alone (mkdir with 0700 is never
// wider, whatever the umask): they will hold players' addresses and chat. Folders that are there
// already keep their mode; they may be the user's own, like ~/.local/state.
std::error_code mache_ordner(const std::filesystem::path& ordner, std::filesystem::path& weg) {
    weg.clear();
    for (const auto& teil : ordner) {
        weg /= teil;
        if (::mkdir(weg.c_str(), 0700) != 0) {
            const int fehler = errno;
            std::error_code ec;
            if (!std::filesystem::is_directory(weg, ec)) {
                return std::error_code(fehler, std::generic_category());
            }
        }
    }
    return {};
}

// The folder a path lies in, "." for a bare file name.
std::string ordner_von(const std::filesystem::path& pfad) {
    std::filesystem::path ordner = pfad.parent_path();
    return ordner.empty() ? std::string(".") : ordner.string();
}

bool keine_berechtigung(int fehlernummer) {
    return fehlernummer == EACCES || fehlernummer == EPERM;
}

// Takes the access of group and others away from a file of this user. A file of another user
// keeps its mode: only its owner could change that.
void nur_fuer_den_nutzer(const std::string& datei) {
    struct stat st {};
    if (::stat(datei.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
        (st.st_mode & 0177) != 0) {
        ::chmod(datei.c_str(), st.st_mode & 0600);
    }
}

// One integer from a statement without parameters (the pragmas), or nothing.
std::optional<std::int64_t> eine_zahl(sqlite3* db, const char* sql) {
    Abfrage q(db, sql);
    if (sqlite3_step(q.get()) != SQLITE_ROW || !ist_zahl(q.get(), 0)) {
        return std::nullopt;
    }
    return sqlite3_column_int64(q.get(), 0);
}

} // namespace

std::string zugriffsfehler(int fehlernummer, const std::string& wo) {
    if (keine_berechtigung(fehlernummer)) {
        return "permission denied on " + wo +
               "; give --state a file in a folder you may write to, or let this user write to " +
               wo;
    }
    return std::error_code(fehlernummer, std::generic_category()).message();
}

std::optional<std::string> standard_zustand_datei(const char* xdg_state_home, const char* home) {
    namespace fs = std::filesystem;
    // A relative value is invalid for the XDG variables and is ignored, as the XDG rules say.
    if (xdg_state_home && fs::path(xdg_state_home).is_absolute()) {
        return (fs::path(xdg_state_home) / "zwirbelbahn" / "server.sqlite3").string();
    }
    if (home && *home) {
        return (fs::path(home) / ".local" / "state" / "zwirbelbahn" / "server.sqlite3").string();
    }
    return std::nullopt;
}

// One write transaction, rolled back when its scope is left without a COMMIT, however it is
// left: a failed step or an exception. A connection left inside a transaction refuses every
// later BEGIN, and no game would be written again.
class Speicher::Transaktion {
  public:
    explicit Transaktion(Speicher& s) : s_(s) {}
    ~Transaktion() {
        if (!sqlite3_get_autocommit(s_.db_)) {
            sqlite3_step(s_.verwirf_);
            sqlite3_reset(s_.verwirf_);
        }
    }
    Transaktion(const Transaktion&) = delete;
    Transaktion& operator=(const Transaktion&) = delete;

    bool beginne() { return s_.fuehre_aus(s_.beginne_); }
    bool bestaetige() { return s_.fuehre_aus(s_.bestaetige_); }

  private:
    Speicher& s_;
};

std::unique_ptr<Speicher> Speicher::oeffne(const std::string& pfad, Geladen& geladen,
                                           std::string& fehler) {
    std::unique_ptr<Speicher> s;
    std::string grund;
    try {
        s.reset(new Speicher(pfad));
        Geladen gelesen;
        if (s->bereite_vor(gelesen, grund)) {
            for (const Partie& p : gelesen.partien) {
                s->auf_datei_[p.nummer] = {p.chat_zaehler, p.protokoll.size(), false};
            }
            geladen = std::move(gelesen);
            return s;
        }
    } catch (...) {
        nenne_ausnahme(grund);
    }
    if (s) {
        s->entferne_eigenes_log(); // while the connection still holds the lock
        s.reset();
    }
    try {
        fehler = "state file " + pfad + ": " + grund;
    } catch (...) {
        nenne_ausnahme(fehler);
    }
    return nullptr;
}

// Reading a file in write-ahead mode makes SQLite create an empty log beside it, and a refused
// file must be left as found. But a log may also belong to another server that holds the file
// (it may even have made it while this one was opening), and removing that one would send the
// other's writes into a file nobody finds again. So only a log this connection made goes.
//
// In the exclusive locking mode SQLite makes a log only once it holds the file's exclusive lock,
// and keeps that lock until the connection closes. A log missing just before our BEGIN is
// therefore ours when that BEGIN took the lock, or when it failed on the file's content: such a
// file is as unreadable to any other server, which cannot be holding it. Refused for the lock,
// or by a passing error (memory, I/O), this connection may never have held the lock: a log there
// may be in use by the server that holds the file, even one that appeared while we tried, and it
// stays. The removal comes before closing, while our lock still keeps everyone else out.
void Speicher::entferne_eigenes_log() noexcept {
    struct stat st {};
    if (!eigenes_log_.empty() && ::lstat(eigenes_log_.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        st.st_size == 0) {
        ::unlink(eigenes_log_.c_str());
    }
}

Speicher::~Speicher() {
    for (sqlite3_stmt* st :
         {partie_,       platz_,       chat_neu_,   chat_alt_,     zaehler_, weg_partie_,
          weg_plaetze_,  weg_chat_,    aktion_,     weg_aktionen_, alte_,    liste_,
          liste_von_,    eine_,        plaetze_,    protokoll_,    beginne_, weg_analyse_,
          weg_patzer_,   analyse_neu_, patzer_neu_, ausgaenge_,    analyse_, patzer_,
          ohne_analyse_, bestaetige_,  verwirf_}) {
        sqlite3_finalize(st);
    }
    sqlite3_close(db_);
}

std::string Speicher::sqlite_fehler() const {
    return db_ ? sqlite3_errmsg(db_) : "out of memory";
}

// SQLite's reason for a failure while opening; when the system refused it a file beside the
// state file (its log or journal, made in its folder), that is said instead of SQLite's
// "unable to open database file".
std::string Speicher::oeffnungsfehler() const {
    const int e = db_ ? sqlite3_system_errno(db_) : 0;
    return keine_berechtigung(e) ? zugriffsfehler(e, ordner_von(pfad_)) : sqlite_fehler();
}

bool Speicher::fuehre_aus(sqlite3_stmt* st) {
    int rc = sqlite3_step(st);
    if (rc != SQLITE_DONE) {
        letzter_fehler_ = sqlite_fehler(); // before the reset, which may clear it
    }
    sqlite3_reset(st);
    return rc == SQLITE_DONE;
}

bool Speicher::bereite_vor(Geladen& geladen, std::string& fehler) {
    std::error_code ec;
    std::filesystem::path ordner = std::filesystem::path(pfad_).parent_path();
    if (!ordner.empty()) {
        std::filesystem::path weg;
        ec = mache_ordner(ordner, weg);
        if (ec) {
            fehler = "cannot create its folder " + weg.string() + ": " +
                     zugriffsfehler(ec.value(), ordner_von(weg));
            return false;
        }
    }
    if (std::filesystem::is_directory(pfad_, ec)) {
        fehler = "is a folder, not a file";
        return false;
    }
    // A missing file is made here, for this user alone from its first moment (SQLite would make
    // it 0644 less the umask); the log and shared memory SQLite makes beside it take the file's
    // mode. The descriptor is closed before SQLite opens the file. Closing drops every POSIX lock
    // the process holds on a file, SQLite's included, but this file is new and has none yet.
    const int neu = ::open(pfad_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    const int warum = errno;
    if (neu >= 0) {
        ::close(neu);
    } else if (warum != EEXIST) {
        fehler = "cannot be created: " + zugriffsfehler(warum, ordner_von(pfad_));
        return false;
    }
    int rc =
        sqlite3_open_v2(pfad_.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const int e = db_ ? sqlite3_system_errno(db_) : 0;
        fehler = "cannot be opened: " +
                 (keine_berechtigung(e) ? zugriffsfehler(e, pfad_) : sqlite_fehler());
        return false;
    }
    // Whatever happens from here, closing must not fold a write-ahead log into a file this
    // program refuses: such a file stays exactly as it was found.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    if (sqlite3_db_readonly(db_, "main") == 1) {
        const int e = ::access(pfad_.c_str(), W_OK) == 0 ? 0 : errno;
        fehler = "cannot be written (read-only)" +
                 (keine_berechtigung(e) ? ": " + zugriffsfehler(e, pfad_) : std::string());
        return false;
    }
    // The exclusive locking mode keeps the file's lock from the first transaction until the
    // process ends, so a second server on the same file fails at once instead of both writing.
    sqlite3_exec(db_, "PRAGMA locking_mode = EXCLUSIVE", nullptr, nullptr, nullptr);
    std::string log = pfad_ + "-wal";
    const bool log_fehlte = !std::filesystem::exists(log, ec) && !ec;
    testpunkt(Testpunkt::VorDerSperre);
    rc = sqlite3_exec(db_, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
    if (log_fehlte &&
        (rc == SQLITE_OK || (rc & 0xff) == SQLITE_NOTADB || (rc & 0xff) == SQLITE_CORRUPT)) {
        eigenes_log_ = std::move(log); // see entferne_eigenes_log
    }
    if (rc != SQLITE_OK) {
        switch (rc & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            fehler = "in use by another server";
            break;
        case SQLITE_NOTADB:
            fehler = "not a Zwirbelbahn state file (not an SQLite database)";
            break;
        case SQLITE_CORRUPT:
            fehler = "corrupt: " + sqlite_fehler();
            break;
        default:
            fehler = "cannot be read: " + oeffnungsfehler();
        }
        return false;
    }
    auto pruefe_und_lies = [&]() -> std::optional<std::string> {
        auto id = eine_zahl(db_, "PRAGMA application_id");
        auto version = eine_zahl(db_, "PRAGMA user_version");
        auto tabellen = eine_zahl(db_, "SELECT count(*) FROM sqlite_master");
        if (!id || !version || !tabellen) {
            return "corrupt: " + sqlite_fehler();
        }
        bool neu = *id == 0 && *version == 0 && *tabellen == 0;
        if (!neu && *id != ANWENDUNGS_ID) {
            return std::string("not a Zwirbelbahn state file (a database of another program)");
        }
        if (*version > SCHEMA_VERSION) {
            return "written by a newer version of the server (schema " + std::to_string(*version) +
                   ", this one knows up to " + std::to_string(SCHEMA_VERSION) + ")";
        }
        // The tables the running games are read from are checked whole. The log table, by far
        // the largest once finished games are kept, is not: a check of it would make the start
        // grow with the history. The running games' logs are read in full below (SQLite reports
        // a broken page it reads), and a finished game's log is checked when it is read or
        // replayed.
        for (const char* pruefung : {"PRAGMA quick_check(partie)", "PRAGMA quick_check(platz)",
                                     "PRAGMA quick_check(chat)", "PRAGMA quick_check(zaehler)"}) {
            if (neu) {
                break;
            }
            Abfrage q(db_, pruefung);
            rc = sqlite3_step(q.get());
            if (rc != SQLITE_ROW || text_von(q.get(), 0) != "ok") {
                return "corrupt: " +
                       (rc == SQLITE_ROW ? std::string(text_von(q.get(), 0)) : sqlite_fehler());
            }
        }
        for (int v = static_cast<int>(*version); v < SCHEMA_VERSION; ++v) {
            if (sqlite3_exec(db_, SCHRITTE[v], nullptr, nullptr, nullptr) != SQLITE_OK) {
                return "cannot upgrade from schema " + std::to_string(v) + ": " + oeffnungsfehler();
            }
        }
        if (*version < SCHEMA_VERSION) {
            // Pragmas take no parameters; both values are this program's own constants.
            std::string kopf = "PRAGMA application_id = " + std::to_string(ANWENDUNGS_ID) +
                               "; PRAGMA user_version = " + std::to_string(SCHEMA_VERSION);
            if (sqlite3_exec(db_, kopf.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
                return "cannot be written: " + oeffnungsfehler();
            }
        }
        if (auto schlecht = lies_partien(db_, geladen)) {
            return "damaged: " + *schlecht;
        }
        return std::nullopt;
    };
    if (auto schlecht = pruefe_und_lies()) {
        fehler = *schlecht;
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    if (sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        fehler = "cannot be written: " + oeffnungsfehler();
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    // The file is ours and sound: from here on closing may fold the log back in again.
    sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    // A file from before (an older server, a copy) may be readable by others; only now that it
    // is known to be ours does it, with its log, become the user's alone. A refused file keeps
    // its mode as it keeps its bytes.
    for (const char* endung : {"", "-wal", "-shm"}) {
        nur_fuer_den_nutzer(pfad_ + endung);
    }
    // A write-ahead log makes each write one append. NORMAL syncs at checkpoints only: a
    // killed process loses nothing committed; a power cut may lose the last moments.
    {
        Abfrage q(db_, "PRAGMA journal_mode = WAL");
        if (sqlite3_step(q.get()) != SQLITE_ROW || text_von(q.get(), 0) != "wal") {
            fehler = "cannot use a write-ahead log: " + oeffnungsfehler();
            return false;
        }
    }
    sqlite3_exec(db_, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
    return bereite_anweisungen_vor(fehler);
}

bool Speicher::bereite_anweisungen_vor(std::string& fehler) {
    const std::pair<sqlite3_stmt**, const char*> anweisungen[] = {
        {&partie_, "INSERT OR REPLACE INTO partie (nummer, figuren, am_zug, wurf, zug_offen, "
                   "wuerfe, platzierung, verlassen_von, bot_stufe, begonnen, beendet) "
                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)"},
        {&aktion_, "INSERT OR REPLACE INTO aktion (partie, nr, zeit, art, farbe, a, b, c, text) "
                   "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)"},
        {&weg_aktionen_, "DELETE FROM aktion WHERE partie = ?1"},
        {&weg_analyse_, "DELETE FROM analyse WHERE partie = ?1"},
        {&weg_patzer_, "DELETE FROM patzer WHERE partie = ?1"},
        // Only a game on file as finished gets one: a game gone meanwhile adds no row.
        {&analyse_neu_, "INSERT OR REPLACE INTO analyse (partie, version) SELECT nummer, ?2 "
                        "FROM partie WHERE nummer = ?1 AND beendet IS NOT NULL"},
        {&patzer_neu_, "INSERT INTO patzer (partie, aktion, farbe, figur, besser, chance, beste) "
                       "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)"},
        {&alte_, "SELECT nummer FROM partie WHERE beendet < ?1 ORDER BY beendet LIMIT ?2"},
        {&platz_, "INSERT OR REPLACE INTO platz (partie, platz, name, mensch, adresse) "
                  "VALUES (?1, ?2, ?3, ?4, ?5)"},
        {&chat_neu_, "INSERT OR REPLACE INTO chat (partie, nr, zeile) VALUES (?1, ?2, ?3)"},
        {&chat_alt_, "DELETE FROM chat WHERE partie = ?1 AND nr <= ?2"},
        {&zaehler_, "UPDATE zaehler SET wert = max(wert, ?1) WHERE name = 'letzte_partie'"},
        {&weg_partie_, "DELETE FROM partie WHERE nummer = ?1"},
        {&weg_plaetze_, "DELETE FROM platz WHERE partie = ?1"},
        {&weg_chat_, "DELETE FROM chat WHERE partie = ?1"},
        {&beginne_, "BEGIN IMMEDIATE"},
        {&bestaetige_, "COMMIT"},
        {&verwirf_, "ROLLBACK"},
    };
    for (auto [ziel, sql] : anweisungen) {
        if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, ziel, nullptr) !=
            SQLITE_OK) {
            fehler = "cannot prepare its statements: " + sqlite_fehler();
            return false;
        }
    }
    return bereite_leseanweisungen_vor(fehler);
}

// The columns a finished game is read from, shared by the queries of the record.
#define ZB_BEENDETE_SPALTEN                                                                        \
    "nummer, figuren, am_zug, wurf, zug_offen, wuerfe, platzierung, verlassen_von, begonnen, "     \
    "beendet, bot_stufe"

bool Speicher::bereite_leseanweisungen_vor(std::string& fehler) {
    // Each goes through an index: the finish time's for the newest games, the name's for a
    // player's, the primary keys for one game's seats and log.
    const std::pair<sqlite3_stmt**, const char*> anweisungen[] = {
        {&liste_, "SELECT " ZB_BEENDETE_SPALTEN " FROM partie WHERE beendet IS NOT NULL AND "
                  "beendet < ?1 ORDER BY beendet DESC LIMIT ?2"},
        // Walks the name's index from its newest game down and stops at the limit, however many
        // games the name has (ordering by end time would need all of them first).
        {&liste_von_, "SELECT " ZB_BEENDETE_SPALTEN " FROM platz JOIN partie ON nummer = partie "
                      "WHERE name = ?1 AND beendet IS NOT NULL GROUP BY partie "
                      "ORDER BY partie DESC LIMIT ?2"},
        {&eine_, "SELECT " ZB_BEENDETE_SPALTEN " FROM partie WHERE nummer = ?1 AND "
                 "beendet IS NOT NULL"},
        {&plaetze_, "SELECT platz, name, mensch FROM platz WHERE partie = ?1 ORDER BY platz"},
        {&protokoll_, PROTOKOLL_SQL},
        // By end time through its index; the seats of each by their primary key.
        {&ausgaenge_, "SELECT nummer, beendet, bot_stufe, platzierung, platz, name, mensch "
                      "FROM partie JOIN platz ON partie = nummer WHERE beendet IS NOT NULL "
                      "ORDER BY beendet, nummer, platz"},
        {&analyse_, "SELECT version FROM analyse WHERE partie = ?1"},
        {&patzer_, "SELECT aktion, farbe, figur, besser, chance, beste FROM patzer "
                   "WHERE partie = ?1 ORDER BY aktion"},
        {&ohne_analyse_, "SELECT nummer FROM partie WHERE beendet IS NOT NULL AND nummer NOT IN "
                         "(SELECT partie FROM analyse) ORDER BY nummer DESC LIMIT ?1"},
    };
    for (auto [ziel, sql] : anweisungen) {
        if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, ziel, nullptr) !=
            SQLITE_OK) {
            fehler = "cannot prepare its statements: " + sqlite_fehler();
            return false;
        }
    }
    return true;
}

std::unique_ptr<Speicher> Speicher::oeffne_lesend(const std::string& pfad, std::string& fehler) {
    std::unique_ptr<Speicher> s;
    std::string grund;
    try {
        s.reset(new Speicher(pfad));
        // Read-only and immutable: SQLite then takes no lock and makes no log or shared memory
        // beside the file. A file whose server still runs may be behind by its unsaved log.
        std::string uri = "file:";
        for (char c : pfad) {
            if (c == '?' || c == '#' || c == '%') {
                char hex[4];
                std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
                uri += hex;
            } else {
                uri += c;
            }
        }
        uri += "?mode=ro&immutable=1";
        if (sqlite3_open_v2(uri.c_str(), &s->db_,
                            SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK) {
            grund = "cannot be opened: " + s->sqlite_fehler();
        } else {
            auto id = eine_zahl(s->db_, "PRAGMA application_id");
            auto version = eine_zahl(s->db_, "PRAGMA user_version");
            if (!id || !version) {
                grund = "cannot be read: " + s->sqlite_fehler();
            } else if (*id != ANWENDUNGS_ID) {
                grund = "not a Zwirbelbahn state file";
            } else if (*version != SCHEMA_VERSION) {
                grund = "of schema " + std::to_string(*version) + ", not " +
                        std::to_string(SCHEMA_VERSION) + " (a server run on it upgrades it)";
            } else if (s->bereite_leseanweisungen_vor(grund)) {
                return s;
            }
        }
    } catch (...) {
        nenne_ausnahme(grund);
    }
    try {
        fehler = "state file " + pfad + ": " + grund;
    } catch (...) {
        nenne_ausnahme(fehler);
    }
    return nullptr;
}

std::optional<std::vector<BeendetePartie>> Speicher::lies_beendete(sqlite3_stmt* q,
                                                                   std::string& fehler) {
    std::vector<BeendetePartie> liste;
    std::optional<std::string> schlecht;
    int rc = 0;
    while (!schlecht && (rc = sqlite3_step(q)) == SQLITE_ROW) {
        BeendetePartie b;
        auto nummer = zahl_von(q, 0, 1, INT64_MAX);
        auto beendet = zahl_von(q, 9, INT64_MIN, INT64_MAX);
        if (!nummer || !beendet || !ist_text(q, 10)) {
            schlecht = "a finished game with a bad field";
            break;
        }
        b.nummer = *nummer;
        b.beendet_ms = *beendet;
        b.begonnen_ms = zahl_von(q, 8, INT64_MIN, INT64_MAX);
        b.bot_stufe = text_von(q, 10);
        schlecht = lies_spiel(q, b.endstand, true);
        sqlite3_bind_int64(plaetze_, 1, b.nummer);
        int n = 0;
        int rp = 0;
        while (!schlecht && (rp = sqlite3_step(plaetze_)) == SQLITE_ROW) {
            auto platz = zahl_von(plaetze_, 0, 0, ANZAHL_FARBEN - 1);
            auto mensch = zahl_von(plaetze_, 2, 0, 1);
            if (!platz || *platz != n || !mensch || !ist_text(plaetze_, 1)) {
                schlecht = "a bad seat";
                break;
            }
            b.plaetze[n].name = text_von(plaetze_, 1);
            b.plaetze[n].mensch = *mensch == 1;
            ++n;
        }
        sqlite3_reset(plaetze_);
        if (!schlecht && (rp != SQLITE_DONE || n != ANZAHL_FARBEN)) {
            schlecht = "seats missing or unreadable";
        }
        if (schlecht) {
            schlecht = "game " + std::to_string(b.nummer) + ": " + *schlecht;
            break;
        }
        liste.push_back(std::move(b));
    }
    if (!schlecht && rc != SQLITE_DONE) {
        schlecht = sqlite_fehler();
    }
    sqlite3_reset(q);
    sqlite3_clear_bindings(q);
    if (schlecht) {
        fehler = *schlecht;
        return std::nullopt;
    }
    return liste;
}

std::optional<std::vector<BeendetePartie>>
Speicher::beendete(std::size_t grenze, std::optional<std::int64_t> vor_ms, std::string& fehler) {
    try {
        sqlite3_bind_int64(liste_, 1, vor_ms.value_or(INT64_MAX));
        sqlite3_bind_int64(liste_, 2,
                           static_cast<sqlite3_int64>(std::min<std::size_t>(grenze, INT64_MAX)));
        return lies_beendete(liste_, fehler);
    } catch (...) {
        sqlite3_reset(liste_);
        nenne_ausnahme(fehler);
    }
    return std::nullopt;
}

std::optional<std::vector<BeendetePartie>>
Speicher::beendete_von(const std::string& name, std::size_t grenze, std::string& fehler) {
    try {
        sqlite3_bind_text(liste_von_, 1, name.c_str(), static_cast<int>(name.size()),
                          SQLITE_TRANSIENT);
        sqlite3_bind_int64(liste_von_, 2,
                           static_cast<sqlite3_int64>(std::min<std::size_t>(grenze, INT64_MAX)));
        return lies_beendete(liste_von_, fehler);
    } catch (...) {
        sqlite3_reset(liste_von_);
        nenne_ausnahme(fehler);
    }
    return std::nullopt;
}

std::optional<BeendetePartie> Speicher::beendete_partie(PartieNr nummer, std::string& fehler) {
    try {
        sqlite3_bind_int64(eine_, 1, nummer);
        auto liste = lies_beendete(eine_, fehler);
        if (liste && !liste->empty()) {
            return std::move(liste->front());
        }
    } catch (...) {
        sqlite3_reset(eine_);
        nenne_ausnahme(fehler);
    }
    return std::nullopt;
}

std::optional<std::vector<Aktion>> Speicher::protokoll(PartieNr nummer, std::string& fehler) {
    try {
        std::vector<Aktion> protokoll;
        sqlite3_bind_int64(protokoll_, 1, nummer);
        auto schlecht = lies_protokoll(protokoll_, protokoll);
        sqlite3_reset(protokoll_);
        if (!schlecht) {
            return protokoll;
        }
        fehler = "game " + std::to_string(nummer) + ": " + *schlecht;
    } catch (...) {
        sqlite3_reset(protokoll_);
        nenne_ausnahme(fehler);
    }
    return std::nullopt;
}

bool Speicher::alle_ausgaenge(const std::function<void(const Ausgang&)>& jedes,
                              std::string& fehler) {
    std::optional<std::string> schlecht;
    try {
        Ausgang a;
        int sitze = 0; // of the game in a
        auto gib_ab = [&] {
            if (sitze != ANZAHL_FARBEN) {
                schlecht = "game " + std::to_string(a.nummer) + ": seats missing";
                return;
            }
            jedes(a);
        };
        int rc = 0;
        while (!schlecht && (rc = sqlite3_step(ausgaenge_)) == SQLITE_ROW) {
            auto nummer = zahl_von(ausgaenge_, 0, 1, INT64_MAX - 1);
            auto beendet = zahl_von(ausgaenge_, 1, INT64_MIN, INT64_MAX);
            auto platz = zahl_von(ausgaenge_, 4, 0, ANZAHL_FARBEN - 1);
            auto mensch = zahl_von(ausgaenge_, 6, 0, 1);
            if (!nummer || !beendet || !platz || !mensch || !ist_text(ausgaenge_, 2) ||
                !ist_text(ausgaenge_, 3) || !ist_text(ausgaenge_, 5)) {
                schlecht = "a finished game with a bad field";
                break;
            }
            if (*nummer != a.nummer) {
                if (a.nummer != 0) {
                    gib_ab();
                }
                auto platzierung = zahlen_von(text_von(ausgaenge_, 3));
                if (!platzierung) {
                    schlecht = "game " + std::to_string(*nummer) + ": unreadable placings";
                    break;
                }
                a = Ausgang{*nummer,
                            *beendet,
                            std::string(text_von(ausgaenge_, 2)),
                            {},
                            std::move(*platzierung)};
                sitze = 0;
            }
            if (*platz != sitze) {
                schlecht = "game " + std::to_string(a.nummer) + ": a bad seat";
                break;
            }
            a.plaetze[sitze].name = text_von(ausgaenge_, 5);
            a.plaetze[sitze].mensch = *mensch == 1;
            ++sitze;
        }
        if (!schlecht && rc != SQLITE_DONE) {
            schlecht = sqlite_fehler();
        }
        if (!schlecht && a.nummer != 0) {
            gib_ab();
        }
    } catch (...) {
        schlecht.emplace();
        nenne_ausnahme(*schlecht);
    }
    sqlite3_reset(ausgaenge_);
    if (schlecht) {
        fehler = std::move(*schlecht);
        return false;
    }
    return true;
}

std::optional<Analyse> Speicher::analyse(PartieNr nummer, std::string& fehler) {
    std::optional<std::string> schlecht;
    std::optional<Analyse> analyse;
    try {
        sqlite3_bind_int64(analyse_, 1, nummer);
        int rc = sqlite3_step(analyse_);
        if (rc == SQLITE_ROW) {
            analyse.emplace();
            sqlite3_bind_int64(patzer_, 1, nummer);
            while (!schlecht && (rc = sqlite3_step(patzer_)) == SQLITE_ROW) {
                auto aktion = zahl_von(patzer_, 0, 0, INT32_MAX);
                auto farbe = zahl_von(patzer_, 1, 0, ANZAHL_FARBEN - 1);
                auto figur = zahl_von(patzer_, 2, 0, FIGUREN_PRO_FARBE - 1);
                auto besser = zahl_von(patzer_, 3, 0, FIGUREN_PRO_FARBE - 1);
                const int tc = sqlite3_column_type(patzer_, 4);
                const int tb = sqlite3_column_type(patzer_, 5);
                if (!aktion || !farbe || !figur || !besser || tc != SQLITE_FLOAT ||
                    tb != SQLITE_FLOAT) {
                    schlecht = "a bad blunder in its analysis";
                    break;
                }
                analyse->patzer.push_back(
                    {static_cast<std::size_t>(*aktion), static_cast<int>(*farbe),
                     static_cast<int>(*figur), static_cast<int>(*besser),
                     sqlite3_column_double(patzer_, 4), sqlite3_column_double(patzer_, 5)});
            }
            if (!schlecht && rc != SQLITE_DONE) {
                schlecht = sqlite_fehler();
            }
        } else if (rc != SQLITE_DONE) {
            schlecht = sqlite_fehler();
        }
    } catch (...) {
        schlecht.emplace();
        nenne_ausnahme(*schlecht);
    }
    sqlite3_reset(analyse_);
    sqlite3_reset(patzer_);
    if (schlecht) {
        fehler = "game " + std::to_string(nummer) + ": " + *schlecht;
        return std::nullopt;
    }
    return analyse;
}

bool Speicher::schreibe_analyse(PartieNr nummer, const Analyse& analyse, std::string& fehler) {
    try {
        Transaktion t(*this);
        bool ok = t.beginne();
        sqlite3_bind_int64(weg_patzer_, 1, nummer);
        ok = ok && fuehre_aus(weg_patzer_);
        sqlite3_bind_int64(analyse_neu_, 1, nummer);
        sqlite3_bind_int(analyse_neu_, 2, ANALYSE_VERSION);
        ok = ok && fuehre_aus(analyse_neu_);
        if (ok && sqlite3_changes(db_) == 0) {
            fehler = "game " + std::to_string(nummer) + " is not on file as finished";
            return false;
        }
        for (const Patzer& p : analyse.patzer) {
            if (!ok) {
                break;
            }
            sqlite3_bind_int64(patzer_neu_, 1, nummer);
            sqlite3_bind_int64(patzer_neu_, 2, static_cast<sqlite3_int64>(p.aktion));
            sqlite3_bind_int(patzer_neu_, 3, p.farbe);
            sqlite3_bind_int(patzer_neu_, 4, p.figur);
            sqlite3_bind_int(patzer_neu_, 5, p.besser);
            sqlite3_bind_double(patzer_neu_, 6, p.chance);
            sqlite3_bind_double(patzer_neu_, 7, p.beste);
            ok = fuehre_aus(patzer_neu_);
        }
        if (ok && t.bestaetige()) {
            return true;
        }
        fehler = letzter_fehler_;
    } catch (...) {
        nenne_ausnahme(fehler);
    }
    return false;
}

std::optional<std::vector<PartieNr>> Speicher::ohne_analyse(std::size_t grenze,
                                                            std::string& fehler) {
    std::vector<PartieNr> liste;
    std::optional<std::string> schlecht;
    try {
        sqlite3_bind_int64(ohne_analyse_, 1,
                           static_cast<sqlite3_int64>(std::min<std::size_t>(grenze, INT64_MAX)));
        int rc = 0;
        while ((rc = sqlite3_step(ohne_analyse_)) == SQLITE_ROW) {
            liste.push_back(sqlite3_column_int64(ohne_analyse_, 0));
        }
        if (rc != SQLITE_DONE) {
            schlecht = sqlite_fehler();
        }
    } catch (...) {
        schlecht.emplace();
        nenne_ausnahme(*schlecht);
    }
    sqlite3_reset(ohne_analyse_);
    if (schlecht) {
        fehler = std::move(*schlecht);
        return std::nullopt;
    }
    return liste;
}

bool Speicher::schreibe_in_transaktion(const Partie& p) {
    const Spiel& s = p.spiel;
    std::vector<int> schritte;
    for (const auto& farbe : s.schritt) {
        schritte.insert(schritte.end(), farbe.begin(), farbe.end());
    }
    std::string figuren = zahlen_text(schritte);
    std::string platzierung = zahlen_text(s.platzierung);
    sqlite3_bind_int64(partie_, 1, p.nummer);
    sqlite3_bind_text(partie_, 2, figuren.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(partie_, 3, s.am_zug);
    sqlite3_bind_int(partie_, 4, s.wurf);
    sqlite3_bind_int(partie_, 5, s.zug_offen ? 1 : 0);
    sqlite3_bind_int(partie_, 6, s.wuerfe);
    sqlite3_bind_text(partie_, 7, platzierung.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(partie_, 8, p.verwaist_von.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(partie_, 9, p.bot_stufe.c_str(), -1, SQLITE_TRANSIENT);
    auto zeit_oder_null = [&](int spalte, const std::optional<std::int64_t>& ms) {
        if (ms) {
            sqlite3_bind_int64(partie_, spalte, *ms);
        } else {
            sqlite3_bind_null(partie_, spalte);
        }
    };
    zeit_oder_null(10, p.begonnen_wand_ms);
    // A finished game always has an end time on file: that is what marks it finished there.
    zeit_oder_null(11, s.beendet ? std::optional<std::int64_t>(p.beendet_wand_ms.value_or(0))
                                 : std::nullopt);
    if (!fuehre_aus(partie_)) {
        return false;
    }
    testpunkt(Testpunkt::ImSchreiben);
    for (int i = 0; i < ANZAHL_FARBEN; ++i) {
        const Platz& pl = p.plaetze[i];
        sqlite3_bind_int64(platz_, 1, p.nummer);
        sqlite3_bind_int(platz_, 2, i);
        sqlite3_bind_text(platz_, 3, pl.name.c_str(), -1, SQLITE_TRANSIENT);
        // A human holds or held the seat. One who leaves a finished game leaves no bot playing
        // on (verlassen stays false) but keeps the address: the record still names them.
        const bool mensch = !pl.ist_bot() || pl.verlassen || !pl.adresse.empty();
        sqlite3_bind_int(platz_, 4, mensch ? 1 : 0);
        sqlite3_bind_text(platz_, 5, pl.adresse.c_str(), -1, SQLITE_TRANSIENT);
        if (!fuehre_aus(platz_)) {
            return false;
        }
    }
    // Only the lines the file has not seen yet are added; lines that dropped out of the game's
    // chat go.
    auto it = auf_datei_.find(p.nummer);
    std::uint64_t geschrieben = it == auf_datei_.end() ? 0 : it->second.chat;
    std::uint64_t erste = p.chat_zaehler - p.chat.size() + 1; // number of p.chat.front()
    for (std::size_t i = 0; i < p.chat.size(); ++i) {
        std::uint64_t nr = erste + i;
        if (nr <= geschrieben) {
            continue;
        }
        sqlite3_bind_int64(chat_neu_, 1, p.nummer);
        sqlite3_bind_int64(chat_neu_, 2, static_cast<sqlite3_int64>(nr));
        sqlite3_bind_text(chat_neu_, 3, p.chat[i].c_str(), -1, SQLITE_TRANSIENT);
        if (!fuehre_aus(chat_neu_)) {
            return false;
        }
    }
    // The log only grows: the entries not yet on file are appended.
    for (std::size_t i = it == auf_datei_.end() ? 0 : it->second.aktionen; i < p.protokoll.size();
         ++i) {
        const Aktion& a = p.protokoll[i];
        sqlite3_bind_int64(aktion_, 1, p.nummer);
        sqlite3_bind_int64(aktion_, 2, static_cast<sqlite3_int64>(i + 1));
        sqlite3_bind_int64(aktion_, 3, a.zeit_ms);
        sqlite3_bind_int(aktion_, 4, static_cast<int>(a.art));
        sqlite3_bind_int(aktion_, 5, a.farbe);
        sqlite3_bind_int(aktion_, 6, a.a);
        sqlite3_bind_int(aktion_, 7, a.b);
        sqlite3_bind_int(aktion_, 8, a.c);
        if (a.text.empty()) {
            sqlite3_bind_null(aktion_, 9);
        } else {
            sqlite3_bind_text(aktion_, 9, a.text.c_str(), -1, SQLITE_TRANSIENT);
        }
        if (!fuehre_aus(aktion_)) {
            return false;
        }
    }
    sqlite3_bind_int64(chat_alt_, 1, p.nummer);
    sqlite3_bind_int64(chat_alt_, 2, static_cast<sqlite3_int64>(erste - 1));
    sqlite3_bind_int64(zaehler_, 1, p.nummer);
    return fuehre_aus(chat_alt_) && fuehre_aus(zaehler_);
}

bool Speicher::schreibe(const Partie& p, std::string& fehler) {
    try {
        // The game is entered before its transaction, so that nothing can fail after the
        // COMMIT: a game on file that auf_datei_ missed would never be taken off it. An entry
        // with no chat line written is safe either way: the next write sends all lines again.
        auto eintrag = auf_datei_.try_emplace(p.nummer).first;
        Transaktion t(*this);
        if (t.beginne() && schreibe_in_transaktion(p) && t.bestaetige()) {
            eintrag->second = {p.chat_zaehler, p.protokoll.size(), p.spiel.beendet};
            return true;
        }
        fehler = letzter_fehler_;
    } catch (...) {
        nenne_ausnahme(fehler);
    }
    return false;
}

bool Speicher::entferne(PartieNr nummer, std::string& fehler) {
    try {
        auto eintrag = auf_datei_.find(nummer);
        if (eintrag == auf_datei_.end()) {
            return true;
        }
        if (eintrag->second.beendet) {
            auf_datei_.erase(eintrag); // kept for the record; raeume_auf takes it off in time
            return true;
        }
        Transaktion t(*this);
        if (t.beginne() && loesche(nummer) && t.bestaetige()) {
            auf_datei_.erase(eintrag);
            return true;
        }
        fehler = letzter_fehler_;
    } catch (...) {
        nenne_ausnahme(fehler);
    }
    return false;
}

bool Speicher::loesche(PartieNr nummer) {
    for (sqlite3_stmt* st :
         {weg_partie_, weg_plaetze_, weg_chat_, weg_aktionen_, weg_analyse_, weg_patzer_}) {
        sqlite3_bind_int64(st, 1, nummer);
        if (!fuehre_aus(st)) {
            return false;
        }
    }
    return true;
}

std::optional<std::size_t> Speicher::raeume_auf(std::int64_t grenze_ms, std::size_t hoechstens,
                                                std::string& fehler) {
    try {
        Transaktion t(*this);
        if (!t.beginne()) {
            fehler = letzter_fehler_;
            return std::nullopt;
        }
        std::vector<PartieNr> alte;
        sqlite3_bind_int64(alte_, 1, grenze_ms);
        sqlite3_bind_int64(
            alte_, 2, static_cast<sqlite3_int64>(std::min<std::size_t>(hoechstens, INT64_MAX)));
        int rc = 0;
        while ((rc = sqlite3_step(alte_)) == SQLITE_ROW) {
            alte.push_back(sqlite3_column_int64(alte_, 0));
        }
        if (rc != SQLITE_DONE) {
            letzter_fehler_ = sqlite_fehler();
        }
        sqlite3_reset(alte_);
        bool ok = rc == SQLITE_DONE;
        for (std::size_t i = 0; ok && i < alte.size(); ++i) {
            ok = loesche(alte[i]);
        }
        if (ok && t.bestaetige()) {
            for (PartieNr n : alte) {
                auf_datei_.erase(n);
            }
            return alte.size();
        }
        fehler = letzter_fehler_;
    } catch (...) {
        nenne_ausnahme(fehler);
    }
    return std::nullopt;
}

} // namespace zb::server
