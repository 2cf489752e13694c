// SPDX-License-Identifier: MIT
#include "server/dienst/zeitgeber.h"

#include <cstdio>

#include "server/dienst/kern.h"
#include "server/speicher/speicher.h"

namespace zb::server {

namespace {

// How often the loop's lag is measured (see plane_verzug).
constexpr auto VERZUG_TAKT = std::chrono::milliseconds(100);
// Finished games past their keeping time leave the file in batches this small, one batch per
// turn of the loop, so that no request waits behind a long delete; while batches come back
// full the next follows at once, otherwise after Einstellungen::aufraeum_pause.
constexpr std::size_t AUFRAEUM_JE_TAKT = 16;
// Finished games whose logs an older version of the file keeps in rows are packed this many per
// turn of the loop (reading, packing and deleting a game's thousand rows takes about a
// millisecond), one turn after the other until none is left.
constexpr std::size_t UMPACKEN_JE_TAKT = 2;

constexpr std::int64_t MS_PRO_TAG = 86400000;

} // namespace

Zeitgeber::Zeitgeber(Server::Impl& kern)
    : kern_(kern), leerlauf_timer_(kern.io), verzug_timer_(kern.io), aufraeum_timer_(kern.io),
      umpack_timer_(kern.io), freigabe_timer_(kern.io) {}

void Zeitgeber::starte() {
    plane_verzug(Uhr::now() + VERZUG_TAKT);
    plane_aufraeumen(kern_.einstellungen.aufraeum_pause);
    umpack_beginn_ = Uhr::now();
    plane_umpacken();
}

void Zeitgeber::stoppe() {
    leerlauf_timer_.cancel();
    verzug_timer_.cancel();
    aufraeum_timer_.cancel();
    umpack_timer_.cancel();
    freigabe_timer_.cancel();
}

// With an idle end set, the server stops once no human has been connected for that long. The
// timer is set whenever the last human leaves (and at the start); a join in between makes it
// find someone there and do nothing.
void Zeitgeber::plane_leerlauf() {
    const auto ende = kern_.einstellungen.leerlauf_ende;
    if (kern_.gestoppt || ende.count() <= 0) {
        return;
    }
    auto seit = kern_.verwaltung.ohne_menschen_seit();
    if (!seit) {
        return;
    }
    leerlauf_timer_.expires_at(kern_.beginn + std::chrono::milliseconds(*seit) + ende);
    leerlauf_timer_.async_wait(
        [this, halt = kern_.shared_from_this()](const boost::system::error_code& ec) {
            if (!ec && !kern_.gestoppt) {
                pruefe_leerlauf();
            }
        });
}

void Zeitgeber::pruefe_leerlauf() {
    auto leer_seit = kern_.verwaltung.ohne_menschen_seit();
    const auto frist = kern_.einstellungen.leerlauf_ende;
    if (!leer_seit || kern_.jetzt() - *leer_seit < frist.count()) {
        plane_leerlauf(); // somebody came (and maybe went) meanwhile
        return;
    }
    kern_.log(0, "no player connected for " +
                     (frist.count() % 1000 == 0 ? std::to_string(frist.count() / 1000) + " s"
                                                : std::to_string(frist.count()) + " ms") +
                     ": stopping");
    kern_.stoppe();
    if (kern_.einstellungen.beim_selbst_stoppen) {
        kern_.einstellungen.beim_selbst_stoppen();
    }
}

// A timer every VERZUG_TAKT, for the figures: how late the loop runs it is how long any ready
// event (a player's request, a due bot) waits behind the work before it. After a long stall the
// next one counts from now, so one stall is measured once, not as a burst of late timers.
void Zeitgeber::plane_verzug(Uhr::time_point soll) {
    if (kern_.gestoppt) {
        return;
    }
    verzug_timer_.expires_at(soll);
    verzug_timer_.async_wait(
        [this, soll, halt = kern_.shared_from_this()](const boost::system::error_code& ec) {
            if (ec || kern_.gestoppt) {
                return;
            }
            const Uhr::time_point jetzt = Uhr::now();
            kern_.messwerte.verzug.zaehle(std::chrono::duration<double>(jetzt - soll).count());
            plane_verzug(std::max(soll + VERZUG_TAKT, jetzt));
        });
}

void Zeitgeber::plane_aufraeumen(Uhr::duration pause) {
    if (kern_.gestoppt || !kern_.speicher || kern_.einstellungen.beendete_behalten_tage <= 0) {
        return;
    }
    aufraeum_timer_.expires_after(pause);
    aufraeum_timer_.async_wait(
        [this, halt = kern_.shared_from_this()](const boost::system::error_code& ec) {
            if (!ec && !kern_.gestoppt) {
                raeume_auf_im_takt();
            }
        });
}

void Zeitgeber::raeume_auf_im_takt() {
    std::vector<PartieNr> nummern;
    auto weg = raeume_auf(kern_, AUFRAEUM_JE_TAKT, &nummern);
    // Whoever holds what the file had (the ratings) lets these games go too.
    if (!nummern.empty() && kern_.raeumung_beobachter) {
        kern_.raeumung_beobachter(nummern);
    }
    plane_aufraeumen(weg && *weg == AUFRAEUM_JE_TAKT
                         ? Uhr::duration::zero()
                         : Uhr::duration(kern_.einstellungen.aufraeum_pause));
}

// The next step of a work on the file, in the next turn of the loop, after whatever else is due.
void Zeitgeber::plane_im_naechsten_takt(boost::asio::steady_timer& timer,
                                        void (Zeitgeber::*schritt)()) {
    if (kern_.gestoppt || !kern_.speicher) {
        return;
    }
    timer.expires_after(Uhr::duration::zero());
    timer.async_wait(
        [this, schritt, halt = kern_.shared_from_this()](const boost::system::error_code& ec) {
            if (!ec && !kern_.gestoppt) {
                (this->*schritt)();
            }
        });
}

void Zeitgeber::plane_umpacken() {
    plane_im_naechsten_takt(umpack_timer_, &Zeitgeber::packe_um_im_takt);
}

// One batch; the next follows in the next turn of the loop until none is left, and then the space
// the batches freed is given back. A file that refuses is tried again at the next start.
void Zeitgeber::packe_um_im_takt() {
    std::string fehler;
    auto u = kern_.speicher->packe_alte(UMPACKEN_JE_TAKT, fehler);
    if (!u) {
        kern_.log(0, "cannot pack the logs of older finished games in " + kern_.speicher->pfad() +
                         ": " + fehler);
        return;
    }
    umgepackt_ += u->gepackt;
    umpack_verdorben_ += u->verdorben.size();
    for (const std::string& grund : u->verdorben) {
        kern_.log(0, "cannot pack the log of an older finished game, left as it is: " + grund);
    }
    if (!u->fertig) {
        plane_umpacken();
        return;
    }
    if (umgepackt_ + umpack_verdorben_ > 0) {
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(Uhr::now() - umpack_beginn_)
                .count();
        kern_.log(0, "packed the logs of " + std::to_string(umgepackt_) +
                         " finished games an older version kept in rows, in " + std::to_string(ms) +
                         " ms" +
                         (umpack_verdorben_ > 0
                              ? " (" + std::to_string(umpack_verdorben_) + " left unreadable)"
                              : std::string()));
    }
    freigabe_beginn_ = Uhr::now();
    plane_freigabe();
}

void Zeitgeber::plane_freigabe() {
    plane_im_naechsten_takt(freigabe_timer_, &Zeitgeber::gib_frei_im_takt);
}

// One slice of the file's free space (what the packing freed, and what deletes left since the
// last start) per turn of the loop, until none is left; said once, when anything was given back.
void Zeitgeber::gib_frei_im_takt() {
    std::string fehler;
    auto f = kern_.speicher->gib_frei(fehler);
    if (!f) {
        kern_.log(0,
                  "cannot give back the free space of " + kern_.speicher->pfad() + ": " + fehler);
        return;
    }
    freigegeben_seiten_ += f->seiten;
    freigegeben_bytes_ += f->bytes;
    ++freigabe_stuecke_;
    if (!f->fertig) {
        plane_freigabe();
        return;
    }
    if (freigegeben_seiten_ > 0) {
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(Uhr::now() - freigabe_beginn_)
                .count();
        kern_.log(0, "gave back " + std::to_string(freigegeben_seiten_) + " free pages (" +
                         megabytes(freigegeben_bytes_) + ") of " + kern_.speicher->pfad() +
                         " to the system, in " + std::to_string(freigabe_stuecke_) +
                         (freigabe_stuecke_ == 1 ? " slice, " : " slices, ") + std::to_string(ms) +
                         " ms");
    }
}

std::string megabytes(std::int64_t bytes) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1e6);
    return text;
}

std::optional<std::size_t> raeume_auf(Server::Impl& kern, std::size_t hoechstens,
                                      std::vector<PartieNr>* weg) {
    const std::int64_t grenze =
        wanduhr_ms() - std::int64_t{kern.einstellungen.beendete_behalten_tage} * MS_PRO_TAG;
    std::string fehler;
    auto anzahl = kern.speicher->raeume_auf(grenze, hoechstens, fehler, weg);
    if (anzahl) {
        kern.messwerte.beendete_entfernt += *anzahl;
    } else {
        kern.log(0,
                 "cannot remove old finished games from " + kern.speicher->pfad() + ": " + fehler);
    }
    return anzahl;
}

} // namespace zb::server
