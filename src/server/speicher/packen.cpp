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
//   varint   chat lines the log left out (not in version 1)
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

    int von(int f, int figur) const {
        return farbe_ok(f) && figur_ok(figur) ? schritt[f][figur] : IM_HAUS;
    }
    int nach(int von_feld) const { return von_feld == IM_HAUS ? 0 : von_feld + wurf; }
    // The gap code's reference: the gap before this colour's last action.
    std::uint64_t bezug(int f) const { return farbe_ok(f) ? luecke[f] : 0; }

    void nimm(const Aktion& a, std::uint64_t gap) {
        if (!farbe_ok(a.farbe)) {
            return;
        }
        if (gap != 0) {
            luecke[a.farbe] = gap;
        }
        farbe = a.farbe;
        if (a.art == Aktion::Art::Wurf) {
            wurf = a.augen();
        } else if (a.art == Aktion::Art::Zug && figur_ok(a.figur())) {
            schritt[a.farbe][a.figur()] = a.nach();
        } else if (a.art == Aktion::Art::Schlag && farbe_ok(a.opfer_farbe()) &&
                   figur_ok(a.opfer_figur())) {
            schritt[a.opfer_farbe()][a.opfer_figur()] = IM_HAUS;
        }
    }
};

// The entry's fields from the n-th on are zero: its kind uses at most the first n.
bool leer_ab(const Aktion& a, std::size_t n) {
    const AktionsFelder::Werte w = AktionsFelder::von(a);
    return std::all_of(w.begin() + static_cast<std::ptrdiff_t>(n), w.end(),
                       [](int x) { return x == 0; });
}
bool feld_ok(int v) {
    return v >= IM_HAUS && v <= 62;
} // fits six bits with the yard

// The compact form an entry fits (as the kind bits say), or FORM_VOLL; a roll and a move
// answer with their own marks through `wurf` and `zug`.
enum class Kurz { Wurf, Zug, Andere };
std::pair<Kurz, Form> form_von(const Aktion& a) {
    const bool f = Erwartung::farbe_ok(a.farbe);
    const bool leer = a.text.empty();
    switch (a.art) {
    case Aktion::Art::Wurf:
        if (f && leer && a.augen() >= 1 && a.augen() <= 6 && leer_ab(a, 1)) {
            return {Kurz::Wurf, FORM_VOLL};
        }
        break;
    case Aktion::Art::Zug:
        if (f && leer && Erwartung::figur_ok(a.figur()) && feld_ok(a.von()) && feld_ok(a.nach())) {
            return {Kurz::Zug, FORM_VOLL};
        }
        break;
    case Aktion::Art::Beitritt:
        if (f && leer_ab(a, 0)) {
            return {Kurz::Andere, FORM_BEITRITT};
        }
        break;
    case Aktion::Art::Chat:
        if (f && leer_ab(a, 0)) {
            return {Kurz::Andere, FORM_CHAT};
        }
        break;
    case Aktion::Art::Abgang:
    case Aktion::Art::Bot:
    case Aktion::Art::Start:
        if (f && leer && leer_ab(a, 0)) {
            return {Kurz::Andere, a.art == Aktion::Art::Abgang ? FORM_ABGANG
                                  : a.art == Aktion::Art::Bot  ? FORM_BOT
                                                               : FORM_START};
        }
        break;
    case Aktion::Art::Schlag:
        if (f && leer && Erwartung::farbe_ok(a.opfer_farbe()) &&
            Erwartung::figur_ok(a.opfer_figur()) && leer_ab(a, 2)) {
            return {Kurz::Andere, FORM_SCHLAG};
        }
        break;
    case Aktion::Art::Fertig:
        if (f && leer && a.platz() >= 1 && a.platz() <= ANZAHL_FARBEN && leer_ab(a, 1)) {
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

// Writes a log's entries, each after the one before: per entry its kind and colour, its time
// gap, then the fields of its form into the bit stream and its text, if the form has one, into
// the texts.
class Packer {
  public:
    explicit Packer(std::span<const Aktion> protokoll)
        : l_(waehle_luecken(protokoll)),
          vorige_(static_cast<std::uint64_t>(protokoll.front().zeit_ms)) {}

    const Luecken& luecken() const { return l_; }
    const std::string& bits() const { return b_.daten(); }
    const std::string& texte() const { return texte_; }

    void schreibe(const Aktion& a) {
        const auto [kurz, form] = form_von(a);
        schreibe_art(a, kurz, form);
        const std::uint64_t gap = static_cast<std::uint64_t>(a.zeit_ms) - vorige_;
        vorige_ = static_cast<std::uint64_t>(a.zeit_ms);
        schreibe_luecke(gap, e_.bezug(a.farbe));
        if (kurz == Kurz::Wurf) {
            schreibe_wurf(a);
        } else if (kurz == Kurz::Zug) {
            schreibe_zug(a);
        } else if (form == FORM_SCHLAG) {
            schreibe_schlag(a);
        } else if (form == FORM_FERTIG) {
            schreibe_fertig(a);
        } else if (form == FORM_BEITRITT || form == FORM_CHAT) {
            schreibe_text(a.text);
        } else if (form == FORM_VOLL) {
            schreibe_voll(a);
        } // a leaving, a take-over and the start are told by their kind alone
        e_.nimm(a, gap);
    }

  private:
    void schreibe_art(const Aktion& a, Kurz kurz, Form form) {
        if (kurz == Kurz::Wurf) {
            b_.bit(false);
        } else if (kurz == Kurz::Zug) {
            b_.bits(0b10, 2);
        } else {
            b_.bits(0b11, 2);
            b_.bits(form, 3);
        }
        if (form == FORM_VOLL && kurz == Kurz::Andere) {
            b_.eg(static_cast<std::uint64_t>(static_cast<unsigned>(a.art)), 0);
            schreibe_wert(b_, a.farbe);
        } else {
            schreibe_farbe(b_, a.farbe, e_.farbe);
        }
    }
    void schreibe_luecke(std::uint64_t gap, std::uint64_t bezug) {
        if (gap == 0) {
            b_.bit(false);
        } else if (l_.laenge_bezug(gap, bezug) <= l_.laenge_ganz(gap)) {
            b_.bits(0b10, 2);
            b_.eg(zickzack(static_cast<std::int64_t>(gap - bezug)), l_.k1);
        } else {
            b_.bits(0b11, 2);
            b_.eg(zickzack(static_cast<std::int64_t>(gap)), l_.k2);
        }
    }
    void schreibe_wurf(const Aktion& a) { b_.bits(static_cast<std::uint64_t>(a.augen() - 1), 3); }
    // Where the piece starts and ends: one bit when it is where expected, the field otherwise.
    void schreibe_zug(const Aktion& a) {
        b_.bits(static_cast<std::uint64_t>(a.figur()), 2);
        schreibe_feld(a.von(), e_.von(a.farbe, a.figur()));
        schreibe_feld(a.nach(), e_.nach(a.von()));
    }
    void schreibe_feld(int feld, int erwartet) {
        if (feld == erwartet) {
            b_.bit(false);
        } else {
            b_.bit(true);
            b_.bits(static_cast<std::uint64_t>(feld + 1), 6);
        }
    }
    void schreibe_schlag(const Aktion& a) {
        b_.bits(static_cast<std::uint64_t>(a.opfer_farbe()), 2);
        b_.bits(static_cast<std::uint64_t>(a.opfer_figur()), 2);
    }
    void schreibe_fertig(const Aktion& a) { b_.bits(static_cast<std::uint64_t>(a.platz() - 1), 2); }
    // Any entry: its three fields as they are, and whether a text follows.
    void schreibe_voll(const Aktion& a) {
        for (int w : AktionsFelder::von(a)) {
            schreibe_wert(b_, w);
        }
        b_.bit(!a.text.empty());
        if (!a.text.empty()) {
            schreibe_text(a.text);
        }
    }
    void schreibe_text(const std::string& text) {
        varint(texte_, text.size());
        texte_ += text;
    }

    BitSchreiber b_;
    std::string texte_;
    Erwartung e_;
    Luecken l_;
    std::uint64_t vorige_; // the time of the entry before, as the gaps count it
};

// Reads the entries back as Packer wrote them, with the same expectations; a reader per form.
class Entpacker {
  public:
    Entpacker(std::string_view bits, std::string_view texte, Luecken l, std::uint64_t zeit)
        : b_(bits), texte_(texte), l_(l), zeit_(zeit) {}

    // Reads the next entry into `a`; the reason when it is spoilt.
    const char* lies(Aktion& a) {
        Kopf k;
        if (const char* schlecht = lies_kopf(k)) {
            return schlecht;
        }
        const char* schlecht = nullptr;
        if (k.kurz == Kurz::Wurf) {
            schlecht = lies_wurf(k, a);
        } else if (k.kurz == Kurz::Zug) {
            schlecht = lies_zug(k, a);
        } else if (k.form == FORM_SCHLAG) {
            schlecht = lies_schlag(k, a);
        } else if (k.form == FORM_FERTIG) {
            schlecht = lies_fertig(k, a);
        } else if (k.form == FORM_BEITRITT || k.form == FORM_CHAT) {
            schlecht = lies_mit_text(k, a);
        } else if (k.form == FORM_VOLL) {
            schlecht = lies_voll(k, a);
        } else {
            a = AktionsFelder::aus(k.zeit_ms, k.art, k.farbe, {});
        }
        if (!schlecht) {
            e_.nimm(a, k.gap);
        }
        return schlecht;
    }
    // The bits ran out before the entries did.
    bool kaputt() const { return b_.kaputt(); }
    // Only the padding of the bits' last byte left, and it all zeros.
    bool bits_am_ende() { return b_.am_ende(); }
    bool texte_am_ende() const { return texte_.empty(); }

  private:
    // What every entry starts with: its kind, colour and time.
    struct Kopf {
        Kurz kurz = Kurz::Andere;
        Form form = FORM_VOLL;
        Aktion::Art art = Aktion::Art::Start;
        int farbe = 0;
        std::uint64_t gap = 0;
        std::int64_t zeit_ms = 0;
    };

    const char* lies_kopf(Kopf& k) {
        // A local flag rather than k.kurz and k.form tested together: the compiler reads the two
        // as one word right after storing them apart, and that load stalls.
        bool voll = false;
        if (!b_.bit()) {
            k.kurz = Kurz::Wurf;
            k.art = Aktion::Art::Wurf;
        } else if (!b_.bit()) {
            k.kurz = Kurz::Zug;
            k.art = Aktion::Art::Zug;
        } else {
            k.form = static_cast<Form>(b_.bits(3));
            voll = k.form == FORM_VOLL;
        }
        if (voll) {
            const std::uint64_t art = b_.eg(0);
            const std::int64_t farbe = zurueck(b_.eg(0));
            if (art >= static_cast<std::uint64_t>(Aktion::ANZAHL_ARTEN) || farbe < 0 ||
                farbe >= ANZAHL_FARBEN) {
                return "an entry's kind or colour";
            }
            k.art = static_cast<Aktion::Art>(art);
            k.farbe = static_cast<int>(farbe);
        } else {
            if (k.kurz == Kurz::Andere) {
                k.art = FORM_ART[k.form];
            }
            k.farbe = lies_farbe(b_, e_.farbe);
        }
        if (b_.bit()) {
            k.gap = b_.bit()
                        ? static_cast<std::uint64_t>(zurueck(b_.eg(l_.k2)))
                        : e_.bezug(k.farbe) + static_cast<std::uint64_t>(zurueck(b_.eg(l_.k1)));
        }
        zeit_ += k.gap;
        k.zeit_ms = static_cast<std::int64_t>(zeit_);
        return nullptr;
    }
    const char* lies_wurf(const Kopf& k, Aktion& a) {
        const int augen = static_cast<int>(b_.bits(3)) + 1;
        if (augen > 6) {
            return "a roll";
        }
        a = Aktion::wurf(k.zeit_ms, k.farbe, augen);
        return nullptr;
    }
    const char* lies_zug(const Kopf& k, Aktion& a) {
        const int figur = static_cast<int>(b_.bits(2));
        const int von = lies_feld(e_.von(k.farbe, figur));
        const int nach = lies_feld(e_.nach(von));
        // Fields as expected follow from those before, and may run past the limits.
        if (!wert_ok(von) || !wert_ok(nach)) {
            return "a field out of range";
        }
        a = Aktion::zug(k.zeit_ms, k.farbe, figur, von, nach);
        return nullptr;
    }
    int lies_feld(int erwartet) { return b_.bit() ? static_cast<int>(b_.bits(6)) - 1 : erwartet; }
    const char* lies_schlag(const Kopf& k, Aktion& a) {
        const int opfer_farbe = static_cast<int>(b_.bits(2));
        const int opfer_figur = static_cast<int>(b_.bits(2));
        a = Aktion::schlag(k.zeit_ms, k.farbe, opfer_farbe, opfer_figur);
        return nullptr;
    }
    const char* lies_fertig(const Kopf& k, Aktion& a) {
        a = Aktion::fertig(k.zeit_ms, k.farbe, static_cast<int>(b_.bits(2)) + 1);
        return nullptr;
    }
    // A join or a chat line: its kind, colour and text.
    const char* lies_mit_text(const Kopf& k, Aktion& a) {
        std::string text;
        if (const char* schlecht = lies_text(text)) {
            return schlecht;
        }
        a = AktionsFelder::aus(k.zeit_ms, k.art, k.farbe, {}, std::move(text));
        return nullptr;
    }
    const char* lies_voll(const Kopf& k, Aktion& a) {
        AktionsFelder::Werte w{};
        for (int& x : w) {
            const std::int64_t v = zurueck(b_.eg(0));
            if (!wert_ok(v)) {
                return "a field out of range";
            }
            x = static_cast<int>(v);
        }
        std::string text;
        if (b_.bit()) {
            if (const char* schlecht = lies_text(text)) {
                return schlecht;
            }
        }
        a = AktionsFelder::aus(k.zeit_ms, k.art, k.farbe, w, std::move(text));
        return nullptr;
    }
    const char* lies_text(std::string& text) {
        const auto laenge = lies_varint(texte_);
        if (!laenge || *laenge > texte_.size()) {
            return "a text cut short";
        }
        text = texte_.substr(0, *laenge);
        texte_.remove_prefix(*laenge);
        return ist_sauber(text) ? nullptr : "a text that is not clean UTF-8";
    }
    static bool wert_ok(std::int64_t v) {
        return v >= -AKTION_WERT_GRENZE && v <= AKTION_WERT_GRENZE;
    }

    BitLeser b_;
    std::string_view texte_;
    Erwartung e_;
    Luecken l_;
    std::uint64_t zeit_; // the time of the entry before
};

std::nullopt_t verdorben(std::string& fehler, const char* grund) {
    fehler = std::string("a spoilt packed log (") + grund + ")";
    return std::nullopt;
}

// What is between the version byte and the checksum; nothing when either is wrong, with the
// reason.
std::optional<std::string_view> inhalt(std::string_view daten, std::string& fehler) {
    if (daten.empty()) {
        return verdorben(fehler, "empty");
    }
    const auto version = static_cast<unsigned char>(daten.front());
    if (version < 1 || version > PACKUNG_VERSION) {
        fehler = "a packed log of version " + std::to_string(version) +
                 ", which this server cannot read (it reads versions 1 to " +
                 std::to_string(PACKUNG_VERSION) + ")";
        return std::nullopt;
    }
    if (daten.size() < 5) {
        return verdorben(fehler, "cut short");
    }
    std::uint32_t summe = 0;
    for (int i = 0; i < 4; ++i) {
        summe |= std::uint32_t{static_cast<unsigned char>(daten[daten.size() - 4 + i])} << (8 * i);
    }
    daten.remove_suffix(4);
    if (crc(daten) != summe) {
        return verdorben(fehler, "checksum");
    }
    return daten.substr(1);
}

} // namespace

std::string packe(std::span<const Aktion> protokoll, std::uint64_t chat_ausgelassen) {
    std::string aus;
    aus.push_back(static_cast<char>(PACKUNG_VERSION));
    varint(aus, chat_ausgelassen);
    varint(aus, protokoll.size());
    if (!protokoll.empty()) {
        Packer p(protokoll);
        varint(aus, zickzack(protokoll.front().zeit_ms));
        aus.push_back(static_cast<char>(p.luecken().k1));
        aus.push_back(static_cast<char>(p.luecken().k2));
        for (const Aktion& a : protokoll) {
            p.schreibe(a);
        }
        varint(aus, p.bits().size());
        aus += p.bits();
        aus += p.texte();
    }
    const std::uint32_t summe = crc(aus);
    for (int i = 0; i < 4; ++i) {
        aus.push_back(static_cast<char>((summe >> (8 * i)) & 0xff));
    }
    return aus;
}

std::optional<Ablauf> entpacke(std::string_view daten, std::string& fehler) {
    const auto innen = inhalt(daten, fehler);
    if (!innen) {
        return std::nullopt;
    }
    std::string_view ein = *innen;
    Ablauf ablauf;
    if (static_cast<unsigned char>(daten.front()) >= 2) {
        const auto ausgelassen = lies_varint(ein);
        if (!ausgelassen) {
            return verdorben(fehler, "chat lines left out");
        }
        ablauf.chat_ausgelassen = *ausgelassen;
    }
    const auto anzahl = lies_varint(ein);
    if (!anzahl) {
        return verdorben(fehler, "entry count");
    }
    std::vector<Aktion>& protokoll = ablauf.protokoll;
    if (*anzahl == 0) {
        return ein.empty() ? std::optional(std::move(ablauf)) : verdorben(fehler, "trailing bytes");
    }
    const auto erste_zeit = lies_varint(ein);
    if (!erste_zeit || ein.size() < 2) {
        return verdorben(fehler, "header");
    }
    Luecken l{static_cast<unsigned char>(ein[0]), static_cast<unsigned char>(ein[1])};
    ein.remove_prefix(2);
    const auto bit_bytes = lies_varint(ein);
    if (l.k1 > MAX_ORDNUNG || l.k2 > MAX_ORDNUNG || !bit_bytes || *bit_bytes > ein.size() ||
        *anzahl > *bit_bytes * 8 / 4) { // an entry takes four bits at the least
        return verdorben(fehler, "header");
    }
    Entpacker e(ein.substr(0, *bit_bytes), ein.substr(*bit_bytes), l,
                static_cast<std::uint64_t>(zurueck(*erste_zeit)));
    protokoll.reserve(*anzahl);
    for (std::uint64_t n = 0; n < *anzahl && !e.kaputt(); ++n) {
        if (const char* schlecht = e.lies(protokoll.emplace_back())) {
            return verdorben(fehler, schlecht);
        }
    }
    if (e.kaputt() || !e.bits_am_ende()) {
        return verdorben(fehler, "the entries do not fill their bits");
    }
    if (!e.texte_am_ende()) {
        return verdorben(fehler, "trailing bytes");
    }
    return ablauf;
}

} // namespace zb::server
