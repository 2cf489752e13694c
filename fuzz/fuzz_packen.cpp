// SPDX-License-Identifier: MIT
// Fuzz target: a finished game's packed log as the state file may hold it, spoilt in any way.
// Unpacking either refuses it with a reason or gives a log whose every field is within what the
// rows may hold, and which packs again to a value that unpacks to the very same log and count
// of chat lines left out. Any breach
// aborts. Each input is tried as it is and with a checksum made right after it: the checksum
// turns away nearly every change, and the decoder behind it is to see them too.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <boost/crc.hpp>

#include "server/speicher/packen.h"

namespace {

using namespace zb::server;

[[noreturn]] void verletzt(const char* was) {
    std::fprintf(stderr, "invariant broken: %s\n", was);
    std::abort();
}

void pruefe(std::string_view eingabe) {
    std::string fehler;
    auto log = entpacke(eingabe, fehler);
    if (!log) {
        if (fehler.empty()) {
            verletzt("refused without a reason");
        }
        return;
    }
    for (const Aktion& a : log->protokoll) {
        const int art = static_cast<int>(a.art);
        if (art < 0 || art >= Aktion::ANZAHL_ARTEN || a.farbe < 0 || a.farbe >= 4) {
            verletzt("an entry out of range");
        }
        for (int w : AktionsFelder::von(a)) {
            if (w < -AKTION_WERT_GRENZE || w > AKTION_WERT_GRENZE) {
                verletzt("an entry out of range");
            }
        }
    }
    const std::string wieder = packe(log->protokoll, log->chat_ausgelassen);
    auto noch_mal = entpacke(wieder, fehler);
    if (!noch_mal || noch_mal->protokoll != log->protokoll ||
        noch_mal->chat_ausgelassen != log->chat_ausgelassen) {
        verletzt("packed again, the log does not come back");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view eingabe(reinterpret_cast<const char*>(data), size);
    pruefe(eingabe);
    boost::crc_32_type crc;
    crc.process_bytes(eingabe.data(), eingabe.size());
    std::string mit_pruefsumme(eingabe);
    for (int i = 0; i < 4; ++i) {
        mit_pruefsumme.push_back(static_cast<char>((crc.checksum() >> (8 * i)) & 0xff));
    }
    pruefe(mit_pruefsumme);
    return 0;
}
