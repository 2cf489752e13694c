// SPDX-License-Identifier: MIT
// The metrics text read back as a scraper reads it: families declared before their samples,
// histograms cumulative, label values quoted safely.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <prometheus/gauge.h>
#include <prometheus/registry.h>
#include <prometheus/text_serializer.h>

#include "server/web/metriken.h"

namespace zb::web {
namespace {

struct Probe {
    std::string name;
    std::string labels; // as written between the braces
    std::string wert;
};

struct Gelesen {
    std::map<std::string, std::string> typen; // family -> TYPE
    std::set<std::string> hilfen;             // families with HELP
    std::vector<Probe> proben;
    std::vector<std::string> fehler;
};

// The family a sample belongs to: its own name, or for a histogram the name without its suffix.
std::string familie_von(const std::string& name, const std::map<std::string, std::string>& typen) {
    for (const char* suffix : {"_bucket", "_sum", "_count"}) {
        const std::string s(suffix);
        if (name.size() > s.size() && name.ends_with(s)) {
            auto basis = name.substr(0, name.size() - s.size());
            auto it = typen.find(basis);
            if (it != typen.end() && it->second == "histogram") {
                return basis;
            }
        }
    }
    return name;
}

Gelesen lies(const std::string& text) {
    Gelesen g;
    std::istringstream ein(text);
    std::string zeile;
    while (std::getline(ein, zeile)) {
        if (zeile.starts_with("# HELP ")) {
            auto name = zeile.substr(7, zeile.find(' ', 7) - 7);
            if (!g.hilfen.insert(name).second) {
                g.fehler.push_back("second HELP for " + name);
            }
        } else if (zeile.starts_with("# TYPE ")) {
            std::istringstream t(zeile.substr(7));
            std::string name, typ;
            t >> name >> typ;
            if (!g.typen.emplace(name, typ).second) {
                g.fehler.push_back("second TYPE for " + name);
            }
        } else {
            Probe p;
            auto klammer = zeile.find('{');
            auto leer = zeile.rfind(' ');
            p.name = zeile.substr(0, std::min(klammer, leer));
            if (klammer != std::string::npos) {
                p.labels = zeile.substr(klammer + 1, zeile.rfind('}') - klammer - 1);
            }
            p.wert = zeile.substr(leer + 1);
            const std::string fam = familie_von(p.name, g.typen);
            if (!g.typen.contains(fam) || !g.hilfen.contains(fam)) {
                g.fehler.push_back("sample before its HELP and TYPE: " + zeile);
            }
            g.proben.push_back(p);
        }
    }
    return g;
}

std::uint64_t wert(const Gelesen& g, const std::string& name, const std::string& labels = "") {
    for (const auto& p : g.proben) {
        if (p.name == name && p.labels == labels) {
            return std::stoull(p.wert);
        }
    }
    ADD_FAILURE() << "no sample " << name << "{" << labels << "}";
    return 0;
}

class MetrikenTest : public ::testing::Test {
  protected:
    server::Messwerte messwerte;
    WebZahlen web;
};

TEST_F(MetrikenTest, JedeFamilieMitHilfeUndTypUndJedeReiheEinmal) {
    messwerte.zaehle(server::Anfrageart::Zug);
    messwerte.zaehle(server::Abweisungsgrund::Stille);
    ++web.anfragen[static_cast<std::size_t>(Route::Metriken)];
    MetrikenStand stand{messwerte, web, {1, 2, 3, 4}, 5};
    const Gelesen g = lies(metriken_text(stand));
    EXPECT_TRUE(g.fehler.empty()) << ::testing::PrintToString(g.fehler);
    EXPECT_EQ(g.typen.size(), g.hilfen.size());
    EXPECT_GE(g.typen.size(), 18u);
    std::set<std::string> reihen;
    for (const auto& [name, typ] : g.typen) {
        EXPECT_TRUE(name.starts_with("zwirbelbahn_")) << name;
        EXPECT_EQ(typ == "counter", name.ends_with("_total")) << name;
    }
    for (const auto& p : g.proben) {
        EXPECT_TRUE(reihen.insert(p.name + "{" + p.labels + "}").second) << p.name << p.labels;
    }
    // Every series from a fixed set is there, zero or not, so a graph never has gaps.
    EXPECT_EQ(wert(g, "zwirbelbahn_game_requests_total", "type=\"zug\""), 1u);
    EXPECT_EQ(wert(g, "zwirbelbahn_game_requests_total", "type=\"chat\""), 0u);
    EXPECT_EQ(wert(g, "zwirbelbahn_game_refusals_total", "reason=\"stille\""), 1u);
    EXPECT_EQ(wert(g, "zwirbelbahn_http_requests_total", "route=\"metrics\""), 1u);
    EXPECT_EQ(wert(g, "zwirbelbahn_games", "state=\"wartet\""), 3u);
    EXPECT_EQ(wert(g, "zwirbelbahn_players_connected"), 5u);
}

// A value exactly on a bound counts in that bucket ("le" is less or equal); each bucket holds
// those of the buckets below it; +Inf holds everything and equals the count.
TEST_F(MetrikenTest, EimerKumuliertUndUnendlichGleichAnzahl) {
    for (double s : {0.000005, 0.00001, 0.0003, 0.3, 2.0}) {
        messwerte.schreibdauer.zaehle(s);
    }
    const Gelesen g = lies(metriken_text(MetrikenStand{messwerte, web}));
    const std::string eimer = "zwirbelbahn_state_write_duration_seconds_bucket";
    // The library writes bounds below 0.0001 with an exponent.
    EXPECT_EQ(wert(g, eimer, "le=\"1e-05\""), 2u);
    EXPECT_EQ(wert(g, eimer, "le=\"0.0005\""), 3u);
    EXPECT_EQ(wert(g, eimer, "le=\"0.5\""), 4u);
    EXPECT_EQ(wert(g, eimer, "le=\"1\""), 4u);
    EXPECT_EQ(wert(g, eimer, "le=\"+Inf\""), 5u);
    EXPECT_EQ(wert(g, "zwirbelbahn_state_write_duration_seconds_count"), 5u);
    for (const char* h :
         {"zwirbelbahn_state_write_duration_seconds", "zwirbelbahn_event_loop_lag_seconds",
          "zwirbelbahn_bot_decision_duration_seconds"}) {
        std::uint64_t vorher = 0;
        std::size_t eimer_zahl = 0;
        std::string letzte;
        for (const auto& p : g.proben) {
            if (p.name == std::string(h) + "_bucket") {
                EXPECT_GE(std::stoull(p.wert), vorher) << h << " " << p.labels;
                vorher = std::stoull(p.wert);
                letzte = p.labels;
                ++eimer_zahl;
            }
        }
        EXPECT_EQ(eimer_zahl, server::Verteilung::GRENZEN.size() + 1) << h;
        EXPECT_EQ(letzte, "le=\"+Inf\"") << h;
        EXPECT_EQ(vorher, wert(g, std::string(h) + "_count")) << h;
    }
}

// Label values are quoted by prometheus-cpp's text serializer, which the exposition is written
// with: backslash, double quote and newline escaped, everything else as it is.
TEST(MetrikenLabel, WerteMaskiert) {
    const std::pair<const char*, const char*> faelle[] = {
        {"1.0.0", "1.0.0"}, {"a\"b", "a\\\"b"},        {"a\\b", "a\\\\b"},
        {"a\nb", "a\\nb"},  {"\\\"\n", "\\\\\\\"\\n"}, {"Grün", "Grün"},
    };
    for (const auto& [ein, aus] : faelle) {
        prometheus::Registry r;
        prometheus::BuildGauge().Name("x").Help("x").Register(r).Add({{"l", ein}}).Set(1);
        const std::string text = prometheus::TextSerializer().Serialize(r.Collect());
        EXPECT_NE(text.find("x{l=\"" + std::string(aus) + "\"} 1\n"), std::string::npos)
            << ein << "\n"
            << text;
    }
}

} // namespace
} // namespace zb::web
