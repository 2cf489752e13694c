// SPDX-License-Identifier: MIT
// The ratings as the record's readers ask for them: every name's standing, one name's, its
// thinned series, and its games page by page. These only read, and a file opened for reading
// gets them too; the counting that writes the same tables as games finish is the other side
// (wertungen.h), and neither needs the other's statements.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "server/speicher/datei.h"

namespace zb::server {

class Wertungsabfragen {
  public:
    explicit Wertungsabfragen(Datei& datei) : datei_(datei) {}

    bool bereite_vor(std::string& fehler);

    // See Speicher (teilnahmen: the numbers of the games Speicher::beendete_von reads).
    std::optional<std::vector<std::pair<std::string, Spielerwertung>>> alle(std::string& fehler);
    std::optional<Spielerwertung> von(const std::string& name, std::string& fehler);
    std::optional<std::vector<Wertungspunkt>> verlauf(const std::string& name, std::string& fehler);
    std::optional<std::vector<PartieNr>> teilnahmen(const std::string& name, std::size_t grenze,
                                                    std::optional<BeendetVor> vor,
                                                    std::string& fehler);

  private:
    Datei& datei_;
    Anweisung stand_;
    Anweisung alle_;
    Anweisung verlauf_;
    Anweisung teilnahmen_;
};

} // namespace zb::server
