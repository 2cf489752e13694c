// SPDX-License-Identifier: MIT
// The analyses of finished games, made once and kept beside them in the record.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "server/speicher/datei.h"

namespace zb::server {

class Analysen {
  public:
    explicit Analysen(Datei& datei) : datei_(datei) {}

    // The statements that read, all a file opened for reading only gets; and those that write.
    bool bereite_lesen_vor(std::string& fehler);
    bool bereite_schreiben_vor(std::string& fehler);

    // See Speicher.
    std::optional<Analyse> analyse(PartieNr nummer, std::string& fehler);
    bool schreibe_analyse(PartieNr nummer, const Analyse& analyse, std::string& fehler);
    std::optional<Durchgang> ohne_analyse(std::optional<PartieNr> vor, std::size_t fenster,
                                          std::string& fehler);
    std::optional<Durchgang> veraltete_analysen(const std::string& bewertung, PartieNr nach,
                                                std::size_t fenster, std::string& fehler);

  private:
    std::optional<Durchgang> lies_fenster(sqlite3_stmt* q, std::size_t fenster,
                                          std::string& fehler);
    std::optional<std::string> lies_patzer(Analyse& analyse);
    bool schreibe_patzer(PartieNr nummer, const Analyse& analyse);

    Datei& datei_;
    Anweisung analyse_;
    Anweisung patzer_;
    Anweisung ohne_analyse_;
    Anweisung veraltet_;
    Anweisung weg_patzer_;
    Anweisung analyse_neu_;
    Anweisung patzer_neu_;
};

} // namespace zb::server
