// SPDX-License-Identifier: MIT
// The state file's public face: it opens the file through its parts, in the order the checks
// need, and hands each request to the part that keeps that kind of data.
#include "server/speicher/speicher.h"

#include "server/speicher/analysen.h"
#include "server/speicher/archiv.h"
#include "server/speicher/datei.h"
#include "server/speicher/freigabe.h"
#include "server/speicher/nachzaehlung.h"
#include "server/speicher/partien.h"
#include "server/speicher/protokolle.h"
#include "server/speicher/schema.h"
#include "server/speicher/wertungen.h"
#include "server/speicher/wertungsabfragen.h"

namespace zb::server {

namespace {

// The reason a file was refused, for the operator: which file, and what is wrong with it.
void nenne_dateifehler(const std::string& pfad, const std::string& grund,
                       std::string& fehler) noexcept {
    // Joining the strings allocates and can throw, and an exception leaving a noexcept function
    // would end the process, so it is caught here. For the path "a.db" and the reason "damaged: x"
    // the text is "state file a.db: damaged: x".
    try {
        fehler = "state file " + pfad + ": " + grund;
    } catch (...) {
        nenne_ausnahme(fehler);
    }
}

} // namespace

// Members are built in the order the header declares them, whatever the order of this list.
// Partien takes references to the ratings and the logs, so both must stay declared before it, and
// the file before all of them, since each part holds a reference to it.
Speicher::Speicher(std::string pfad)
    : datei_(std::make_unique<Datei>(std::move(pfad))),
      freigabe_(std::make_unique<Freigabe>(*datei_)),
      wertungen_(std::make_unique<Wertungen>(*datei_)),
      protokolle_(std::make_unique<Protokolle>(*datei_)),
      partien_(std::make_unique<Partien>(*datei_, *wertungen_, *protokolle_)),
      archiv_(std::make_unique<Archiv>(*datei_)), analysen_(std::make_unique<Analysen>(*datei_)),
      wertungsabfragen_(std::make_unique<Wertungsabfragen>(*datei_)) {}

// Defined here because the header only forward-declares the parts, and a unique_ptr can delete its
// object only where the type is complete.
Speicher::~Speicher() = default;

const std::string& Speicher::pfad() const {
    return datei_->pfad();
}

std::unique_ptr<Speicher> Speicher::oeffne(const std::string& pfad, Geladen& geladen,
                                           std::string& fehler) {
    // Both live outside the try block, so that the failure path below still has the half-opened
    // object and the reason after an exception.
    std::unique_ptr<Speicher> s;
    std::string grund;
    try {
        s.reset(new Speicher(pfad));
        // The games are read into a local first: the caller's `geladen` changes only once the
        // whole opening has succeeded.
        Geladen gelesen;
        if (s->bereite_vor(gelesen, grund)) {
            // This must come before the move, which leaves `gelesen.partien` without its games.
            s->partien_->merke(gelesen.partien);
            geladen = std::move(gelesen);
            return s;
        }
    } catch (...) {
        nenne_ausnahme(grund);
    }
    // Reached on a refusal and on an exception alike; `s` is null only when the construction
    // itself threw, and then there is nothing to clean up. The reset closes the file before the
    // error text is built.
    if (s) {
        s->datei_->entferne_eigenes_log(); // while the connection still holds the lock
        s.reset();
    }
    nenne_dateifehler(pfad, grund, fehler);
    return nullptr;
}

bool Speicher::bereite_vor(Geladen& geladen, std::string& fehler) {
    if (!datei_->oeffne_gesperrt(fehler)) {
        return false;
    }
    // Holds the reason when the file is refused and nothing when it is good. The games are read
    // only after this check has passed, as reading them relies on the tables being in the expected
    // form.
    auto schlecht = pruefe_und_hebe_an(*datei_);
    if (!schlecht) {
        if (auto s = lies_laufende(datei_->db(), geladen)) {
            schlecht = "damaged: " + *s;
        }
    }
    // A bad schema and a bad game end the same way: the reason is saved first, then the opening is
    // discarded, so the confirmation below is reached only with both checks passed.
    if (schlecht) {
        fehler = *schlecht;
        datei_->verwirf_oeffnung();
        return false;
    }
    // The chain stops at the first failure, whose reason is then the one in `fehler`. The opening
    // is confirmed before any part prepares its statements. The analyses prepare in two halves,
    // because a read-only opening needs just the reading one.
    return datei_->bestaetige_oeffnung(fehler) && partien_->bereite_vor(fehler) &&
           protokolle_->bereite_vor(fehler) && analysen_->bereite_schreiben_vor(fehler) &&
           archiv_->bereite_vor(fehler) && analysen_->bereite_lesen_vor(fehler) &&
           wertungen_->bereite_vor(fehler) && wertungsabfragen_->bereite_vor(fehler) &&
           freigabe_->bereite_vor(fehler);
}

std::unique_ptr<Speicher> Speicher::oeffne_lesend(const std::string& pfad, std::string& fehler) {
    std::unique_ptr<Speicher> s;
    std::string grund;
    try {
        s.reset(new Speicher(pfad));
        // Only the archive, the reading half of the analyses and the rating queries are prepared
        // here. The parts that write games, logs and ratings have no statements after this, so
        // their functions must not be called on such an object. No games are loaded either.
        if (s->datei_->oeffne_lesend(grund)) {
            if (auto schlecht = pruefe_lesend(*s->datei_)) {
                grund = *schlecht;
            } else if (s->archiv_->bereite_vor(grund) && s->analysen_->bereite_lesen_vor(grund) &&
                       s->wertungsabfragen_->bereite_vor(grund)) {
                return s;
            }
        }
    } catch (...) {
        nenne_ausnahme(grund);
    }
    nenne_dateifehler(pfad, grund, fehler);
    return nullptr;
}

bool Speicher::schreibe(const Partie& p, std::string& fehler) {
    return partien_->schreibe(p, fehler);
}

bool Speicher::entferne(PartieNr nummer, std::string& fehler) {
    return partien_->entferne(nummer, fehler);
}

std::optional<std::size_t> Speicher::raeume_auf(std::int64_t grenze_ms, std::size_t hoechstens,
                                                std::string& fehler, std::vector<PartieNr>* weg) {
    return partien_->raeume_auf(grenze_ms, hoechstens, fehler, weg);
}

std::optional<std::vector<BeendetePartie>>
Speicher::beendete(std::size_t grenze, std::optional<BeendetVor> vor, std::string& fehler) {
    return archiv_->beendete(grenze, vor, fehler);
}

// The name's games by their numbers from its history, each read whole.
std::optional<std::vector<BeendetePartie>> Speicher::beendete_von(const std::string& name,
                                                                  std::size_t grenze,
                                                                  std::optional<BeendetVor> vor,
                                                                  std::string& fehler) {
    // The page is put together here rather than inside one part, and growing it can throw, so the
    // whole lookup runs inside the wrapper.
    return ohne_ausnahme(fehler, [&]() -> std::optional<std::vector<BeendetePartie>> {
        auto nummern = wertungsabfragen_->teilnahmen(name, grenze, vor, fehler);
        if (!nummern) {
            return std::nullopt;
        }
        std::vector<BeendetePartie> spiele;
        spiele.reserve(nummern->size());
        for (PartieNr n : *nummern) {
            // An empty result has two meanings, told apart by `fehler`: with a reason the read
            // failed and the whole page is given up, without one the game is skipped. Ten numbers
            // with one game missing thus give nine games, so a short page does not prove that the
            // history has ended.
            auto b = archiv_->beendete_partie(n, fehler);
            if (b) {
                spiele.push_back(std::move(*b));
            } else if (!fehler.empty()) {
                return std::nullopt;
            }
            // A game the history names that is not on file (only a file changed by hand has
            // one) is left out, not the whole page.
        }
        return spiele;
    });
}

std::optional<BeendetePartie> Speicher::beendete_partie(PartieNr nummer, std::string& fehler) {
    return archiv_->beendete_partie(nummer, fehler);
}

std::optional<std::vector<Aktion>> Speicher::protokoll(PartieNr nummer, std::string& fehler) {
    return archiv_->protokoll(nummer, fehler);
}

std::optional<std::vector<Aktion>> Speicher::protokoll_stueck(PartieNr nummer, std::size_t ab,
                                                              std::size_t hoechstens,
                                                              std::string& fehler) {
    return archiv_->protokoll_stueck(nummer, ab, hoechstens, fehler);
}

std::optional<Umgepackt> Speicher::packe_alte(std::size_t hoechstens, std::string& fehler) {
    return protokolle_->packe_alte(hoechstens, fehler);
}

std::optional<bool> Speicher::braucht_verdichtung(std::string& fehler) {
    // The answer has three states: nothing is a failure, while a contained false is a valid
    // answer. A caller must test the optional before its value.
    return ohne_ausnahme(fehler, [&] { return freigabe_->braucht_verdichtung(fehler); });
}

std::optional<Verdichtet> Speicher::verdichte(std::string& fehler) {
    return ohne_ausnahme(fehler, [&] { return freigabe_->verdichte(fehler); });
}

std::optional<Freigegeben> Speicher::gib_frei(std::string& fehler) {
    return ohne_ausnahme(fehler, [&] { return freigabe_->gib_frei(fehler); });
}

std::optional<std::vector<std::pair<std::string, Spielerwertung>>>
Speicher::wertungen(std::string& fehler) {
    return ohne_ausnahme(fehler, [&] { return wertungsabfragen_->alle(fehler); });
}

std::optional<Spielerwertung> Speicher::wertung(const std::string& name, std::string& fehler) {
    // Nothing with an empty `fehler` means that the name has no rating, so the reason has to be
    // looked at before this is taken for a failure.
    return ohne_ausnahme(fehler, [&] { return wertungsabfragen_->von(name, fehler); });
}

std::optional<std::vector<Wertungspunkt>> Speicher::wertungsverlauf(const std::string& name,
                                                                    std::string& fehler) {
    return ohne_ausnahme(fehler, [&] { return wertungsabfragen_->verlauf(name, fehler); });
}

std::optional<Wertungspruefung> Speicher::pruefe_wertungen(std::string& fehler) {
    // The recount needs only the file and the rating queries, and both are ready after a read-only
    // opening too.
    return ohne_ausnahme(fehler, [&] { return zaehle_nach(*datei_, *wertungsabfragen_, fehler); });
}

std::optional<Analyse> Speicher::analyse(PartieNr nummer, std::string& fehler) {
    return analysen_->analyse(nummer, fehler);
}

bool Speicher::schreibe_analyse(PartieNr nummer, const Analyse& analyse, std::string& fehler) {
    return analysen_->schreibe_analyse(nummer, analyse, fehler);
}

std::optional<Durchgang> Speicher::ohne_analyse(std::optional<PartieNr> vor, std::size_t fenster,
                                                std::string& fehler) {
    return analysen_->ohne_analyse(vor, fenster, fehler);
}

std::optional<Durchgang> Speicher::veraltete_analysen(const std::string& bewertung, PartieNr nach,
                                                      std::size_t fenster, std::string& fehler) {
    return analysen_->veraltete_analysen(bewertung, nach, fenster, fehler);
}

} // namespace zb::server
