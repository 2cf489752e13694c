// SPDX-License-Identifier: MIT
#include "server/lernen/lernen.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "server/lernen/parallel.h"
#include "server/spiel/stroeme.h"

namespace zb::server {

namespace {

// A game takes about a thousand actions; this cap only guards the loop against a rules bug.
constexpr int MAX_AKTIONEN = 100000;

// The four levels, in the order of the populations of one level (indexed by Besetzung); a mix
// draws its seats from them.
constexpr std::array<Spielweise, 4> STUFEN = {Spielweise::Stark, Spielweise::Normal,
                                              Spielweise::Leicht, Spielweise::Zufall};

// Weight of the place loss beside the loss of who finishes first.
constexpr float PLATZ_GEWICHT = 0.5f;

// Softmax cross-entropy of the four logits in `z` against class `ziel`; writes the gradient
// (scaled by `gewicht`) to `dz`.
float kreuzentropie(const float* z, int ziel, float gewicht, float* dz) {
    // Subtracting the largest logit leaves the softmax unchanged but keeps every exponent at or
    // below 0. Without it a logit of 100 would overflow a float.
    const float groesstes = std::max({z[0], z[1], z[2], z[3]});
    float e[4];
    float summe = 0.0f;
    for (int i = 0; i < 4; ++i) {
        e[i] = std::exp(z[i] - groesstes);
        summe += e[i];
    }
    for (int i = 0; i < 4; ++i) {
        // The gradient is the probability minus 1 for the target class and the bare probability
        // for the others: four equal logits give -0.75 and three times 0.25.
        dz[i] = gewicht * (e[i] / summe - (i == ziel ? 1.0f : 0.0f));
    }
    return gewicht * -std::log(std::max(e[ziel] / summe, 1e-30f));
}

// Loss and output gradient of one sample (column of logits `z`), as verlust() describes.
float probe_verlust(const Probe& p, const float* z, float* dz) {
    // Outputs that carry no loss for this sample must keep a zero gradient: the first block once
    // somebody has finished, and the blocks of colours already placed.
    std::fill(dz, dz + AUSGABEN, 0.0f);
    float l = 0.0f;
    const int am_zug = p.am_zug;
    if (p.plaetze == 0) {
        int erster = 0;
        for (int f = 0; f < ANZAHL_FARBEN; ++f) {
            if (p.endplatz[f] == 1) {
                // Outputs are numbered from the colour to move, not by fixed colour: with colour 3
                // to move and colour 1 the winner, the class is (1 - 3 + 4) % 4 = 2.
                erster = (f - am_zug + ANZAHL_FARBEN) % ANZAHL_FARBEN;
            }
        }
        l += kreuzentropie(z, erster, 1.0f, dz);
    }
    const int offen = ANZAHL_FARBEN - p.plaetze;
    // Shared among the colours still playing, so the place loss weighs 0.5 in all: 0.125 each with
    // four open, 0.25 each with two.
    const float gewicht = PLATZ_GEWICHT / static_cast<float>(offen);
    for (int rel = 0; rel < ANZAHL_FARBEN; ++rel) {
        const int farbe = (am_zug + rel) % ANZAHL_FARBEN;
        bool platziert = false;
        for (int i = 0; i < p.plaetze; ++i) {
            platziert = platziert || p.platzierung[i] == farbe;
        }
        if (platziert) {
            continue;
        }
        // The first block of four logits is for who finishes first, and one block of places per
        // relative colour follows: rel 0 uses outputs 4 to 7, rel 3 uses 16 to 19.
        const int o = ANZAHL_FARBEN * (rel + 1);
        l += kreuzentropie(z + o, p.endplatz[farbe] - 1, gewicht, dz + o);
    }
    return l;
}

// The inputs of a batch as a dense matrix, one column per sample.
void eingaben(const std::vector<Probe>& proben, std::size_t von, std::size_t bis,
              Eigen::MatrixXf& x) {
    // Sizes the matrix and clears it. Both matter because the caller reuses it: the last batch can
    // be smaller, and only the features listed in m are written below.
    x.setZero(EINGABEN, static_cast<Eigen::Index>(bis - von));
    for (std::size_t k = von; k < bis; ++k) {
        const Merkmale m = merkmale(spiel_aus(proben[k]));
        for (int i = 0; i < m.anzahl; ++i) {
            x(m.index[i], static_cast<Eigen::Index>(k - von)) = m.wert[i];
        }
    }
}

// Adam's running moments for one parameter block.
struct Adam {
    // Empty until the first schritt(), which shapes them after the parameter block, so each block
    // needs an Adam of its own.
    Eigen::MatrixXf m, v;
    void schritt(Eigen::Ref<Eigen::MatrixXf> w, const Eigen::MatrixXf& g, float rate, int t) {
        if (m.size() == 0) {
            m = Eigen::MatrixXf::Zero(w.rows(), w.cols());
            v = Eigen::MatrixXf::Zero(w.rows(), w.cols());
        }
        constexpr float B1 = 0.9f, B2 = 0.999f, EPS = 1e-8f;
        m = B1 * m + (1 - B1) * g;
        v = B2 * v + (1 - B2) * g.cwiseProduct(g);
        // Makes up for moments that start at zero. At t = 1, m is 0.1 g and k1 is 10, which gives
        // g back. t has to start at 1, since 0 would divide by zero.
        const float k1 = 1.0f / (1.0f - std::pow(B1, static_cast<float>(t)));
        const float k2 = 1.0f / (1.0f - std::pow(B2, static_cast<float>(t)));
        w.array() -= rate * (m.array() * k1) / ((v.array() * k2).sqrt() + EPS);
    }
};

} // namespace

// A population of one level goes by the level's name.
std::string_view besetzung_name(Besetzung b) {
    return b == Besetzung::Mischung ? "mix" : spielweise_name(STUFEN[static_cast<std::size_t>(b)]);
}

// Packs a position into small integers. The final places are not known yet; sammle() fills in
// endplatz when the game is over.
Probe probe_aus(const Spiel& s) {
    Probe p;
    for (int f = 0; f < ANZAHL_FARBEN; ++f) {
        for (int i = 0; i < FIGUREN_PRO_FARBE; ++i) {
            p.schritt[f][i] = static_cast<std::int8_t>(s.schritt[f][i]);
        }
    }
    p.am_zug = static_cast<std::int8_t>(s.am_zug);
    p.wurf = static_cast<std::int8_t>(s.wurf);
    p.zug_offen = s.zug_offen ? 1 : 0;
    p.wuerfe = static_cast<std::int8_t>(s.wuerfe);
    p.plaetze = static_cast<std::int8_t>(s.platzierung.size());
    for (std::size_t i = 0; i < s.platzierung.size() && i < ANZAHL_FARBEN; ++i) {
        p.platzierung[i] = static_cast<std::int8_t>(s.platzierung[i]);
    }
    return p;
}

// The way back from probe_aus(), so that merkmale() can work on a stored sample. beendet is not
// stored but follows from all colours being placed.
Spiel spiel_aus(const Probe& p) {
    Spiel s;
    for (int f = 0; f < ANZAHL_FARBEN; ++f) {
        for (int i = 0; i < FIGUREN_PRO_FARBE; ++i) {
            s.schritt[f][i] = p.schritt[f][i];
        }
    }
    s.am_zug = p.am_zug;
    s.wurf = p.wurf;
    s.zug_offen = p.zug_offen != 0;
    s.wuerfe = p.wuerfe;
    s.platzierung.assign(p.platzierung.begin(), p.platzierung.begin() + p.plaetze);
    s.beendet = p.plaetze == ANZAHL_FARBEN;
    return s;
}

// Who plays each seat, worked out from seed and game number alone, so asking again for the same
// game gives the same seats. The mix draws from a stream of its own and leaves dice and move
// choices untouched.
std::array<Spielweise, ANZAHL_FARBEN> sitze(const Partielauf& lauf) {
    std::array<Spielweise, ANZAHL_FARBEN> s{};
    if (lauf.besetzung != Besetzung::Mischung) {
        s.fill(STUFEN[static_cast<std::size_t>(lauf.besetzung)]);
    } else {
        Rng los = strom(lauf.seed, lauf.nummer, ANZAHL_FARBEN + 1);
        for (auto& w : s) {
            w = STUFEN[los() % STUFEN.size()];
        }
    }
    // Without a net the strong level cannot play. Replacing it after the draw keeps the other
    // seats the same with or without a net.
    if (!lauf.netz) {
        std::replace(s.begin(), s.end(), Spielweise::Stark, Spielweise::Normal);
    }
    return s;
}

// Plays one game and returns each colour's place from 1, or 0 for a colour not placed. Every
// colour rolls from its own stream, so its dice do not depend on how often the others rolled.
// `stellung` sees the position before each action, the start included, but not the final one.
std::array<int, ANZAHL_FARBEN> spiele_partie(const Partielauf& lauf,
                                             const std::function<void(const Spiel&)>& stellung) {
    const auto wer = sitze(lauf);
    std::array<Rng, ANZAHL_FARBEN> wuerfel;
    for (int f = 0; f < ANZAHL_FARBEN; ++f) {
        wuerfel[f] = strom(lauf.seed, lauf.nummer, f);
    }
    Rng wahl = strom(lauf.seed, lauf.nummer, ANZAHL_FARBEN);
    Spiel s;
    for (int n = 0; !s.beendet && n < MAX_AKTIONEN; ++n) {
        if (stellung) {
            stellung(s);
        }
        if (!s.zug_offen) {
            wuerfeln(s, wuerfel[s.am_zug]);
        } else if (auto figur = lauf.netz ? waehle(wer[s.am_zug], *lauf.netz, s, wahl)
                                          : waehle_ohne_netz(wer[s.am_zug], s, wahl)) {
            ziehe(s, *figur);
        }
    }
    std::array<int, ANZAHL_FARBEN> platz{};
    for (std::size_t i = 0; i < s.platzierung.size(); ++i) {
        // Turns the finishing order into places by colour: the order 2, 0, 3, 1 becomes the places
        // 2, 4, 1, 3.
        platz[s.platzierung[i]] = static_cast<int>(i) + 1;
    }
    return platz;
}

std::vector<Probe> sammle(const Sammelauftrag& auftrag) {
    std::vector<Partielauf> laeufe;
    for (auto [besetzung, anzahl] : auftrag.partien) {
        for (int i = 0; i < anzahl; ++i) {
            // The number runs on across all populations, so no two games of one order share their
            // random streams.
            laeufe.push_back({besetzung, auftrag.seed, laeufe.size(), auftrag.netz});
        }
    }
    std::vector<std::vector<Probe>> je_partie(laeufe.size());
    std::atomic<std::size_t> naechste{0};
    auto arbeite = [&]() {
        // The atomic counter hands out each index once, and je_partie already has its full size,
        // so the threads write to separate slots without a lock.
        for (std::size_t k; (k = naechste++) < laeufe.size();) {
            Rng auswahl = strom(auftrag.seed, laeufe[k].nummer, ANZAHL_FARBEN + 2);
            std::bernoulli_distribution nimm(auftrag.anteil);
            auto& proben = je_partie[k];
            const auto platz = spiele_partie(laeufe[k], [&](const Spiel& s) {
                if (nimm(auswahl)) {
                    proben.push_back(probe_aus(s));
                }
            });
            for (Probe& p : proben) {
                for (int f = 0; f < ANZAHL_FARBEN; ++f) {
                    p.endplatz[f] = static_cast<std::int8_t>(platz[f]);
                }
            }
        }
    };
    auf_threads(auftrag.threads, arbeite);
    std::vector<Probe> alle;
    // Joined in game order, which keeps the samples in the same order whichever thread was faster.
    for (auto& p : je_partie) {
        alle.insert(alle.end(), p.begin(), p.end());
    }
    return alle;
}

// Mean loss per sample, 0 for no samples. The gradient that probe_verlust() writes is discarded.
double verlust(const Netz& netz, const std::vector<Probe>& proben) {
    double summe = 0.0;
    float dz[AUSGABEN];
    for (const Probe& p : proben) {
        const Ausgabe z = vorwaerts(netz, merkmale(spiel_aus(p)));
        summe += probe_verlust(p, z.data(), dz);
    }
    return proben.empty() ? 0.0 : summe / static_cast<double>(proben.size());
}

// Trains a fresh net by minibatch gradient descent with Adam, on its own copy of the samples,
// which it reorders freely. Each epoch adds one entry to both lists in the report.
Netz trainiere(const Lernauftrag& a, std::vector<Probe> proben, Lernbericht& bericht,
               const std::function<void(int, double, double)>& fortschritt) {
    Rng rng(mische(a.seed));
    std::shuffle(proben.begin(), proben.end(), rng);
    const auto pruef_anzahl = static_cast<std::size_t>(a.pruefanteil * proben.size());
    // The held-out samples are copied before the resize cuts them off: with 1000 samples and a
    // share of 0.1, 100 are kept for checking and 900 are trained on.
    std::vector<Probe> pruef(proben.end() - static_cast<std::ptrdiff_t>(pruef_anzahl),
                             proben.end());
    proben.resize(proben.size() - pruef_anzahl);

    Netz netz = neues_netz(a.verborgen, mische(a.seed + 1));
    Adam aw1, ab1, aw2, ab2;
    Eigen::MatrixXf x, h, z, dz, dh;
    int t = 0;
    // Over five epochs the factor on the learning rate goes 1, 0.775, 0.55, 0.325, 0.1; a single
    // epoch keeps the full rate.
    for (int epoche = 0; epoche < a.epochen; ++epoche) {
        std::shuffle(proben.begin(), proben.end(), rng);
        double summe = 0.0;
        // The rate falls towards the last epoch, which settles the weights.
        const float rate = static_cast<float>(
            a.lernrate * (a.epochen > 1 ? 1.0 - 0.9 * epoche / (a.epochen - 1.0) : 1.0));
        // a.stapel must be at least 1, or von would never advance. With 1000 samples and batches
        // of 256 the last batch holds 232.
        for (std::size_t von = 0; von < proben.size(); von += static_cast<std::size_t>(a.stapel)) {
            const std::size_t bis =
                std::min(proben.size(), von + static_cast<std::size_t>(a.stapel));
            const auto n = static_cast<Eigen::Index>(bis - von);
            eingaben(proben, von, bis, x);
            h.noalias() = netz.w1 * x;
            h.colwise() += netz.b1;
            h = h.cwiseMax(0.0f);
            z.noalias() = netz.w2 * h;
            z.colwise() += netz.b2;
            dz.resize(AUSGABEN, n);
            for (Eigen::Index k = 0; k < n; ++k) {
                // Taken before this batch's step, so the training loss averages over weights that
                // change during the epoch, while the check below uses those at its end.
                summe += probe_verlust(proben[von + static_cast<std::size_t>(k)], z.col(k).data(),
                                       dz.col(k).data());
            }
            // Averaging over the batch keeps the gradient's scale the same for a smaller last
            // batch.
            dz /= static_cast<float>(n);
            // All gradients are worked out before any step, because this line needs the w2 that
            // the forward pass used.
            dh.noalias() = netz.w2.transpose() * dz;
            // The hidden layer cuts negative values to 0, and units cut that way pass no gradient
            // back.
            dh = dh.cwiseProduct((h.array() > 0.0f).cast<float>().matrix());
            const Eigen::MatrixXf gw2 = dz * h.transpose();
            const Eigen::MatrixXf gb2 = dz.rowwise().sum();
            const Eigen::MatrixXf gw1 = dh * x.transpose();
            const Eigen::MatrixXf gb1 = dh.rowwise().sum();
            // One count for all four blocks, raised before the steps so that Adam's correction
            // sees 1 first.
            ++t;
            aw2.schritt(netz.w2, gw2, rate, t);
            ab2.schritt(netz.b2, gb2, rate, t);
            aw1.schritt(netz.w1, gw1, rate, t);
            ab1.schritt(netz.b1, gb1, rate, t);
        }
        netz_benennen(netz);
        bericht.verlust.push_back(proben.empty() ? 0.0
                                                 : summe / static_cast<double>(proben.size()));
        bericht.pruefung.push_back(verlust(netz, pruef));
        if (fortschritt) {
            fortschritt(epoche + 1, bericht.verlust.back(), bericht.pruefung.back());
        }
    }
    return netz;
}

} // namespace zb::server
