// SPDX-License-Identifier: MIT
#include "server/spiel/bewertung.h"

#include <algorithm>
#include <bit>
#include <boost/crc.hpp>
#include <charconv>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "server/spiel/bewertungsnetz.h"
#include "server/spiel/bot.h"
#include "server/spiel/rennen.h"

namespace zb::server {

namespace {

constexpr std::string_view KOPF = "netz 1";
// The most hidden units a weights file may have: sixteen times those of the shipped weights,
// and with it a bound on the size of a file worth reading (groesste_netz_datei).
constexpr int MAX_VERBORGEN = 4096;
// The longest a number is written (the shortest form of a float that reads back the same): a
// sign, nine significant digits and their point, an exponent such as "e-38", then a space or
// the end of its line.
constexpr std::size_t LAENGSTE_ZAHL = 16;
// Room for the comment lines (how the weights were made: some hundred bytes), the marks and
// the checksum.
constexpr std::size_t KOMMENTARE = std::size_t{1} << 20;

// The game the weights are tried on before they are used (netz_pruefen): its dice, and how many
// of its positions besides the opening.
constexpr std::uint64_t PROBE_SEED = 37;
constexpr std::size_t PROBE_STELLUNGEN = 50;
// Rounding in the softmax and the expected place is far below this.
constexpr double TOLERANZ = 1e-6;

// Appends to a sparse list: vorwaerts adds up just the entries set here, so a feature that is zero
// is left out rather than stored.
void setze(Merkmale& m, int index, float wert) {
    m.index[m.anzahl] = index;
    m.wert[m.anzahl] = wert;
    ++m.anzahl;
}

bool hat_platz(const Spiel& s, int farbe) {
    return std::find(s.platzierung.begin(), s.platzierung.end(), farbe) != s.platzierung.end();
}

template <int N> void softmax(const float* logits, std::array<double, N>& p) {
    // Taking the largest logit off first keeps every exponent at or below zero, so exp cannot
    // overflow, and the largest term is exactly 1, so for finite logits the sum is never zero.
    const float groesstes = *std::max_element(logits, logits + N);
    double summe = 0.0;
    for (int i = 0; i < N; ++i) {
        p[i] = std::exp(static_cast<double>(logits[i] - groesstes));
        summe += p[i];
    }
    for (double& x : p) {
        x /= summe;
    }
}

// The checksum covers the numbers as the program holds them (their float bits, least
// significant byte first), so a changed digit and a lost line show alike.
std::uint32_t pruefsumme(const Netz& n) {
    boost::crc_32_type crc;
    auto nimm = [&](const float* p, Eigen::Index anzahl) {
        for (Eigen::Index i = 0; i < anzahl; ++i) {
            std::uint32_t bits;
            std::memcpy(&bits, &p[i], sizeof bits);
            // Built with shifts rather than from the float's own memory, so the sum is the same
            // whatever the machine's byte order.
            const unsigned char bytes[4] = {
                static_cast<unsigned char>(bits), static_cast<unsigned char>(bits >> 8),
                static_cast<unsigned char>(bits >> 16), static_cast<unsigned char>(bits >> 24)};
            crc.process_bytes(bytes, sizeof bytes);
        }
    };
    // Both the order of the four blocks and the order inside each (column by column, as the
    // matrices lie in memory) are part of the checksum. Changing either makes existing weights
    // files fail their check and gives the same weights another name.
    nimm(n.w1.data(), n.w1.size());
    nimm(n.b1.data(), n.b1.size());
    nimm(n.w2.data(), n.w2.size());
    nimm(n.b2.data(), n.b2.size());
    return crc.checksum();
}

std::string hex8(std::uint32_t x) {
    char puffer[9];
    // to_chars writes no leading zeros, so the result is padded to eight digits: 0x1a2b becomes
    // "00001a2b". A 32-bit value never needs more than eight.
    auto [ende, ec] = std::to_chars(puffer, puffer + 8, x, 16);
    std::string s(puffer, ende);
    return std::string(8 - s.size(), '0') + s;
}

// Reads lines of a weights file one at a time, skipping comments.
struct Zeilen {
    std::string_view rest;
    int nummer = 0;
    bool naechste(std::string_view& zeile) {
        while (!rest.empty()) {
            const auto ende = rest.find('\n');
            zeile = rest.substr(0, ende);
            // The last line may lack its newline: find then gives npos, the line takes all that is
            // left and the rest becomes empty, which ends the reading.
            rest = ende == std::string_view::npos ? std::string_view{} : rest.substr(ende + 1);
            // Skipped lines are counted too, so the number in an error message matches the line in
            // the file.
            ++nummer;
            if (!zeile.empty() && zeile.back() == '\r') {
                zeile.remove_suffix(1);
            }
            if (!zeile.empty() && zeile.front() != '#') {
                return true;
            }
        }
        return false;
    }
};

// Reads one line of exactly `anzahl` finite numbers into `ziel` (row `zeile` of a row-major
// view: element j goes to ziel(zeile, j)).
template <typename M>
bool lies_reihe(Zeilen& z, M& ziel, Eigen::Index zeile, Eigen::Index anzahl, std::string& fehler) {
    std::string_view text;
    if (!z.naechste(text)) {
        fehler = "the file ends early";
        return false;
    }
    const char* p = text.data();
    const char* ende = text.data() + text.size();
    for (Eigen::Index j = 0; j < anzahl; ++j) {
        // from_chars does not skip blanks itself, so they are passed over before each number.
        while (p < ende && *p == ' ') {
            ++p;
        }
        float x = 0.0f;
        auto [weiter, ec] = std::from_chars(p, ende, x);
        // from_chars accepts "inf" and "nan" as numbers, hence the second test. A line with too
        // few numbers ends here as well, because nothing is left to parse.
        if (ec != std::errc() || !std::isfinite(x)) {
            fehler = "line " + std::to_string(z.nummer) + ": a number is missing or not a number";
            return false;
        }
        ziel(zeile, j) = x;
        p = weiter;
    }
    while (p < ende && *p == ' ') {
        ++p;
    }
    if (p != ende) {
        fehler = "line " + std::to_string(z.nummer) + ": more numbers than the shape holds";
        return false;
    }
    return true;
}

// The marker must be the whole line. At the end of the text the message carries the number of the
// last line read.
bool lies_marke(Zeilen& z, std::string_view marke, std::string& fehler) {
    std::string_view text;
    if (!z.naechste(text) || text != marke) {
        fehler = "line " + std::to_string(z.nummer) + ": expected \"" + std::string(marke) + "\"";
        return false;
    }
    return true;
}

// Writes elements p[0], p[schritt], p[2 * schritt] and so on: a step of 1 writes a vector, while a
// step of the row count walks along one row of a matrix held column by column.
void schreibe_reihe(std::string& aus, const float* p, Eigen::Index anzahl, Eigen::Index schritt) {
    char puffer[32];
    for (Eigen::Index j = 0; j < anzahl; ++j) {
        // Without a precision to_chars gives the shortest text that reads back as the very same
        // float, which is what lets the checksum over the float bits hold after a round trip.
        auto [ende, ec] = std::to_chars(puffer, puffer + sizeof puffer, p[j * schritt]);
        if (j > 0) {
            aus += ' ';
        }
        aus.append(puffer, ende);
    }
    aus += '\n';
}

// The pairs' reaches (see bewertungsnetz.h): for each track piece of b, the attackers' reach bits
// on its field, counted by distance.
void paare(const Spiel& s, const Reichweite& r, Merkmale& m) {
    // Indexed by attacker, victim and distance slot, both colours counted from the one on turn (0
    // is the colour on turn itself).
    std::array<std::array<std::array<int, REICHWEITEN>, ANZAHL_FARBEN>, ANZAHL_FARBEN> zahl{};
    for (int b = 0; b < ANZAHL_FARBEN; ++b) {
        const int opfer = (s.am_zug + b) % ANZAHL_FARBEN;
        for (int p : s.schritt[opfer]) {
            if (!auf_spur(p)) {
                continue;
            }
            const int feld = spur_index(opfer, p);
            for (int a = 0; a < ANZAHL_FARBEN; ++a) {
                const unsigned bits = r.bits[(s.am_zug + a) % ANZAHL_FARBEN][feld];
                if (a == b || bits == 0) {
                    continue;
                }
                // Distances 1 to 6 get a slot each, and bits 7 to 12 (mask 0x1F80) share the last.
                // Bits 3 and 8 set, for example, add one to slot 2 and one to slot 6.
                for (int d = 1; d <= 6; ++d) {
                    zahl[a][b][d - 1] += (bits >> d) & 1u;
                }
                zahl[a][b][6] += std::popcount(bits & 0x1F80u);
            }
        }
    }
    int index = MERKMAL_PAARE;
    for (int a = 0; a < ANZAHL_FARBEN; ++a) {
        for (int b = 0; b < ANZAHL_FARBEN; ++b) {
            if (a == b) {
                continue;
            }
            // The index moves on for zero counts too, so each pair keeps its fixed block. Pairs of
            // a colour with itself take no block: attacker 1 on victim 0 follows directly after
            // attacker 0 on victim 3.
            for (int k = 0; k < REICHWEITEN; ++k, ++index) {
                if (zahl[a][b][k] > 0) {
                    setze(m, index, static_cast<float>(zahl[a][b][k]));
                }
            }
        }
    }
}

// The opening and PROBE_STELLUNGEN positions spread over one game of the rules of thumb, each
// with the number of actions played to reach it.
std::vector<std::pair<int, Spiel>> probestellungen() {
    std::vector<std::pair<int, Spiel>> alle{{0, Spiel{}}};
    Rng wuerfel(PROBE_SEED);
    Spiel s;
    // A game takes about a thousand actions; the cap only guards the loop against a rules bug.
    for (int n = 1; n <= 100000 && !s.beendet; ++n) {
        if (!s.zug_offen) {
            wuerfeln(s, wuerfel);
        } else if (auto figur = faustregel_zug(s)) {
            ziehe(s, *figur);
        } else {
            break;
        }
        alle.emplace_back(n, s);
    }
    std::vector<std::pair<int, Spiel>> gewaehlt;
    for (std::size_t i = 0; i <= PROBE_STELLUNGEN; ++i) {
        gewaehlt.push_back(alle[i * (alle.size() - 1) / PROBE_STELLUNGEN]);
    }
    return gewaehlt;
}

bool zwischen(double x, double unten, double oben) {
    return x >= unten - TOLERANZ && x <= oben + TOLERANZ; // false for NaN
}

std::string zahlen(const std::array<double, ANZAHL_FARBEN>& werte) {
    std::string aus;
    for (double x : werte) {
        char puffer[32];
        auto [ende, ec] = std::to_chars(puffer, puffer + sizeof puffer, x);
        aus += (aus.empty() ? "" : ", ") + std::string(puffer, ende);
    }
    return aus;
}

// What is wrong with one estimate, or nothing.
std::string unsinn(const Schaetzung& e) {
    double summe = 0.0;
    bool chancen = true;
    bool plaetze = true;
    for (int f = 0; f < ANZAHL_FARBEN; ++f) {
        chancen = chancen && zwischen(e.sieg[f], 0.0, 1.0);
        plaetze = plaetze && zwischen(e.platz[f], 1.0, ANZAHL_FARBEN);
        summe += e.sieg[f];
    }
    if (!chancen || !(std::abs(summe - 1.0) <= TOLERANZ)) {
        return "the chances to finish first (" + zahlen(e.sieg) +
               ") are not four chances that add up to one";
    }
    if (!plaetze) {
        return "the expected places (" + zahlen(e.platz) + ") do not all lie within 1 and 4";
    }
    return {};
}

} // namespace

// Turns a position into the network's inputs, with the colours counted from the one on turn. The
// slots and the divisors used here are what the weights were trained on, so changing either calls
// for new weights, even if the shape still fits.
Merkmale merkmale(const Spiel& s) {
    Merkmale m;
    const Reichweite r = reichweite(s);
    for (int rel = 0; rel < ANZAHL_FARBEN; ++rel) {
        // With colour 2 on turn, rel 0 to 3 stand for colours 2, 3, 0 and 1.
        const int farbe = (s.am_zug + rel) % ANZAHL_FARBEN;
        const int basis = rel * MERKMALE_JE_FARBE;
        int im_haus = 0;
        double verlust = 0.0;
        double groesste = 0.0;
        const bool platziert = hat_platz(s, farbe);
        for (int p : s.schritt[farbe]) {
            if (p == IM_HAUS) {
                ++im_haus;
                continue;
            }
            setze(m, basis + p, 1.0f);
            if (!platziert && auf_spur(p)) {
                const double g = gefahr(s, r, farbe, p);
                // Weighs the danger by the progress a capture would undo. The + 1 lets a piece on
                // progress 0 count as well, since it would lose its way out of the yard: danger
                // 0.25 at progress 19 adds 5.
                verlust += g * (p + 1);
                groesste = std::max(groesste, g);
            }
        }
        // One slot per piece in the yard, filled from the first: three pieces set 44, 45 and 46.
        // The network can so weigh the first piece differently from the fourth.
        for (int k = 0; k < im_haus; ++k) {
            setze(m, basis + 44 + k, 1.0f);
        }
        // A colour that has its place gets only slot 48, and 49 if it came first. The race and
        // danger slots below stay unset for it.
        if (platziert) {
            setze(m, basis + 48, 1.0f);
            if (s.platzierung.front() == farbe) {
                setze(m, basis + 49, 1.0f);
            }
            continue;
        }
        setze(m, basis + 50, static_cast<float>(rest(s, r, farbe) / 100.0));
        if (verlust > 0.0) {
            setze(m, basis + 51, static_cast<float>(verlust / 40.0));
            setze(m, basis + 52, static_cast<float>(groesste));
        }
    }
    paare(s, r, m);
    // The roll is an input only while a move is owed. A roll of 4 sets the fourth slot from
    // MERKMAL_WURF.
    if (s.zug_offen) {
        setze(m, MERKMAL_ZUG_OFFEN, 1.0f);
        setze(m, MERKMAL_WURF + std::clamp(s.wurf, 1, 6) - 1, 1.0f);
    }
    setze(m, MERKMAL_WUERFE + std::clamp(s.wuerfe, 0, 3), 1.0f);
    return m;
}

// Starts from the hidden bias and adds one column of w1 per listed feature, which equals the full
// matrix product but costs only as much as there are features set. The indices must lie below
// EINGABEN.
Ausgabe vorwaerts(const Netz& netz, const Merkmale& m) {
    Eigen::VectorXf h = netz.b1;
    for (int i = 0; i < m.anzahl; ++i) {
        h.noalias() += m.wert[i] * netz.w1.col(m.index[i]);
    }
    // The maximum with zero is the hidden layer's rectifier. The outputs are raw logits, which
    // schaetze turns into chances.
    return netz.b2 + netz.w2 * h.cwiseMax(0.0f);
}

Netz neues_netz(int verborgen, std::uint64_t seed) {
    Netz n;
    n.verborgen = verborgen;
    // All numbers come from this one generator, w1 before w2, so reordering the draws changes the
    // weights a seed gives. The standard does not fix how normal_distribution draws, so another
    // standard library may give others too. verborgen must be at least 1.
    std::mt19937_64 rng(seed);
    // He initialisation for the rectified hidden layer; small outputs start near uniform.
    std::normal_distribution<float> eins(0.0f, std::sqrt(2.0f / 24.0f));
    std::normal_distribution<float> zwei(0.0f, std::sqrt(1.0f / static_cast<float>(verborgen)));
    n.w1 = Eigen::MatrixXf::NullaryExpr(verborgen, EINGABEN, [&]() { return eins(rng); });
    n.b1 = Eigen::VectorXf::Zero(verborgen);
    n.w2 = Eigen::MatrixXf::NullaryExpr(AUSGABEN, verborgen, [&]() { return 0.1f * zwei(rng); });
    n.b2 = Eigen::VectorXf::Zero(AUSGABEN);
    // Last, as the name is made from the finished numbers.
    netz_benennen(n);
    return n;
}

// The name is stored, not worked out on demand, so code that changes the weights has to call this
// again afterwards.
void netz_benennen(Netz& netz) {
    netz.kennung = "netz-" + hex8(pruefsumme(netz));
}

Schaetzung schaetze(const Netz& netz, const Spiel& s) {
    Schaetzung e;
    const int n = static_cast<int>(s.platzierung.size());
    for (int i = 0; i < n; ++i) {
        e.platz[s.platzierung[i]] = i + 1;
    }
    if (s.beendet || n == ANZAHL_FARBEN) {
        e.sieg[s.platzierung.front()] = 1.0;
        return e;
    }
    const Ausgabe a = vorwaerts(netz, merkmale(s));
    if (n == 0) {
        std::array<double, ANZAHL_FARBEN> p;
        softmax<ANZAHL_FARBEN>(a.data(), p);
        for (int rel = 0; rel < ANZAHL_FARBEN; ++rel) {
            e.sieg[(s.am_zug + rel) % ANZAHL_FARBEN] = p[rel];
        }
    } else {
        e.sieg[s.platzierung.front()] = 1.0;
    }
    for (int rel = 0; rel < ANZAHL_FARBEN; ++rel) {
        const int farbe = (s.am_zug + rel) % ANZAHL_FARBEN;
        if (e.platz[farbe] > 0) {
            continue;
        }
        std::array<double, ANZAHL_FARBEN> q;
        softmax<ANZAHL_FARBEN>(a.data() + ANZAHL_FARBEN * (rel + 1), q);
        // Only the places not yet taken are left to it.
        double summe = 0.0;
        double erwartet = 0.0;
        for (int k = n; k < ANZAHL_FARBEN; ++k) {
            summe += q[k];
            erwartet += q[k] * (k + 1);
        }
        // The middle of the open places where their chances all underflow; a NaN stays one, so
        // that weights that overflow show instead of passing for an even race.
        e.platz[farbe] =
            summe > 0.0 || std::isnan(summe) ? erwartet / summe : (n + 1 + ANZAHL_FARBEN) / 2.0;
    }
    return e;
}

std::shared_ptr<const Netz> netz_lesen(std::string_view text, std::string& fehler) {
    Zeilen z{text};
    std::string_view kopf;
    if (!z.naechste(kopf) || kopf.substr(0, KOPF.size()) != KOPF) {
        fehler = "not a weights file (its first line is not \"netz 1 ...\")";
        return nullptr;
    }
    int eingaben = 0;
    int verborgen = 0;
    int ausgaben = 0;
    {
        const char* p = kopf.data() + KOPF.size();
        const char* ende = kopf.data() + kopf.size();
        for (int* ziel : {&eingaben, &verborgen, &ausgaben}) {
            while (p < ende && *p == ' ') {
                ++p;
            }
            auto [weiter, ec] = std::from_chars(p, ende, *ziel);
            if (ec != std::errc()) {
                fehler = "line " + std::to_string(z.nummer) + ": the shape is not three numbers";
                return nullptr;
            }
            p = weiter;
        }
    }
    if (eingaben != EINGABEN || ausgaben != AUSGABEN || verborgen < 1 ||
        verborgen > MAX_VERBORGEN) {
        fehler = "weights of shape " + std::to_string(eingaben) + "-" + std::to_string(verborgen) +
                 "-" + std::to_string(ausgaben) + " do not fit this program's " +
                 std::to_string(EINGABEN) + "-n-" + std::to_string(AUSGABEN);
        return nullptr;
    }
    auto netz = std::make_shared<Netz>();
    netz->verborgen = verborgen;
    netz->w1.resize(verborgen, EINGABEN);
    netz->b1.resize(verborgen);
    netz->w2.resize(AUSGABEN, verborgen);
    netz->b2.resize(AUSGABEN);
    auto spalte = [](Eigen::VectorXf& v) {
        return Eigen::Map<Eigen::MatrixXf>(v.data(), 1, v.size());
    };
    bool ok = lies_marke(z, "w1", fehler);
    for (int i = 0; ok && i < verborgen; ++i) {
        ok = lies_reihe(z, netz->w1, i, EINGABEN, fehler);
    }
    auto b1 = spalte(netz->b1);
    ok = ok && lies_marke(z, "b1", fehler) && lies_reihe(z, b1, 0, verborgen, fehler);
    ok = ok && lies_marke(z, "w2", fehler);
    for (int i = 0; ok && i < AUSGABEN; ++i) {
        ok = lies_reihe(z, netz->w2, i, verborgen, fehler);
    }
    auto b2 = spalte(netz->b2);
    ok = ok && lies_marke(z, "b2", fehler) && lies_reihe(z, b2, 0, AUSGABEN, fehler);
    if (!ok) {
        return nullptr;
    }
    std::string_view summe;
    if (!z.naechste(summe) || summe.substr(0, 6) != "crc32 ") {
        fehler = "the checksum line is missing";
        return nullptr;
    }
    if (summe.substr(6) != hex8(pruefsumme(*netz))) {
        fehler = "the checksum does not match the numbers: the file is damaged";
        return nullptr;
    }
    std::string_view mehr;
    if (z.naechste(mehr)) {
        fehler = "line " + std::to_string(z.nummer) + ": text after the checksum";
        return nullptr;
    }
    netz_benennen(*netz);
    return netz;
}

std::size_t groesste_netz_datei() {
    constexpr std::size_t zahlen =
        std::size_t{MAX_VERBORGEN} * (EINGABEN + 1 + AUSGABEN) + AUSGABEN; // w1, b1, w2; b2
    return zahlen * LAENGSTE_ZAHL + KOMMENTARE;
}

bool netz_pruefen(const Netz& netz, std::string& fehler) {
    for (const auto& [aktionen, s] : probestellungen()) {
        const std::string grund = unsinn(schaetze(netz, s));
        if (!grund.empty()) {
            fehler =
                (aktionen == 0 ? std::string("at the opening")
                               : "after " + std::to_string(aktionen) + " actions of a test game") +
                ", " + grund;
            return false;
        }
    }
    return true;
}

std::string netz_schreiben(const Netz& netz, std::string_view herkunft) {
    std::string aus =
        "# SPDX-License-Identifier: MIT\n# Zwirbelbahn: the weights of the learned evaluation.\n";
    while (!herkunft.empty()) {
        const auto ende = herkunft.find('\n');
        aus += "# ";
        aus += herkunft.substr(0, ende);
        aus += '\n';
        herkunft = ende == std::string_view::npos ? std::string_view{} : herkunft.substr(ende + 1);
    }
    aus += std::string(KOPF) + " " + std::to_string(EINGABEN) + " " +
           std::to_string(netz.verborgen) + " " + std::to_string(AUSGABEN) + "\n";
    // Matrices are held column by column; a line holds a row.
    aus += "w1\n";
    for (Eigen::Index i = 0; i < netz.w1.rows(); ++i) {
        schreibe_reihe(aus, netz.w1.data() + i, netz.w1.cols(), netz.w1.rows());
    }
    aus += "b1\n";
    schreibe_reihe(aus, netz.b1.data(), netz.b1.size(), 1);
    aus += "w2\n";
    for (Eigen::Index i = 0; i < netz.w2.rows(); ++i) {
        schreibe_reihe(aus, netz.w2.data() + i, netz.w2.cols(), netz.w2.rows());
    }
    aus += "b2\n";
    schreibe_reihe(aus, netz.b2.data(), netz.b2.size(), 1);
    aus += "crc32 " + hex8(pruefsumme(netz)) + "\n";
    return aus;
}

std::string netz_kennung(const Netz& netz) {
    return netz.kennung;
}

} // namespace zb::server
