// SPDX-License-Identifier: MIT
#include "server/speicher/datei.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "server/speicher/spalten.h"

namespace zb::server {

namespace {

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

Datei::Verbindung::~Verbindung() {
    sqlite3_close(db);
}

Datei::Transaktion::~Transaktion() {
    if (!sqlite3_get_autocommit(d_.db())) {
        sqlite3_step(d_.verwirf_.get());
        sqlite3_reset(d_.verwirf_.get());
    }
}

std::string Datei::sqlite_fehler() const {
    return db() ? sqlite3_errmsg(db()) : "out of memory";
}

// SQLite's reason for a failure while opening; when the system refused it a file beside the
// state file (its log or journal, made in its folder), that is said instead of SQLite's
// "unable to open database file".
std::string Datei::oeffnungsfehler() const {
    const int e = db() ? sqlite3_system_errno(db()) : 0;
    return keine_berechtigung(e) ? zugriffsfehler(e, ordner_von(pfad_)) : sqlite_fehler();
}

bool Datei::fuehre_aus(sqlite3_stmt* st) {
    int rc = sqlite3_step(st);
    if (rc != SQLITE_DONE) {
        merke_fehler(); // before the reset, which may clear it
    }
    sqlite3_reset(st);
    return rc == SQLITE_DONE;
}

bool Datei::fuehre_aus_fuer(PartieNr partie, std::initializer_list<const Anweisung*> anweisungen) {
    for (const Anweisung* st : anweisungen) {
        sqlite3_bind_int64(st->get(), 1, partie);
        if (!fuehre_aus(st->get())) {
            return false;
        }
    }
    return true;
}

bool Datei::oeffne_gesperrt(std::string& fehler) {
    return mache_datei(fehler) && verbinde(fehler) && sperre(fehler);
}

bool Datei::mache_datei(std::string& fehler) {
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
    // Made just now, or found empty (made beforehand for the server, or left by a start that
    // failed before its first write): SQLite takes either as a new database.
    leer_ = std::filesystem::file_size(pfad_, ec) == 0 && !ec;
    return true;
}

bool Datei::verbinde(std::string& fehler) {
    int rc =
        sqlite3_open_v2(pfad_.c_str(), &verbindung_.db,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        const int e = db() ? sqlite3_system_errno(db()) : 0;
        fehler = "cannot be opened: " +
                 (keine_berechtigung(e) ? zugriffsfehler(e, pfad_) : sqlite_fehler());
        return false;
    }
    // Whatever happens from here, closing must not fold a write-ahead log into a file this
    // program refuses: such a file stays exactly as it was found.
    sqlite3_db_config(db(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    if (sqlite3_db_readonly(db(), "main") == 1) {
        const int e = ::access(pfad_.c_str(), W_OK) == 0 ? 0 : errno;
        fehler = "cannot be written (read-only)" +
                 (keine_berechtigung(e) ? ": " + zugriffsfehler(e, pfad_) : std::string());
        return false;
    }
    return true;
}

bool Datei::sperre(std::string& fehler) {
    // The exclusive locking mode keeps the file's lock from the first transaction until the
    // process ends, so a second server on the same file fails at once instead of both writing.
    sqlite3_exec(db(), "PRAGMA locking_mode = EXCLUSIVE", nullptr, nullptr, nullptr);
    std::error_code ec;
    std::string log = pfad_ + "-wal";
    const bool log_fehlte = !std::filesystem::exists(log, ec) && !ec;
    testpunkt(Testpunkt::VorDerSperre);
    // A file gives back the space its deletes free, a slice at a time (speicher/freigabe.h),
    // only when it was made so, before its first table: an empty file is. On a file that is not
    // empty the pragma would change nothing.
    if (leer_) {
        sqlite3_exec(db(), "PRAGMA auto_vacuum = INCREMENTAL", nullptr, nullptr, nullptr);
    }
    const int rc = sqlite3_exec(db(), "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr);
    if (log_fehlte &&
        (rc == SQLITE_OK || (rc & 0xff) == SQLITE_NOTADB || (rc & 0xff) == SQLITE_CORRUPT)) {
        eigenes_log_ = std::move(log); // see entferne_eigenes_log
    }
    if (rc == SQLITE_OK) {
        return true;
    }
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

void Datei::verwirf_oeffnung() {
    sqlite3_exec(db(), "ROLLBACK", nullptr, nullptr, nullptr);
}

bool Datei::bestaetige_oeffnung(std::string& fehler) {
    if (sqlite3_exec(db(), "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        fehler = "cannot be written: " + oeffnungsfehler();
        verwirf_oeffnung();
        return false;
    }
    // The file is ours and sound: from here on closing may fold the log back in again.
    sqlite3_db_config(db(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
    // A file from before (an older server, a copy) may be readable by others; only now that it
    // is known to be ours does it, with its log, become the user's alone. A refused file keeps
    // its mode as it keeps its bytes.
    for (const char* endung : {"", "-wal", "-shm"}) {
        nur_fuer_den_nutzer(pfad_ + endung);
    }
    // A write-ahead log makes each write one append. NORMAL syncs at checkpoints only: a
    // killed process loses nothing committed; a power cut may lose the last moments.
    {
        Anweisung q(db(), "PRAGMA journal_mode = WAL");
        if (sqlite3_step(q.get()) != SQLITE_ROW || text_von(q.get(), 0) != "wal") {
            fehler = "cannot use a write-ahead log: " + oeffnungsfehler();
            return false;
        }
    }
    sqlite3_exec(db(), "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
    return bereite_anweisungen_vor(
        db(), {{&beginne_, "BEGIN IMMEDIATE"}, {&bestaetige_, "COMMIT"}, {&verwirf_, "ROLLBACK"}},
        fehler);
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
void Datei::entferne_eigenes_log() noexcept {
    struct stat st {};
    if (!eigenes_log_.empty() && ::lstat(eigenes_log_.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        st.st_size == 0) {
        ::unlink(eigenes_log_.c_str());
    }
}

bool Datei::oeffne_lesend(std::string& fehler) {
    // Read-only and immutable: SQLite then takes no lock and makes no log or shared memory
    // beside the file. A file whose server still runs may be behind by its unsaved log.
    std::string uri = "file:";
    for (char c : pfad_) {
        if (c == '?' || c == '#' || c == '%') {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
            uri += hex;
        } else {
            uri += c;
        }
    }
    uri += "?mode=ro&immutable=1";
    if (sqlite3_open_v2(uri.c_str(), &verbindung_.db,
                        SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        fehler = "cannot be opened: " + sqlite_fehler();
        return false;
    }
    return true;
}

} // namespace zb::server
