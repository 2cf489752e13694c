// SPDX-License-Identifier: MIT
// The record: the finished games kept on file, read back for those who look back at them and
// for the ratings. Only reads; the same on a file opened for reading only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "server/speicher/datei.h"

namespace zb::server {

class Archiv {
  public:
    explicit Archiv(Datei& datei) : datei_(datei) {}

    bool bereite_vor(std::string& fehler);

    // See Speicher.
    std::optional<std::vector<BeendetePartie>>
    beendete(std::size_t grenze, std::optional<BeendetVor> vor, std::string& fehler);
    std::optional<BeendetePartie> beendete_partie(PartieNr nummer, std::string& fehler);
    std::optional<std::vector<Aktion>> protokoll(PartieNr nummer, std::string& fehler);
    std::optional<std::vector<Aktion>>
    protokoll_stueck(PartieNr nummer, std::size_t ab, std::size_t hoechstens, std::string& fehler);

  private:
    std::optional<std::vector<BeendetePartie>> lies_beendete(sqlite3_stmt* q, std::string& fehler);
    std::optional<std::string> lies_sitze(BeendetePartie& b);
    std::optional<std::optional<std::vector<Aktion>>> gepackt(PartieNr nummer, std::string& fehler);

    Datei& datei_;
    Anweisung liste_;
    Anweisung eine_;
    Anweisung plaetze_;
    Anweisung protokoll_;
    Anweisung protokoll_stueck_;
    Anweisung ablauf_;
};

} // namespace zb::server
