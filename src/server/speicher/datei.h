// SPDX-License-Identifier: MIT
// The state file itself: its folders and mode, the connection, the lock that keeps a second
// server off it, the write-ahead log, and the transactions every write runs in. The parts that
// read and write games share one Datei.
#pragma once

#include <initializer_list>
#include <string>

#include "server/speicher/hilfen.h"

namespace zb::server {

class Datei {
  public:
    explicit Datei(std::string pfad) : pfad_(std::move(pfad)) {}

    // Makes the file and its folders when missing, opens it for writing and takes its lock with
    // the exclusive transaction in which the opening checks and reads it. False, with the reason.
    bool oeffne_gesperrt(std::string& fehler);
    // Ends that transaction and readies the file, now known sound, for the server's writes.
    // False, with the reason.
    bool bestaetige_oeffnung(std::string& fehler);
    // Ends it without a change: the file is refused.
    void verwirf_oeffnung();
    // Takes off the write-ahead log that the refused opening made, if it made one.
    void entferne_eigenes_log() noexcept;
    // Opens the file for reading only, with no lock and nothing made beside it.
    bool oeffne_lesend(std::string& fehler);

    sqlite3* db() const { return verbindung_.db; }
    const std::string& pfad() const { return pfad_; }

    // Runs a statement to its end and readies it for the next use; on failure the reason is
    // kept in letzter_fehler().
    bool fuehre_aus(sqlite3_stmt* st);
    // Runs each statement, bound to game `partie` as its one parameter, up to the first that
    // fails.
    bool fuehre_aus_fuer(PartieNr partie, std::initializer_list<const Anweisung*> anweisungen);
    const std::string& letzter_fehler() const { return letzter_fehler_; }
    void merke_fehler() { letzter_fehler_ = sqlite_fehler(); }
    // SQLite's reason for the connection's last failure.
    std::string sqlite_fehler() const;
    // The same while opening, or the folder the system refused a file beside this one in.
    std::string oeffnungsfehler() const;

    class Transaktion;

  private:
    bool mache_datei(std::string& fehler);
    bool verbinde(std::string& fehler);
    bool sperre(std::string& fehler);

    // Closes the connection after the statements below are finalised: SQLite closes none that
    // still has statements.
    struct Verbindung {
        sqlite3* db = nullptr;
        ~Verbindung();
    };

    std::string pfad_;
    Verbindung verbindung_;
    Anweisung beginne_;
    Anweisung bestaetige_;
    Anweisung verwirf_;
    std::string letzter_fehler_;
    // While opening: the write-ahead log that this connection's first read may have made, which
    // a refused file must not keep. Empty when a log was there before or the lock was not ours.
    std::string eigenes_log_;
    // The file was empty when this opening made or found it: its first table is still to come.
    bool leer_ = false;
};

// One write transaction, rolled back when its scope is left without a COMMIT, however it is
// left: a failed step or an exception. A connection left inside a transaction refuses every
// later BEGIN, and no game would be written again.
class Datei::Transaktion {
  public:
    explicit Transaktion(Datei& d) : d_(d) {}
    ~Transaktion();
    Transaktion(const Transaktion&) = delete;
    Transaktion& operator=(const Transaktion&) = delete;

    bool beginne() { return d_.fuehre_aus(d_.beginne_.get()); }
    bool bestaetige() { return d_.fuehre_aus(d_.bestaetige_.get()); }

  private:
    Datei& d_;
};

} // namespace zb::server
