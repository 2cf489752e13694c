// SPDX-License-Identifier: MIT
#include "server/speicher/packen.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>

#include <boost/crc.hpp>

#include "server/speicher/spalten.h"

namespace zb::server {

namespace {

// The layout of a value, after its version byte:
//   varint   number of entries N
//   (only when N > 0:)
//   varint   the first entry's time, zigzagged
//   byte     k1, byte k2: the orders of the two codes for time gaps (chosen per game)
//   varint   the bit stream's length in bytes
//   bytes    the bit stream: per entry its kind, colour, time gap and fields (see schreibe)
//   bytes    the texts: per entry that has one, varint length and its UTF-8
//   4 bytes  CRC-32 of everything before it, little-endian
//
// Entry kinds in the bit stream: '0' a roll, '10' a move, '11' and three bits for the others
// (FORM_*), the last of which is the full form any entry can take.
enum Form : unsigned {
    // The order of these values is part of the stored format: each goes out as its number in three
    // bits, and FORM_ART is indexed by it. Moving one would make games already packed read back as
    // other kinds of entry.
    FORM_BEITRITT = 0,
    FORM_ABGANG,
    FORM_BOT,
    FORM_START,
    FORM_SCHLAG,
    FORM_FERTIG,
    FORM_CHAT,
    FORM_VOLL,
};

constexpr int MAX_ORDNUNG = 48; // of the gap codes; a gap has at most 64 bits anyway

// Folds the sign into the lowest bit so that small values of either sign give small codes: 0, -1,
// 1, -2 become 0, 1, 2, 3. The right shift of a negative number gives all ones, which flips the
// doubled value.
std::uint64_t zickzack(std::int64_t x) {
    return (static_cast<std::uint64_t>(x) << 1) ^ static_cast<std::uint64_t>(x >> 63);
}

// Undoes zickzack: an odd u makes the bracket all ones and flips the half, so 3 gives 1 with every
// bit flipped, which is -2; an even u leaves its half as it is.
std::int64_t zurueck(std::uint64_t u) {
    return static_cast<std::int64_t>((u >> 1) ^ (~(u & 1) + 1));
}

// Exponential-Golomb of order k without the overflow at the top of the range: the high part
// q = v >> k as its bit width m in unary (m zeros and a one), q's bits below its leading one,
// then v's low k bits.
int eg_laenge(std::uint64_t v, int k) {
    // For v = 5 and k = 1, q is 2 and m is 2, so the length is 2 + 1 + 1 + 1 = 5 bits, written
    // 00101. For q = 0 there is no leading one to leave out, hence the max. BitSchreiber::eg must
    // write exactly as many bits as this counts, or the choices made by length no longer fit.
    const int m = std::bit_width(v >> k);
    return m + 1 + std::max(m - 1, 0) + k;
}

class BitSchreiber {
  public:
    // Writes the lowest `anzahl` bits, highest first, and ignores what lies above them; eg relies
    // on that to drop the leading one of q and the high part of v. A count of 0 writes nothing.
    void bits(std::uint64_t wert, int anzahl) {
        for (int i = anzahl - 1; i >= 0; --i) {
            bit(((wert >> i) & 1) != 0);
        }
    }
    void bit(bool b) {
        // A new byte is added only when a bit needs it, so the stream ends with at most seven
        // padding bits, all zero. Bits fill a byte from the top: 1, 0, 1 gives 0xA0.
        if (frei_ == 0) {
            daten_.push_back('\0');
            frei_ = 8;
        }
        --frei_;
        if (b) {
            daten_.back() =
                static_cast<char>(static_cast<unsigned char>(daten_.back()) | (1u << frei_));
        }
    }
    void eg(std::uint64_t v, int k) {
        const std::uint64_t q = v >> k;
        const int m = std::bit_width(q);
        bits(0, m);
        bit(true);
        if (m > 1) {
            bits(q, m - 1);
        }
        bits(v, k);
    }
    const std::string& daten() const { return daten_; }

  private:
    std::string daten_;
    int frei_ = 0; // unwritten bits of the last byte
};

class BitLeser {
  public:
    explicit BitLeser(std::string_view daten) : daten_(daten) {}

    // Reading past the end yields zeros and sets kaputt_, which stays set. Callers can therefore
    // read a whole entry and ask once afterwards instead of checking each bit.
    std::uint64_t bits(int anzahl) {
        std::uint64_t w = 0;
        for (int i = 0; i < anzahl; ++i) {
            w = (w << 1) | (bit() ? 1u : 0u);
        }
        return w;
    }
    bool bit() {
        if (pos_ >= daten_.size() * 8) {
            kaputt_ = true;
            return false;
        }
        const auto byte = static_cast<unsigned char>(daten_[pos_ / 8]);
        const bool b = ((byte >> (7 - pos_ % 8)) & 1) != 0;
        ++pos_;
        return b;
    }
    std::uint64_t eg(int k) {
        int m = 0;
        while (!bit()) {
            // Past the end bit() keeps answering false, so without the look at kaputt_ and the
            // limit on m a spoilt stream would be counted on and on instead of being refused.
            if (kaputt_ || ++m > 64) {
                kaputt_ = true;
                return 0;
            }
        }
        // The writer cannot exceed this: v >> k has at most 64 - k bits. More would push bits of q
        // out at the top in the shift below.
        if (m + k > 64) {
            kaputt_ = true;
            return 0;
        }
        // Puts back the leading one that the writer left out. m = 0 stands for q = 0 and needs its
        // own case, since a shift by m - 1 would be undefined there.
        std::uint64_t q = m == 0 ? 0 : (std::uint64_t{1} << (m - 1)) | bits(m - 1);
        return k == 0 ? q : (q << k) | bits(k);
    }
    bool kaputt() const { return kaputt_; }
    // Only the padding of the last byte left, and it all zeros.
    bool am_ende() {
        // The writer leaves at most seven bits over, as when 9 bits take two bytes, so a whole
        // unread byte means that the entry count and the stream disagree.
        if (daten_.size() * 8 - pos_ >= 8) {
            return false;
        }
        while (pos_ < daten_.size() * 8) {
            if (bit()) {
                return false;
            }
        }
        return true;
    }

  private:
    std::string_view daten_;
    std::size_t pos_ = 0;
    bool kaputt_ = false;
};

// Seven bits to a byte, lowest group first, the top bit set while more follow: 300 becomes 0xAC
// 0x02. Zero still takes one byte.
void varint(std::string& aus, std::uint64_t v) {
    while (v >= 0x80) {
        aus.push_back(static_cast<char>((v & 0x7f) | 0x80));
        v >>= 7;
    }
    aus.push_back(static_cast<char>(v));
}

// Takes the bytes it reads off the front of `ein`, so successive calls walk through the value.
// Gives nothing when the input ends before a byte without the top bit; `ein` has been shortened by
// then all the same.
std::optional<std::uint64_t> lies_varint(std::string_view& ein) {
    std::uint64_t v = 0;
    for (int i = 0; i < 10 && !ein.empty(); ++i) {
        const auto b = static_cast<unsigned char>(ein.front());
        ein.remove_prefix(1);
        // Nine bytes have carried 63 bits, so the tenth may add only one. The test also refuses a
        // tenth byte that announces another.
        if (i == 9 && b > 1) {
            return std::nullopt; // past 64 bits
        }
        v |= std::uint64_t{b & 0x7fu} << (7 * i);
        if ((b & 0x80) == 0) {
            return v;
        }
    }
    return std::nullopt;
}

std::uint32_t crc(std::string_view daten) {
    boost::crc_32_type c;
    c.process_bytes(daten.data(), daten.size());
    return c.checksum();
}

// What both sides know of the game so far, from which the next entry is expected: the
// previous entry's colour, the last roll, where each piece stood after its last move, and the
// last time gap each colour's actions came after.
struct Erwartung {
    // Packing and unpacking each start from this same state and pass every entry through nimm in
    // the same order. Any change to a start value or to nimm changes what a bit saying "as
    // expected" means, and with it the meaning of games already packed.
    int farbe = 0;
    int wurf = 0;
    std::array<std::array<int, FIGUREN_PRO_FARBE>, ANZAHL_FARBEN> schritt;
    std::array<std::uint64_t, ANZAHL_FARBEN> luecke{};

    Erwartung() {
        for (auto& f : schritt) {
            f.fill(IM_HAUS);
        }
    }
    static bool farbe_ok(int f) { return f >= 0 && f < ANZAHL_FARBEN; }
    static bool figur_ok(int i) { return i >= 0 && i < FIGUREN_PRO_FARBE; }

    int von(const Aktion& a) const {
        return farbe_ok(a.farbe) && figur_ok(a.a) ? schritt[a.farbe][a.a] : IM_HAUS;
    }
    // A piece leaving the yard is expected on step 0, any other one the last roll further on: from
    // 10 with a roll of 4, on 14.
    int nach(int von_feld) const { return von_feld == IM_HAUS ? 0 : von_feld + wurf; }
    // The gap code's reference: the gap before this colour's last action.
    std::uint64_t bezug(int f) const { return farbe_ok(f) ? luecke[f] : 0; }

    void nimm(const Aktion& a, std::uint64_t gap) {
        if (!farbe_ok(a.farbe)) {
            return;
        }
        // Entries with the same time as the one before leave the reference alone; a gap of 0 has
        // its own one-bit code and would only spoil the guess for the next real gap.
        if (gap != 0) {
            luecke[a.farbe] = gap;
        }
        farbe = a.farbe;
        if (a.art == Aktion::Art::Wurf) {
            wurf = a.a;
        } else if (a.art == Aktion::Art::Zug && figur_ok(a.a)) {
            schritt[a.farbe][a.a] = a.c;
        } else if (a.art == Aktion::Art::Schlag && farbe_ok(a.a) && figur_ok(a.b)) {
            // Here a.a is the colour and a.b the number of the piece sent back to the yard, not
            // those of the entry's own colour, so that piece's next move is expected to start
            // there.
            schritt[a.a][a.b] = IM_HAUS;
        }
    }
};

bool ohne_werte(const Aktion& a) {
    return a.a == 0 && a.b == 0 && a.c == 0;
}
bool feld_ok(int v) {
    // The upper end comes from the coding: a field is stored as its value plus one in six bits,
    // and 62 + 1 = 63 is the largest number these hold.
    return v >= IM_HAUS && v <= 62;
} // fits six bits with the yard

// The compact form an entry fits (as the kind bits say), or FORM_VOLL; a roll and a move
// answer with their own marks through `wurf` and `zug`.
enum class Kurz { Wurf, Zug, Andere };
std::pair<Kurz, Form> form_von(const Aktion& a) {
    const bool f = a.farbe >= 0 && a.farbe < ANZAHL_FARBEN;
    const bool leer = a.text.empty();
    switch (a.art) {
    case Aktion::Art::Wurf:
        // A compact form is allowed only when it carries every field of the entry: those it has no
        // bits for must be zero or empty, since unpacking leaves them at their defaults. Anything
        // unusual falls through to the full form, so loosening a test here would lose data
        // silently.
        if (f && leer && a.a >= 1 && a.a <= 6 && a.b == 0 && a.c == 0) {
            // FORM_VOLL is only a filler beside the marks for a roll or a move; whoever looks for
            // the full form must test for Kurz::Andere as well.
            return {Kurz::Wurf, FORM_VOLL};
        }
        break;
    case Aktion::Art::Zug:
        if (f && leer && a.a >= 0 && a.a < FIGUREN_PRO_FARBE && feld_ok(a.b) && feld_ok(a.c)) {
            return {Kurz::Zug, FORM_VOLL};
        }
        break;
    case Aktion::Art::Beitritt:
        // The text is not tested here, nor for a chat entry below: both forms always carry one, an
        // empty text as the length 0.
        if (f && ohne_werte(a)) {
            return {Kurz::Andere, FORM_BEITRITT};
        }
        break;
    case Aktion::Art::Chat:
        if (f && ohne_werte(a)) {
            return {Kurz::Andere, FORM_CHAT};
        }
        break;
    case Aktion::Art::Abgang:
    case Aktion::Art::Bot:
    case Aktion::Art::Start:
        if (f && leer && ohne_werte(a)) {
            return {Kurz::Andere, a.art == Aktion::Art::Abgang ? FORM_ABGANG
                                  : a.art == Aktion::Art::Bot  ? FORM_BOT
                                                               : FORM_START};
        }
        break;
    case Aktion::Art::Schlag:
        if (f && leer && a.a >= 0 && a.a < ANZAHL_FARBEN && a.b >= 0 && a.b < FIGUREN_PRO_FARBE &&
            a.c == 0) {
            return {Kurz::Andere, FORM_SCHLAG};
        }
        break;
    case Aktion::Art::Fertig:
        if (f && leer && a.a >= 1 && a.a <= ANZAHL_FARBEN && a.b == 0 && a.c == 0) {
            return {Kurz::Andere, FORM_FERTIG};
        }
        break;
    }
    return {Kurz::Andere, FORM_VOLL};
}

// Indexed by Form, in the order of the enum. FORM_VOLL has no place here, because the full form
// writes the kind out itself.
constexpr std::array<Aktion::Art, 7> FORM_ART = {
    Aktion::Art::Beitritt, Aktion::Art::Abgang, Aktion::Art::Bot,  Aktion::Art::Start,
    Aktion::Art::Schlag,   Aktion::Art::Fertig, Aktion::Art::Chat,
};

// The time gap codes: none ('0'), against the colour's last gap ('10'), or whole ('11').
struct Luecken {
    int k1 = 0;
    int k2 = 0;
    int laenge_bezug(std::uint64_t gap, std::uint64_t bezug) const {
        // The difference is taken unsigned and then read as signed, so a gap shorter than the last
        // one comes out negative. With a gap of 1500 after one of 1400 and k1 = 7, 100 is
        // zigzagged to 200 and takes 2 + 9 = 11 bits; written whole with k2 = 11, 1500 takes 2 +
        // 13 = 15.
        return 2 + eg_laenge(zickzack(static_cast<std::int64_t>(gap - bezug)), k1);
    }
    int laenge_ganz(std::uint64_t gap) const {
        return 2 + eg_laenge(zickzack(static_cast<std::int64_t>(gap)), k2);
    }
};

// The orders of both codes that suit this game's gaps best, each chosen for the code alone.
Luecken waehle_luecken(std::span<const Aktion> protokoll) {
    std::vector<std::uint64_t> bezogen;
    std::vector<std::uint64_t> ganz;
    Erwartung e;
    // Needs at least one entry; packe calls it only then. Starting from the first entry's own time
    // makes the first gap 0.
    std::uint64_t vorige = static_cast<std::uint64_t>(protokoll.front().zeit_ms);
    for (const Aktion& a : protokoll) {
        const std::uint64_t gap = static_cast<std::uint64_t>(a.zeit_ms) - vorige;
        vorige = static_cast<std::uint64_t>(a.zeit_ms);
        if (gap != 0) {
            bezogen.push_back(zickzack(static_cast<std::int64_t>(gap - e.bezug(a.farbe))));
            ganz.push_back(zickzack(static_cast<std::int64_t>(gap)));
        }
        // Comes after the gap has been compared, as in packe, so the references measured here are
        // the ones the real writing will use.
        e.nimm(a, gap);
    }
    auto beste = [](const std::vector<std::uint64_t>& werte) {
        int k_best = 0;
        std::uint64_t best = std::numeric_limits<std::uint64_t>::max();
        for (int k = 0; k <= MAX_ORDNUNG; ++k) {
            std::uint64_t summe = 0;
            for (std::uint64_t w : werte) {
                summe += static_cast<std::uint64_t>(eg_laenge(w, k));
            }
            // The strict comparison keeps the smallest order on a tie. For the single value 200
            // the orders 7 and 8 both need 9 bits, and 7 is taken; with no gaps at all every sum
            // is 0 and the order stays 0.
            if (summe < best) {
                best = summe;
                k_best = k;
            }
        }
        return k_best;
    };
    return {beste(bezogen), beste(ganz)};
}

void schreibe_farbe(BitSchreiber& b, int farbe, int vorige) {
    // One bit for the same colour as before, two for the next in turn, four for any other. The
    // last form has two bits for the colour itself, so it holds only 0 to 3.
    if (farbe == vorige) {
        b.bit(false);
    } else if (farbe == (vorige + 1) % ANZAHL_FARBEN) {
        b.bits(0b10, 2);
    } else {
        b.bits(0b11, 2);
        b.bits(static_cast<std::uint64_t>(farbe), 2);
    }
}

int lies_farbe(BitLeser& b, int vorige) {
    if (!b.bit()) {
        return vorige;
    }
    if (!b.bit()) {
        return (vorige + 1) % ANZAHL_FARBEN;
    }
    return static_cast<int>(b.bits(2));
}

void schreibe_wert(BitSchreiber& b, int v) {
    // Order 0 suits values near zero: 0 takes a single bit, -1 two.
    b.eg(zickzack(v), 0);
}

} // namespace

std::string packe(std::span<const Aktion> protokoll) {
    std::string aus;
    aus.push_back(static_cast<char>(PACKUNG_VERSION));
    varint(aus, protokoll.size());
    if (!protokoll.empty()) {
        const Luecken l = waehle_luecken(protokoll);
        varint(aus, zickzack(protokoll.front().zeit_ms));
        aus.push_back(static_cast<char>(l.k1));
        aus.push_back(static_cast<char>(l.k2));
        BitSchreiber b;
        std::string texte;
        Erwartung e;
        std::uint64_t vorige = static_cast<std::uint64_t>(protokoll.front().zeit_ms);
        for (const Aktion& a : protokoll) {
            // The order in which an entry's parts are written from here on, kind, colour, gap,
            // then fields, is the order entpacke reads them in; a step moved on one side must move
            // on the other.
            const auto [kurz, form] = form_von(a);
            if (kurz == Kurz::Wurf) {
                b.bit(false);
            } else if (kurz == Kurz::Zug) {
                b.bits(0b10, 2);
            } else {
                b.bits(0b11, 2);
                b.bits(form, 3);
            }
            if (form == FORM_VOLL && kurz == Kurz::Andere) {
                b.eg(static_cast<std::uint64_t>(static_cast<unsigned>(a.art)), 0);
                schreibe_wert(b, a.farbe);
            } else {
                schreibe_farbe(b, a.farbe, e.farbe);
            }
            // Times may also run backwards. From 1000 to 990 the unsigned difference wraps round,
            // is read as -10 when made signed, and is zigzagged to 19.
            const std::uint64_t gap = static_cast<std::uint64_t>(a.zeit_ms) - vorige;
            vorige = static_cast<std::uint64_t>(a.zeit_ms);
            if (gap == 0) {
                b.bit(false);
            } else if (l.laenge_bezug(gap, e.bezug(a.farbe)) <= l.laenge_ganz(gap)) {
                b.bits(0b10, 2);
                b.eg(zickzack(static_cast<std::int64_t>(gap - e.bezug(a.farbe))), l.k1);
            } else {
                b.bits(0b11, 2);
                b.eg(zickzack(static_cast<std::int64_t>(gap)), l.k2);
            }
            bool text = false;
            if (kurz == Kurz::Wurf) {
                b.bits(static_cast<std::uint64_t>(a.a - 1), 3);
            } else if (kurz == Kurz::Zug) {
                b.bits(static_cast<std::uint64_t>(a.a), 2);
                const int von = e.von(a);
                // The target is guessed from the true start a.b, not from the expected one, so a
                // surprising start does not spoil the second guess. A move that goes as expected
                // costs two zero bits for both fields.
                for (auto [wert, erwartet] : {std::pair(a.b, von), std::pair(a.c, e.nach(a.b))}) {
                    if (wert == erwartet) {
                        b.bit(false);
                    } else {
                        b.bit(true);
                        b.bits(static_cast<std::uint64_t>(wert + 1), 6);
                    }
                }
            } else if (form == FORM_SCHLAG) {
                b.bits(static_cast<std::uint64_t>(a.a), 2);
                b.bits(static_cast<std::uint64_t>(a.b), 2);
            } else if (form == FORM_FERTIG) {
                b.bits(static_cast<std::uint64_t>(a.a - 1), 2);
            } else if (form == FORM_BEITRITT || form == FORM_CHAT) {
                text = true;
            } else if (form == FORM_VOLL) {
                schreibe_wert(b, a.a);
                schreibe_wert(b, a.b);
                schreibe_wert(b, a.c);
                text = !a.text.empty();
                b.bit(text);
            }
            if (text) {
                // Texts are gathered apart from the bits and so stay on whole bytes; they carry no
                // entry number, and only their order ties them to their entries.
                varint(texte, a.text.size());
                texte += a.text;
            }
            // Must follow the writing of the fields: the reader can base its guesses only on the
            // entries before this one.
            e.nimm(a, gap);
        }
        // The length tells the reader where the bits end and the texts begin.
        varint(aus, b.daten().size());
        aus += b.daten();
        aus += texte;
    }
    // Computed before its own four bytes are added, and so covers the version byte too.
    const std::uint32_t summe = crc(aus);
    for (int i = 0; i < 4; ++i) {
        aus.push_back(static_cast<char>((summe >> (8 * i)) & 0xff));
    }
    return aus;
}

std::optional<std::vector<Aktion>> entpacke(std::string_view daten, std::string& fehler) {
    auto spoilt = [&](const char* grund) {
        fehler = std::string("a spoilt packed log (") + grund + ")";
        return std::nullopt;
    };
    if (daten.empty()) {
        return spoilt("empty");
    }
    // Tested before the checksum, so that a value of another version is named as such rather than
    // called spoilt; its layout need not end in the same sum.
    if (static_cast<unsigned char>(daten.front()) != PACKUNG_VERSION) {
        fehler = "a packed log of version " +
                 std::to_string(static_cast<unsigned char>(daten.front())) +
                 ", which this server cannot read (it reads version " +
                 std::to_string(PACKUNG_VERSION) + ")";
        return std::nullopt;
    }
    // One version byte and four of checksum are the least there can be; the reading from the end
    // below relies on it.
    if (daten.size() < 5) {
        return spoilt("cut short");
    }
    std::uint32_t summe = 0;
    for (int i = 0; i < 4; ++i) {
        summe |= std::uint32_t{static_cast<unsigned char>(daten[daten.size() - 4 + i])} << (8 * i);
    }
    daten.remove_suffix(4);
    if (crc(daten) != summe) {
        return spoilt("checksum");
    }
    std::string_view ein = daten.substr(1);
    const auto anzahl = lies_varint(ein);
    if (!anzahl) {
        return spoilt("entry count");
    }
    std::vector<Aktion> protokoll;
    if (*anzahl == 0) {
        return ein.empty() ? std::optional(std::move(protokoll)) : spoilt("trailing bytes");
    }
    const auto erste_zeit = lies_varint(ein);
    if (!erste_zeit || ein.size() < 2) {
        return spoilt("header");
    }
    Luecken l{static_cast<unsigned char>(ein[0]), static_cast<unsigned char>(ein[1])};
    ein.remove_prefix(2);
    const auto bit_bytes = lies_varint(ein);
    // The tests build on each other: the stream length is known to fit the input before it is
    // multiplied, and the entry count is then held to two per byte, so 10 bytes admit at most 20
    // entries. That bounds the reserve below, however large the count claims to be.
    if (l.k1 > MAX_ORDNUNG || l.k2 > MAX_ORDNUNG || !bit_bytes || *bit_bytes > ein.size() ||
        *anzahl > *bit_bytes * 8 / 4) { // an entry takes four bits at the least
        return spoilt("header");
    }
    BitLeser b(ein.substr(0, *bit_bytes));
    std::string_view texte = ein.substr(*bit_bytes);
    protokoll.reserve(*anzahl);
    Erwartung e;
    // Kept unsigned so that adding a wrapped gap comes back to the exact time, mirroring the
    // subtraction in packe.
    std::uint64_t zeit = zurueck(*erste_zeit);
    for (std::uint64_t n = 0; n < *anzahl && !b.kaputt(); ++n) {
        Aktion a;
        Kurz kurz = Kurz::Andere;
        Form form = FORM_VOLL;
        if (!b.bit()) {
            kurz = Kurz::Wurf;
            a.art = Aktion::Art::Wurf;
        } else if (!b.bit()) {
            kurz = Kurz::Zug;
            a.art = Aktion::Art::Zug;
        } else {
            form = static_cast<Form>(b.bits(3));
        }
        if (form == FORM_VOLL && kurz == Kurz::Andere) {
            const std::uint64_t art = b.eg(0);
            const std::int64_t farbe = zurueck(b.eg(0));
            // Both are compared in their 64-bit form before the casts, which could otherwise turn
            // a huge number into one that looks valid.
            if (art >= static_cast<std::uint64_t>(Aktion::ANZAHL_ARTEN) || farbe < 0 ||
                farbe >= ANZAHL_FARBEN) {
                return spoilt("an entry's kind or colour");
            }
            a.art = static_cast<Aktion::Art>(art);
            a.farbe = static_cast<int>(farbe);
        } else {
            if (kurz == Kurz::Andere) {
                a.art = FORM_ART[form];
            }
            a.farbe = lies_farbe(b, e.farbe);
        }
        std::uint64_t gap = 0;
        if (b.bit()) {
            // A second set bit means the gap is written whole with k2, a clear one that it is a
            // difference from the colour's last gap with k1. The colour must be known by now,
            // since the reference depends on it.
            gap = b.bit() ? static_cast<std::uint64_t>(zurueck(b.eg(l.k2)))
                          : e.bezug(a.farbe) + static_cast<std::uint64_t>(zurueck(b.eg(l.k1)));
        }
        zeit += gap;
        a.zeit_ms = static_cast<std::int64_t>(zeit);
        bool text = false;
        if (kurz == Kurz::Wurf) {
            a.a = static_cast<int>(b.bits(3)) + 1;
            // Three bits plus one give 1 to 8, so 7 and 8 can be written but are no roll.
            if (a.a > 6) {
                return spoilt("a roll");
            }
        } else if (kurz == Kurz::Zug) {
            a.a = static_cast<int>(b.bits(2));
            // The piece and the colour must be set before e.von(a) looks them up, and a.b before
            // the target is guessed from it.
            a.b = b.bit() ? static_cast<int>(b.bits(6)) - 1 : e.von(a);
            a.c = b.bit() ? static_cast<int>(b.bits(6)) - 1 : e.nach(a.b);
        } else if (form == FORM_SCHLAG) {
            a.a = static_cast<int>(b.bits(2));
            a.b = static_cast<int>(b.bits(2));
        } else if (form == FORM_FERTIG) {
            a.a = static_cast<int>(b.bits(2)) + 1;
        } else if (form == FORM_BEITRITT || form == FORM_CHAT) {
            text = true;
        } else if (form == FORM_VOLL) {
            std::array<std::int64_t, 3> w{};
            for (auto& x : w) {
                x = zurueck(b.eg(0));
                // Checked while still 64 bits wide, ahead of the narrowing to int below.
                if (x < -AKTION_WERT_GRENZE || x > AKTION_WERT_GRENZE) {
                    return spoilt("a field out of range");
                }
            }
            a.a = static_cast<int>(w[0]);
            a.b = static_cast<int>(w[1]);
            a.c = static_cast<int>(w[2]);
            text = b.bit();
        }
        // Catches what the checks above cannot see: a move's guessed target is a sum of an earlier
        // position and an earlier roll, and each of these may have come from a full-form entry
        // with large values.
        if (a.a < -AKTION_WERT_GRENZE || a.a > AKTION_WERT_GRENZE || a.b < -AKTION_WERT_GRENZE ||
            a.b > AKTION_WERT_GRENZE || a.c < -AKTION_WERT_GRENZE || a.c > AKTION_WERT_GRENZE) {
            return spoilt("a field out of range");
        }
        if (text) {
            const auto laenge = lies_varint(texte);
            // The length is checked against what is left, since remove_prefix must not go beyond
            // the end.
            if (!laenge || *laenge > texte.size()) {
                return spoilt("a text cut short");
            }
            a.text = texte.substr(0, *laenge);
            texte.remove_prefix(*laenge);
            if (!ist_sauber(a.text)) {
                return spoilt("a text that is not clean UTF-8");
            }
        }
        // Before the push, because the entry is moved from there.
        e.nimm(a, gap);
        protokoll.push_back(std::move(a));
    }
    // A stream that ran out also ends the loop early, so entries filled with made-up zeros may be
    // in the list by now; this refuses them together with the rest.
    if (b.kaputt() || !b.am_ende()) {
        return spoilt("the entries do not fill their bits");
    }
    if (!texte.empty()) {
        return spoilt("trailing bytes");
    }
    return protokoll;
}

} // namespace zb::server
