// SPDX-License-Identifier: MIT
#include "server/dienst/start.h"

#include <chrono>

#include "server/dienst/kern.h"
#include "server/dienst/zeitgeber.h"
#include "server/dienst/zugang.h"
#include "server/speicher/speicher.h"

namespace zb::server {

bool oeffne_port(boost::asio::ip::tcp::acceptor& acceptor, const Einstellungen& einstellungen,
                 std::string& fehler) {
    using boost::asio::ip::tcp;
    boost::system::error_code ec;
    auto adresse = boost::asio::ip::make_address(einstellungen.listen, ec);
    if (ec) {
        fehler = "invalid listen address \"" + einstellungen.listen + "\"";
        return false;
    }
    ec = lausche(acceptor, tcp::endpoint(adresse, einstellungen.port));
    if (ec) {
        fehler = "cannot listen on " + einstellungen.listen + ":" +
                 std::to_string(einstellungen.port) + ": " + ec.message();
        return false;
    }
    return true;
}

namespace {

// A file an older version made keeps the space its deletes free until it is rewritten once. That
// is done before the server serves anybody, since it takes a while for a large file, and said
// before and after. A file that refuses stays as it was and is served all the same; the next
// start tries again.
void verdichte_wenn_noetig(Server::Impl& kern) {
    const std::string& pfad = kern.speicher->pfad();
    std::string fehler;
    auto noetig = kern.speicher->braucht_verdichtung(fehler);
    if (noetig && !*noetig) {
        return;
    }
    std::optional<Verdichtet> v;
    const auto beginn = std::chrono::steady_clock::now();
    if (noetig) {
        kern.log(0, "state file " + pfad +
                        " was made by an older version and keeps the space it frees: rewriting it "
                        "once before serving, which takes a while for a large file");
        v = kern.speicher->verdichte(fehler);
    }
    if (!v) {
        kern.log(0, "cannot rewrite the state file " + pfad + " (" + fehler +
                        "): it goes on keeping the space it frees, and the next start tries "
                        "again");
        return;
    }
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::steady_clock::now() - beginn)
                        .count();
    kern.log(0, "rewrote the state file in " + std::to_string(ms) + " ms, " +
                    megabytes(v->vorher_bytes) + " -> " + megabytes(v->nachher_bytes) +
                    ": from now on it gives back the space it frees");
}

} // namespace

// One log line says how many games were restored, then one per game still waiting names whom it
// waits for (scripts/play shows these to whoever starts it).
bool lade(Server::Impl& kern, std::string& fehler) {
    const Einstellungen& e = kern.einstellungen;
    Geladen geladen;
    kern.speicher = Speicher::oeffne(e.zustand_datei, geladen, fehler);
    if (!kern.speicher) {
        return false;
    }
    // What expired while the server was down goes before anything is served, in batches of
    // one transaction each; 0 days keeps none, so whatever an older run kept goes too.
    std::size_t entfernt = 0;
    while (auto weg = raeume_auf(kern, 1000)) {
        entfernt += *weg;
        if (*weg < 1000) {
            break;
        }
    }
    if (entfernt > 0) {
        kern.log(0, "removed " + std::to_string(entfernt) + " finished games older than " +
                        std::to_string(e.beendete_behalten_tage) + " days");
    }
    verdichte_wenn_noetig(kern);
    std::vector<PartieNr> nummern;
    for (const Partie& p : geladen.partien) {
        nummern.push_back(p.nummer);
    }
    kern.verwaltung.stelle_wieder_her(std::move(geladen.partien), geladen.letzte_nummer,
                                      kern.jetzt());
    // Each game with its line about the restart, and off the file those the cap gave up.
    kern.sichere();
    kern.log(0, "restored " + std::to_string(nummern.size()) +
                    (nummern.size() == 1 ? " game" : " games") + " from " + e.zustand_datei);
    for (PartieNr n : nummern) {
        if (const Partie* p = kern.verwaltung.partie(n)) {
            kern.log(n, "restored game waits for " + wartet_auf(*p));
        }
    }
    return true;
}

} // namespace zb::server
