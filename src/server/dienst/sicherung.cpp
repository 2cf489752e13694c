// SPDX-License-Identifier: MIT
#include "server/dienst/sicherung.h"

#include "server/dienst/kern.h"
#include "server/speicher/speicher.h"

namespace zb::server {

namespace {

using Uhr = std::chrono::steady_clock;

// A write of the state file that failed is tried again after this pause, doubled after each
// further failure up to the longest.
constexpr auto ERSTE_SCHREIBPAUSE = std::chrono::seconds(1);
constexpr auto LAENGSTE_SCHREIBPAUSE = std::chrono::seconds(60);
// Finished games kept in memory for the state file while writing fails, each some 75 KB with
// its log; beyond, the oldest record is given up.
constexpr std::size_t MAX_UNGESICHERT_BEENDET = 256;

// Tells the observer (the web side) of games changed. Its faults stay its own: logged, and the
// request that changed the games is answered all the same.
void melde(Server::Impl& kern, const std::vector<PartieNr>& nummern) {
    if (!kern.beobachter || nummern.empty()) {
        return;
    }
    try {
        kern.beobachter(nummern);
    } catch (const std::exception& e) {
        kern.log(0, std::string("internal error in the observer of changed games: ") + e.what());
    } catch (...) {
        kern.log(0, "internal error in the observer of changed games");
    }
}

} // namespace

Sicherung::Sicherung(Server::Impl& kern)
    : kern_(kern), timer_(kern.io), pause_(ERSTE_SCHREIBPAUSE) {}

// Each game on its own: one game's failed write holds up no other game's.
void Sicherung::sichere() {
    std::vector<PartieNr> nummern = kern_.verwaltung.nimm_geaenderte();
    if (kern_.speicher) {
        for (PartieNr n : nummern) {
            sichere_partie(n);
        }
        if (!schreibfehler_.empty()) {
            plane_versuch();
        }
    }
    melde(kern_, nummern);
}

// Writes one game, or takes it off the file once it is finished or given up. A failure is
// logged once; the game is tried again at its next change and by plane_versuch.
void Sicherung::sichere_partie(PartieNr n) {
    std::string fehler;
    bool ok = false;
    const Uhr::time_point beginn_schreiben = Uhr::now();
    try {
        ok = schreibe(n, fehler);
    } catch (const std::exception& e) {
        fehler = std::string("internal error: ") + e.what();
    } catch (...) {
        fehler = "internal error";
    }
    Messwerte& m = kern_.messwerte;
    ++m.schreibvorgaenge;
    m.schreibfehler += ok ? 0 : 1;
    m.schreibdauer.zaehle(std::chrono::duration<double>(Uhr::now() - beginn_schreiben).count());
    if (ok) {
        if (schreibfehler_.erase(n) > 0) {
            kern_.log(n, "state file written again");
        }
        const Partie* p = kern_.verwaltung.partie(n);
        if (p && p->spiel.beendet && kern_.einstellungen.beendete_behalten_tage > 0) {
            kern_.analysen.spaeter(n);
        }
    } else if (schreibfehler_.insert(n).second) {
        kern_.log(n, "cannot write the state file " + kern_.speicher->pfad() + ": " + fehler +
                         "; the game goes on in memory and the write is tried again");
    }
}

// The write itself; a finished game the file did not take is kept for the next try.
bool Sicherung::schreibe(PartieNr n, std::string& fehler) {
    const Verwaltung& verwaltung = kern_.verwaltung;
    const Partie* p = verwaltung.partie(n);
    if (!p) {
        auto kopie = ungesichert_beendet_.find(n);
        p = kopie == ungesichert_beendet_.end() ? nullptr : &kopie->second;
    }
    // Only started games are kept; a given-up one leaves the file, and so does a finished one
    // unless finished games are kept (then the storage keeps it when the game goes).
    bool behalten =
        p && p->gestartet && (!p->spiel.beendet || kern_.einstellungen.beendete_behalten_tage > 0);
    const bool ok =
        behalten ? kern_.speicher->schreibe(*p, fehler) : kern_.speicher->entferne(n, fehler);
    if (ok) {
        ungesichert_beendet_.erase(n);
    } else if (behalten && p->spiel.beendet && verwaltung.partie(n)) {
        // The manager lets a finished game go once its humans have left; until the file has
        // it, a copy keeps its record for the next try.
        if (ungesichert_beendet_.size() >= MAX_UNGESICHERT_BEENDET &&
            !ungesichert_beendet_.contains(n)) {
            kern_.log(ungesichert_beendet_.begin()->first,
                      "the finished game's record is lost: too many games wait for the state "
                      "file");
            schreibfehler_.erase(ungesichert_beendet_.begin()->first);
            ungesichert_beendet_.erase(ungesichert_beendet_.begin());
        }
        ungesichert_beendet_.insert_or_assign(n, *p);
    }
    return ok;
}

// Games whose write failed are tried again even when nothing else happens to them (a paused
// game may not change for half an hour), after a pause that doubles while the writes fail.
void Sicherung::plane_versuch() {
    if (versuch_geplant_ || kern_.gestoppt) {
        return;
    }
    versuch_geplant_ = true;
    timer_.expires_after(pause_);
    timer_.async_wait([this, halt = kern_.shared_from_this()](const boost::system::error_code& ec) {
        versuch_geplant_ = false;
        if (ec || kern_.gestoppt) {
            return;
        }
        versuche_wieder();
    });
}

void Sicherung::versuche_wieder() {
    std::vector<PartieNr> offen(schreibfehler_.begin(), schreibfehler_.end());
    std::vector<PartieNr> geschrieben;
    for (PartieNr n : offen) {
        sichere_partie(n);
        if (!schreibfehler_.contains(n)) {
            geschrieben.push_back(n);
        }
    }
    // Those who read the file (the ratings of finished games) learn that it has them now.
    melde(kern_, geschrieben);
    if (schreibfehler_.empty()) {
        pause_ = ERSTE_SCHREIBPAUSE;
        return;
    }
    pause_ = std::min<Uhr::duration>(2 * pause_, LAENGSTE_SCHREIBPAUSE);
    plane_versuch();
}

} // namespace zb::server
