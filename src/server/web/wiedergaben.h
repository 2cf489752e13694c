// SPDX-License-Identifier: MIT
// A game's replay as the web side answers it (/api/spiel/N/protokoll): for a game the server
// holds, from memory (a running one shows its past), for one it has let go of, from the state
// file. What the replay shows besides the log is read when the request comes; the log is taken
// a slice per turn of the loop, so that a long one never holds a player's request for long; the
// game layer then replays it and the text is written, once per version, in the Werkstatt.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "server/dienst/server.h"
#include "server/web/werkstatt.h"

namespace zb::web {

class Wiedergaben {
  public:
    Wiedergaben(server::Server& server, Werkstatt& werkstatt)
        : server_(server), werkstatt_(werkstatt) {}

    // Game n's replay to `antwort` on the loop: at once when made before for the same version,
    // else once built (404 for a game unknown here).
    void protokoll(server::PartieNr n, Werkstatt::Antwort antwort);

  private:
    struct Kopf;
    using Log = std::vector<server::Aktion>;
    // A log taken a slice at a time, the slices kept apart: joined on the builder's thread,
    // so that the loop never moves a long log to grow it.
    struct Gesammelt {
        std::vector<Log> stuecke;
        std::size_t eintraege = 0;
    };
    enum class Stueck { Weiter, Fertig, Fehler };

    bool kopf_von(server::PartieNr n, Kopf& kopf);
    void sammle(server::PartieNr n, std::shared_ptr<Kopf> kopf,
                std::shared_ptr<Gesammelt> gesammelt, Werkstatt::Los los);
    Stueck naechstes_stueck(server::PartieNr n, Kopf& kopf, Gesammelt& gesammelt,
                            std::string& fehler);
    void analyse_dazu(server::PartieNr n, Kopf& kopf, bool auf_datei);

    server::Server& server_;
    Werkstatt& werkstatt_;
    // Held weakly by the slices of a log still to read: once this is gone, they stop.
    std::shared_ptr<int> anker_ = std::make_shared<int>(0);
};

} // namespace zb::web
