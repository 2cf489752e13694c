// SPDX-License-Identifier: MIT
// The games' logs on file: a row per entry while a game runs, appended as the log grows; one
// packed value (packen.h) once it has finished, in place of its rows and its chat lines; and
// the packing of the rows that files of older versions kept for their finished games.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "server/speicher/datei.h"

namespace zb::server {

class Protokolle {
  public:
    explicit Protokolle(Datei& datei) : datei_(datei) {}

    bool bereite_vor(std::string& fehler);

    // Writes p's log in rows, where the file holds its first `aktionen` entries as they stood
    // after `kuerzungen` collapses of the log (Partie::protokoll_kuerzungen).
    bool schreibe_zeilen(const Partie& p, std::size_t aktionen, std::uint64_t kuerzungen);
    // Game n's log goes on file packed, with the count of chat lines it left out, in place of
    // its rows and chat lines.
    bool lege_gepackt_ab(PartieNr n, std::span<const Aktion> protokoll,
                         std::uint64_t chat_ausgelassen);
    // Takes game n's log off the file, in rows and packed, and its chat lines with it.
    bool loesche(PartieNr n);
    // See Speicher.
    std::optional<Umgepackt> packe_alte(std::size_t hoechstens, std::string& fehler);

  private:
    bool packe_zeilen(PartieNr n, Umgepackt& u);

    Datei& datei_;
    Anweisung aktion_;
    Anweisung weg_aktionen_ab_;
    Anweisung ablauf_;
    Anweisung weg_aktionen_;
    Anweisung weg_ablauf_;
    Anweisung weg_chat_;
    Anweisung naechste_zeilen_;
    Anweisung ist_beendet_;
    Anweisung zeilen_;
    // Older logs in rows are packed in the order of their games' numbers: the last one looked at.
    PartieNr umgepackt_bis_ = 0;
};

} // namespace zb::server
