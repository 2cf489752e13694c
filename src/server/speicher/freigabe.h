// SPDX-License-Identifier: MIT
// Giving the state file's free space back to the system. SQLite keeps the pages a delete frees
// inside the file, for later writes to fill; the file only shrinks when pages are moved from
// its end into the free ones and the end is cut off. A file made with auto_vacuum INCREMENTAL,
// as every file this version makes, does that a slice at a time, between other work; a file an
// older version made must first be rewritten whole, once, by a VACUUM.
#pragma once

#include <optional>
#include <string>

#include "server/speicher/datei.h"

namespace zb::server {

class Freigabe {
  public:
    explicit Freigabe(Datei& datei) : datei_(datei) {}

    bool bereite_vor(std::string& fehler);

    // See Speicher.
    std::optional<bool> braucht_verdichtung(std::string& fehler);
    std::optional<Verdichtet> verdichte(std::string& fehler);
    std::optional<Freigegeben> gib_frei(std::string& fehler);

  private:
    std::optional<std::int64_t> zahl(const Anweisung& pragma);
    bool bis_zum_ende(const Anweisung& pragma);
    std::optional<std::int64_t> bytes();
    bool falte_log_zurueck();

    Datei& datei_;
    Anweisung stueck_;
    Anweisung freie_seiten_;
    Anweisung seiten_;
    Anweisung seitengroesse_;
    Anweisung art_;
    Anweisung zurueckfalten_;
};

} // namespace zb::server
