// SPDX-License-Identifier: MIT
#include "server/dienst/verwaltung.h"

#include <algorithm>
#include <utility>

#include "server/dienst/nachricht.h"
#include "server/dienst/zustand.h"

namespace zb::server {

namespace {

// A whole game of bots takes a few hundred actions; far more means the rules engine is stuck,
// and the loop must not hang the server on it.
constexpr int MAX_AKTIONEN = 100000;

std::string farbe_text(int farbe) {
    return std::string(REIHENFOLGE[farbe]);
}

std::string seat_text(const Partie& p, int platz) {
    return "\"" + p.plaetze[platz].name + "\" seat " + std::to_string(platz) + " " +
           farbe_text(platz);
}

bool hat_platz(const Spiel& s, int farbe) {
    return std::find(s.platzierung.begin(), s.platzierung.end(), farbe) != s.platzierung.end();
}

int menschen(const Partie& p) {
    return static_cast<int>(std::count_if(p.plaetze.begin(), p.plaetze.end(),
                                          [](const Platz& s) { return !s.ist_bot(); }));
}

std::optional<int> freier_platz(const Partie& p) {
    for (int i = 0; i < ANZAHL_FARBEN; ++i) {
        if (p.plaetze[i].ist_bot()) {
            return i;
        }
    }
    return std::nullopt;
}

std::string sekunden(std::int64_t ms) {
    return std::to_string(ms / 1000) + " s";
}

std::size_t codepunkte(std::string_view text) {
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

// A clean text of at most `max` code points (at least 1): a longer one is cut and ends in "…".
std::string gekuerzt(const std::string& text, std::size_t max) {
    if (codepunkte(text) <= max) {
        return text;
    }
    std::string kurz = saeubere(text, max - 1); // the text is clean: this only cuts it
    while (!kurz.empty() && kurz.back() == ' ') {
        kurz.pop_back();
    }
    return kurz + "…";
}

// A chat line about a seat's human, "Anna (GRUEN)" and the rest, within what the client shows.
std::string ueber(const Partie& p, int platz, const std::string& rest) {
    const std::string hinten = " (" + farbe_text(platz) + ")" + rest;
    return gekuerzt(p.plaetze[platz].name, CHAT_ZEILE_SICHTBAR - codepunkte(hinten)) + hinten;
}

// "45 Sekunden", "1 Minute", "3 Stunden", "2 Tage": the whole units of the largest that fits.
std::string dauer(std::int64_t ms) {
    struct Einheit {
        std::int64_t ms;
        const char* eins;
        const char* mehr;
    };
    static constexpr Einheit EINHEITEN[] = {{86400000, "Tag", "Tage"},
                                            {3600000, "Stunde", "Stunden"},
                                            {60000, "Minute", "Minuten"},
                                            {1000, "Sekunde", "Sekunden"}};
    for (const Einheit& e : EINHEITEN) {
        const std::int64_t n = std::max<std::int64_t>(ms, 0) / e.ms;
        if (n > 0 || e.ms == 1000) {
            return std::to_string(n) + " " + (n == 1 ? e.eins : e.mehr);
        }
    }
    return {};
}

// The chat line a game gets when it is read back at start; one whose newest line is this already
// (a server restarting in a loop) gets no second.
constexpr const char* NEUSTART_ZEILE = "Server-Neustart: Spiel gerettet";

} // namespace

std::string wartet_auf(const Partie& p) {
    std::string text;
    for (int i = 0; i < ANZAHL_FARBEN; ++i) {
        if (p.plaetze[i].verlassen) {
            text += text.empty() ? "\"" : ", \"";
            text += p.plaetze[i].name;
            text += "\" (";
            text += farbe_text(i);
            text += ')';
        }
    }
    return text;
}

std::string bot_name(int platz) {
    static constexpr std::array<const char*, ANZAHL_FARBEN> namen = {"Bot Anna", "Bot Berta",
                                                                     "Bot Carla", "Bot Dora"};
    return namen[platz];
}

Verwaltung::Verwaltung(Vorgaben vorgaben, std::uint64_t seed, Protokoll protokoll,
                       Spielweise bot_stufe)
    : vorgaben_(vorgaben), rng_(seed), bot_stufe_(bot_stufe), protokoll_(std::move(protokoll)) {}

void Verwaltung::log(const Partie& p, const std::string& text, const std::string& netz) const {
    if (protokoll_) {
        protokoll_(p.nummer, text, netz);
    }
}

std::string Verwaltung::netz(std::string_view adresse) const {
    return netz_von(adresse, vorgaben_.ipv6_praefix);
}

// Where a left seat is filed in verlassene_: by name and the network it was played from, or by
// name alone when a seat goes back to any address.
std::string Verwaltung::verlassen_schluessel(const std::string& name,
                                             std::string_view adresse) const {
    if (vorgaben_.rejoin_jede_adresse) {
        return name;
    }
    std::string schluessel = name;
    schluessel += '\0'; // a name holds no control characters
    schluessel += netz(adresse);
    return schluessel;
}

Partie* Verwaltung::finde(VerbindungsId id, int* platz) {
    auto it = sitze_.find(id);
    if (it == sitze_.end()) {
        return nullptr;
    }
    auto p = partien_.find(it->second.partie);
    if (p == partien_.end()) {
        return nullptr;
    }
    *platz = it->second.platz;
    return &p->second;
}

std::optional<std::int64_t> Verwaltung::ohne_menschen_seit() const {
    if (!sitze_.empty()) {
        return std::nullopt;
    }
    return ohne_menschen_seit_ms_;
}

PartieNr Verwaltung::partie_von(VerbindungsId id) const {
    auto it = sitze_.find(id);
    return it == sitze_.end() ? 0 : it->second.partie;
}

const Partie* Verwaltung::partie(PartieNr nummer) const {
    auto it = partien_.find(nummer);
    return it == partien_.end() ? nullptr : &it->second;
}

// Every change of a game goes through here: the cached record is stale, the game must be
// written to the state file before anybody is answered, and its deadline may have moved.
void Verwaltung::markiere(Partie& p) {
    geaendert(p);
    if (geaendert_.insert(p.nummer).second) {
        geaenderte_.push_back(p.nummer);
    }
    neu_planen(p);
}

std::vector<PartieNr> Verwaltung::nimm_geaenderte() {
    geaendert_.clear();
    return std::exchange(geaenderte_, {});
}

// Deadlines are worked out once a request or tick is done, not at every small change on the
// way; a game may be listed here more than once.
void Verwaltung::neu_planen(Partie& p) {
    zu_planen_.push_back(p.nummer);
}

void Verwaltung::plane_alle() {
    for (PartieNr n : std::exchange(zu_planen_, {})) {
        auto it = partien_.find(n);
        if (it != partien_.end()) {
            plane(it->second);
        }
    }
}

void Verwaltung::plane(Partie& p) {
    if (p.geplant_ms) {
        fristen_.erase({*p.geplant_ms, p.nummer});
    }
    p.geplant_ms = frist_von(p);
    if (p.geplant_ms) {
        fristen_.insert({*p.geplant_ms, p.nummer});
    }
}

void Verwaltung::pflege_lobby(const Partie& p) {
    if (!p.gestartet && freier_platz(p)) {
        offene_lobbies_.insert(p.nummer);
    } else {
        offene_lobbies_.erase(p.nummer);
    }
}

void Verwaltung::merke_verlassen(const Partie& p, int platz) {
    const Platz& s = p.plaetze[platz];
    verlassene_[verlassen_schluessel(s.name, s.adresse)].insert({p.nummer, platz});
}

void Verwaltung::vergiss_verlassen(const Partie& p, int platz) {
    const Platz& s = p.plaetze[platz];
    auto it = verlassene_.find(verlassen_schluessel(s.name, s.adresse));
    if (it != verlassene_.end() && it->second.erase({p.nummer, platz}) > 0 && it->second.empty()) {
        verlassene_.erase(it);
    }
}

// The seat a join of this name from this address goes back to: a seat its human left in a
// running game, newest game first; only from the network it was played from, so that nobody
// elsewhere takes it by typing the name.
Partie* Verwaltung::finde_verlassen(const std::string& name, std::string_view adresse, int* platz) {
    auto liste = verlassene_.find(verlassen_schluessel(name, adresse));
    if (liste == verlassene_.end()) {
        return nullptr;
    }
    // Only a finished game's left seats can stand before the one wanted: at most a few.
    for (auto it = liste->second.rbegin(); it != liste->second.rend(); ++it) {
        auto [nummer, i] = *it;
        auto p = partien_.find(nummer);
        if (p == partien_.end() || p->second.spiel.beendet) {
            continue;
        }
        const Platz& s = p->second.plaetze[i];
        if (s.verlassen && s.ist_bot()) {
            *platz = i;
            return &p->second;
        }
    }
    return nullptr;
}

void Verwaltung::entferne(Partie& p, const std::string& grund, const std::string& von) {
    log(p, "removed (" + grund + ")", von);
    markiere(p);
    ende_warten(p);
    for (int i = 0; i < ANZAHL_FARBEN; ++i) {
        if (p.plaetze[i].verlassen) {
            vergiss_verlassen(p, i);
        }
    }
    if (p.geplant_ms) {
        fristen_.erase({*p.geplant_ms, p.nummer});
    }
    offene_lobbies_.erase(p.nummer);
    partien_.erase(p.nummer);
}

Partie& Verwaltung::neue_lobby() {
    PartieNr nummer = ++letzte_nummer_;
    Partie& p = partien_[nummer];
    p.nummer = nummer;
    p.rng.seed(rng_());
    p.bot_stufe = spielweise_name(bot_stufe_);
    for (int i = 0; i < ANZAHL_FARBEN; ++i) {
        p.plaetze[i].name = bot_name(i);
    }
    return p;
}

Verwaltung::Beitritt Verwaltung::setze(Partie& p, int platz, VerbindungsId id, std::string name,
                                       std::string adresse, bool zurueck, std::int64_t jetzt) {
    Platz& s = p.plaetze[platz];
    if (s.verlassen) {
        vergiss_verlassen(p, platz);
    }
    s.name = std::move(name);
    s.verbindung = id;
    s.verlassen = false;
    s.adresse = std::move(adresse);
    const std::string von = netz(s.adresse);
    sitze_[id] = {p.nummer, platz, von};
    if (p.gestartet && p.spiel.am_zug == platz) {
        p.letzte_aktion_ms = jetzt; // a full turn's time for whoever takes the seat
    }
    if (!p.gestartet && menschen(p) >= 2 && !p.zweiter_mensch_ms) {
        p.zweiter_mensch_ms = jetzt; // from now on the lobby's time-out runs
    }
    pflege_lobby(p);
    markiere(p);
    log(p, std::string(zurueck ? "rejoin " : "join ") + seat_text(p, platz), von);
    protokolliere(p, jetzt, Aktion::Art::Beitritt, platz, 0, 0, 0, s.name);
    p.zeit_um_gesagt[platz] = false;
    // A return is told when the leaving was; a leaving still untold stays so.
    if (zurueck && !std::exchange(p.gegangen_offen[platz], false)) {
        chat_zeile(p, ueber(p, platz, " ist zurück"));
    }
    if (p.verwaist_seit_ms) {
        sage_weiter(p, jetzt);
        // The game waited; bots and the turn time-out count afresh from now.
        ende_warten(p);
        p.letzte_aktion_ms = jetzt;
        log(p, "resumed", von);
    }
    return {p.nummer, platz, std::make_shared<const std::string>(baue_beitritt_antwort(p, platz))};
}

Verwaltung::Beitritt Verwaltung::beitreten(VerbindungsId id, std::string_view name_roh,
                                           std::string_view adresse, std::int64_t jetzt) {
    std::string name = saeubere_name(name_roh);
    int platz = 0;
    if (!name.empty()) {
        if (Partie* p = finde_verlassen(name, adresse, &platz)) {
            return setze(*p, platz, id, name, std::string(adresse), true, jetzt);
        }
    }
    if (!offene_lobbies_.empty()) {
        Partie& p = partien_.at(*offene_lobbies_.rbegin());
        platz = *freier_platz(p);
        return setze(p, platz, id, name.empty() ? "Spieler " + std::to_string(platz + 1) : name,
                     std::string(adresse), false, jetzt);
    }
    Partie& p = neue_lobby();
    p.erstellt_ms = jetzt;
    return setze(p, 0, id, name.empty() ? "Spieler 1" : name, std::string(adresse), false, jetzt);
}

Antwort Verwaltung::zustand(VerbindungsId id) const {
    auto it = sitze_.find(id);
    if (it == sitze_.end()) {
        return nullptr;
    }
    const Partie* p = partie(it->second.partie);
    return p ? record_von(*p) : nullptr;
}

// Tells the chat that the seat's human has left, and that a bot plays on for them when anybody
// still plays. Within KOMMEN_GEHEN_ABSTAND_MS of the seat's last told leaving it is not told
// at once but kept owed: it is told at the first turn the bot plays for the seat once that
// time has passed, when it matters to the others, unless the human is back by then (whose
// return then goes untold as well).
void Verwaltung::sage_gegangen(Partie& p, int platz, std::int64_t jetzt) {
    std::optional<std::int64_t>& gesagt = p.gegangen_gesagt_ms[platz];
    if (gesagt && jetzt - *gesagt < KOMMEN_GEHEN_ABSTAND_MS) {
        p.gegangen_offen[platz] = true;
        return;
    }
    gesagt = jetzt;
    p.gegangen_offen[platz] = false;
    chat_zeile(p, ueber(p, platz, " ist gegangen"));
    if (menschen(p) > 0 && !hat_platz(p.spiel, platz)) {
        chat_zeile(p, "Ein Bot spielt " + farbe_text(platz) + " weiter");
    }
}

// A waiting game goes on: the chat says which game it is and how long it waited, so that
// whoever comes back is not surprised to find an old game. A game restored from the state
// file has waited since before the restart, for how long is not known: it says that instead.
void Verwaltung::sage_weiter(Partie& p, std::int64_t jetzt) {
    const bool wiederhergestellt = std::exchange(p.wiederhergestellt, false);
    if (p.weiter_gesagt_ms && jetzt - *p.weiter_gesagt_ms < KOMMEN_GEHEN_ABSTAND_MS) {
        return;
    }
    p.weiter_gesagt_ms = jetzt;
    chat_zeile(p, "Spiel " + std::to_string(p.nummer) +
                      (wiederhergestellt ? " lief vor dem Neustart"
                                         : " wartete " + dauer(jetzt - *p.verwaist_seit_ms)));
    chat_zeile(p, "Das Spiel geht weiter");
}

void Verwaltung::chat_zeile(Partie& p, std::string zeile) {
    p.chat.push_back(std::move(zeile));
    p.chat_zaehler += 1;
    while (p.chat.size() > MAX_CHAT_ZEILEN) {
        p.chat.pop_front();
    }
    markiere(p);
}

// Whether the seat and the network may add one more chat line now; if so, the line is counted.
bool Verwaltung::chat_erlaubt(Partie& p, int platz, const std::string& von, std::int64_t jetzt) {
    const std::int64_t grenze = jetzt - CHAT_FENSTER_MS;
    while (!chat_zeilen_.empty() && chat_zeilen_.front().first <= grenze) {
        auto it = chat_pro_netz_.find(chat_zeilen_.front().second);
        if (it != chat_pro_netz_.end() && --it->second == 0) {
            chat_pro_netz_.erase(it);
        }
        chat_zeilen_.pop_front();
    }
    std::deque<std::int64_t>& zeiten = p.chat_zeiten[platz];
    while (!zeiten.empty() && zeiten.front() <= grenze) {
        zeiten.pop_front();
    }
    auto netz_zeilen = chat_pro_netz_.find(von);
    if (zeiten.size() >= CHAT_ZEILEN_PRO_FENSTER ||
        (netz_zeilen != chat_pro_netz_.end() && netz_zeilen->second >= CHAT_ZEILEN_PRO_NETZ)) {
        return false;
    }
    zeiten.push_back(jetzt);
    chat_zeilen_.emplace_back(jetzt, von);
    ++chat_pro_netz_[von];
    return true;
}

Antwort Verwaltung::chat(VerbindungsId id, std::string_view text, std::int64_t jetzt) {
    int platz = 0;
    Partie* p = finde(id, &platz);
    if (!p) {
        return nullptr;
    }
    std::string sauber = saeubere(text, MAX_CHAT);
    // A text of nothing but control characters adds no empty line.
    if (!sauber.empty() && chat_erlaubt(*p, platz, sitze_[id].netz, jetzt)) {
        chat_zeile(*p, p->plaetze[platz].name + ": " + sauber);
        protokolliere(*p, jetzt, Aktion::Art::Chat, platz, 0, 0, 0, sauber);
    }
    return record_von(*p);
}

void Verwaltung::starte(Partie& p, std::int64_t jetzt, const char* grund, const std::string& von) {
    p.gestartet = true;
    p.begonnen_ms = jetzt;
    p.begonnen_wand_ms = vorgaben_.wanduhr_ab_ms + jetzt;
    p.letzte_aktion_ms = jetzt;
    p.zweiter_mensch_ms.reset();
    protokolliere(p, jetzt, Aktion::Art::Start, 0);
    pflege_lobby(p);
    markiere(p);
    log(p, std::string("start (") + grund + ", humans: " + std::to_string(menschen(p)) + ")", von);
}

Antwort Verwaltung::starten(VerbindungsId id, std::int64_t jetzt) {
    int platz = 0;
    Partie* p = finde(id, &platz);
    if (!p) {
        return nullptr;
    }
    if (platz == 0 && !p->gestartet) {
        starte(*p, jetzt, "START_GAME", sitze_[id].netz);
    }
    return record_von(*p);
}

void Verwaltung::protokolliere(Partie& p, std::int64_t jetzt, Aktion::Art art, int farbe, int a,
                               int b, int c, std::string text) {
    p.protokoll.push_back({vorgaben_.wanduhr_ab_ms + jetzt, art, farbe, a, b, c, std::move(text)});
}

// Logs one step of the rules engine from the game before and after it: a roll when no move was
// owed, otherwise the move with the captures and finishes it brought. The board is compared
// rather than the engine asked, so the log says what happened, not what was meant to.
void Verwaltung::protokolliere_aenderung(Partie& p, const Spiel& vorher,
                                         const std::vector<Ereignis>& ereignisse,
                                         std::int64_t jetzt) {
    const int farbe = vorher.am_zug;
    if (!vorher.zug_offen) {
        protokolliere(p, jetzt, Aktion::Art::Wurf, farbe, p.spiel.wurf);
        return;
    }
    for (int i = 0; i < FIGUREN_PRO_FARBE; ++i) {
        if (vorher.schritt[farbe][i] != p.spiel.schritt[farbe][i]) {
            protokolliere(p, jetzt, Aktion::Art::Zug, farbe, i, vorher.schritt[farbe][i],
                          p.spiel.schritt[farbe][i]);
        }
    }
    for (int f = 0; f < ANZAHL_FARBEN; ++f) {
        for (int i = 0; i < FIGUREN_PRO_FARBE && f != farbe; ++i) {
            if (vorher.schritt[f][i] != IM_HAUS && p.spiel.schritt[f][i] == IM_HAUS) {
                protokolliere(p, jetzt, Aktion::Art::Schlag, farbe, f, i);
            }
        }
    }
    for (const Ereignis& e : ereignisse) {
        if (e.art == Ereignis::Art::Fertig) {
            protokolliere(p, jetzt, Aktion::Art::Fertig, e.farbe, e.platz);
        }
    }
}

void Verwaltung::melde(Partie& p, const std::vector<Ereignis>& ereignisse) {
    for (const Ereignis& e : ereignisse) {
        if (e.art == Ereignis::Art::Schlag) {
            chat_zeile(p, farbe_text(e.farbe) + " schlägt " + farbe_text(e.opfer_farbe));
        } else {
            chat_zeile(p, farbe_text(e.farbe) + " ist Platz " + std::to_string(e.platz));
        }
    }
}

bool Verwaltung::aendere(Partie& p, std::int64_t jetzt,
                         const std::function<bool(std::vector<Ereignis>&)>& f) {
    bool war_beendet = p.spiel.beendet;
    const Spiel vorher = p.spiel;
    std::vector<Ereignis> ereignisse;
    if (!f(ereignisse)) {
        return false;
    }
    p.letzte_aktion_ms = jetzt;
    markiere(p);
    protokolliere_aenderung(p, vorher, ereignisse, jetzt);
    melde(p, ereignisse);
    if (!war_beendet && p.spiel.beendet) {
        p.beendet_wand_ms = vorgaben_.wanduhr_ab_ms + jetzt;
        chat_zeile(p, "Spiel beendet");
        std::string text = "finish:";
        for (std::size_t i = 0; i < p.spiel.platzierung.size(); ++i) {
            int f = p.spiel.platzierung[i];
            // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "literal" + temporary.
            text += ' ';
            text += std::to_string(i + 1);
            text += ". ";
            text += farbe_text(f);
            text += " \"";
            text += p.plaetze[f].name;
            text += '"';
        }
        log(p, text);
    }
    return true;
}

// Once every connected human has finished, nobody needs to watch the bots at their pace: the
// rest of the game is played at once. A game nobody is connected to waits instead.
void Verwaltung::spiele_aus_wenn_noetig(Partie& p, std::int64_t jetzt) {
    if (!p.gestartet || p.spiel.beendet || menschen(p) == 0) {
        return;
    }
    for (int i = 0; i < ANZAHL_FARBEN; ++i) {
        if (!p.plaetze[i].ist_bot() && !hat_platz(p.spiel, i)) {
            return;
        }
    }
    for (int n = 0; n < MAX_AKTIONEN && !p.spiel.beendet; ++n) {
        if (!aendere(p, jetzt, [&](auto& ev) { return bot_spielt(p, ev); })) {
            break;
        }
    }
}

void Verwaltung::wuerfeln(VerbindungsId id, std::int64_t jetzt) {
    int platz = 0;
    Partie* p = finde(id, &platz);
    if (!p || !p->gestartet || p->spiel.am_zug != platz) {
        return;
    }
    if (aendere(*p, jetzt, [&](auto& ev) { return server::wuerfeln(p->spiel, p->rng, &ev); })) {
        p->zeit_um_gesagt[platz] = false; // awake again: a later time-out is told again
    }
}

void Verwaltung::ziehen(VerbindungsId id, int figur_idx, std::int64_t jetzt) {
    int platz = 0;
    Partie* p = finde(id, &platz);
    if (!p || !p->gestartet || figur_idx < 0 || figur_idx >= ANZAHL_FARBEN * FIGUREN_PRO_FARBE) {
        return;
    }
    // A click on someone else's piece is no move of this player.
    int farbe = figur_idx / FIGUREN_PRO_FARBE;
    if (farbe != platz || p->spiel.am_zug != platz) {
        return;
    }
    if (aendere(*p, jetzt,
                [&](auto& ev) { return ziehe(p->spiel, figur_idx % FIGUREN_PRO_FARBE, &ev); })) {
        p->zeit_um_gesagt[platz] = false;
        spiele_aus_wenn_noetig(*p, jetzt);
    }
}

void Verwaltung::trennen(VerbindungsId id, std::int64_t jetzt) {
    int platz = 0;
    Partie* p = finde(id, &platz);
    auto sitz = sitze_.find(id);
    if (sitz == sitze_.end()) {
        return;
    }
    const std::string von = std::move(sitz->second.netz);
    sitze_.erase(sitz);
    if (sitze_.empty()) {
        ohne_menschen_seit_ms_ = jetzt;
    }
    if (!p) {
        return;
    }
    Platz& s = p->plaetze[platz];
    s.verbindung.reset();
    markiere(*p);
    protokolliere(*p, jetzt, Aktion::Art::Abgang, platz);
    bool wartet = p->gestartet && !p->spiel.beendet && menschen(*p) == 0;
    if (!p->gestartet) {
        log(*p, "leave " + seat_text(*p, platz), von);
        s.name = bot_name(platz);
        s.adresse.clear();
        if (menschen(*p) < 2) {
            p->zweiter_mensch_ms.reset(); // a lone human's lobby never starts by itself
        }
        pflege_lobby(*p);
    } else {
        // The name stays on the seat, so the human can take it back by joining with it.
        s.verlassen = !p->spiel.beendet;
        if (s.verlassen) {
            merke_verlassen(*p, platz);
            protokolliere(*p, jetzt, Aktion::Art::Bot, platz);
        }
        log(*p,
            "leave " + seat_text(*p, platz) + (s.verlassen && !wartet ? ", a bot plays on" : ""),
            von);
        if (s.verlassen) {
            sage_gegangen(*p, platz, jetzt);
        }
    }
    if (wartet) {
        warte(*p, s.adresse, jetzt);
        return;
    }
    if (menschen(*p) == 0) {
        entferne(*p, "no humans left", von);
        return;
    }
    if (!p->gestartet && platz == 0) {
        // Only seat 0 can start; without it the others would wait forever.
        starte(*p, jetzt, "seat 0 left", von);
    }
    spiele_aus_wenn_noetig(*p, jetzt);
}

void Verwaltung::warte(Partie& p, const std::string& adresse, std::int64_t jetzt) {
    const std::string von = netz(adresse);
    p.verwaist_seit_ms = jetzt;
    p.verwaist_von = adresse;
    log(p,
        "paused (no human connected), waiting " + sekunden(vorgaben_.rejoin_fenster_ms) +
            " for one to rejoin",
        von);
    wartende_[von].insert({jetzt, p.nummer});
    begrenze_wartende(von);
}

// Gives up the games of the network that have waited longest, until it is within the cap.
void Verwaltung::begrenze_wartende(const std::string& von) {
    auto it = wartende_.find(von);
    while (it != wartende_.end() && it->second.size() > MAX_WARTENDE_PRO_ADRESSE) {
        entferne(partien_.at(it->second.begin()->second),
                 "more than " + std::to_string(MAX_WARTENDE_PRO_ADRESSE) +
                     " games waiting for players from " + von,
                 von);
        it = wartende_.find(von);
    }
}

void Verwaltung::ende_warten(Partie& p) {
    if (!p.verwaist_seit_ms) {
        return;
    }
    auto it = wartende_.find(netz(p.verwaist_von));
    if (it != wartende_.end()) {
        it->second.erase({*p.verwaist_seit_ms, p.nummer});
        if (it->second.empty()) {
            wartende_.erase(it);
        }
    }
    p.verwaist_seit_ms.reset();
    p.verwaist_von.clear();
}

std::optional<std::int64_t> Verwaltung::frist_von(const Partie& p) const {
    std::optional<std::int64_t> frist = regel_frist(p);
    if (frist && p.nicht_vor_ms) {
        return std::max(*frist, *p.nicht_vor_ms); // its handling failed a moment ago
    }
    return frist;
}

// The deadline the game's own state asks for.
std::optional<std::int64_t> Verwaltung::regel_frist(const Partie& p) const {
    if (p.verwaist_seit_ms) {
        return *p.verwaist_seit_ms + vorgaben_.rejoin_fenster_ms; // then it is given up
    }
    if (!p.gestartet) {
        if (p.zweiter_mensch_ms) {
            return *p.zweiter_mensch_ms + vorgaben_.lobby_frist_ms;
        }
        return std::nullopt;
    }
    if (p.spiel.beendet) {
        return std::nullopt;
    }
    bool bot = p.plaetze[p.spiel.am_zug].ist_bot();
    return p.letzte_aktion_ms + (bot ? vorgaben_.bot_pause_ms : vorgaben_.zug_frist_ms);
}

std::optional<std::int64_t> Verwaltung::naechste_frist() {
    plane_alle();
    if (fristen_.empty()) {
        return std::nullopt;
    }
    return fristen_.begin()->first;
}

// One action of the bot on turn; a move to choose goes through the measuring hook, if any.
bool Verwaltung::bot_spielt(Partie& p, std::vector<Ereignis>& ereignisse) {
    auto aktion = [&] { return bot_aktion(p.spiel, p.rng, bot_stufe_, &ereignisse); };
    if (!bot_messung_ || !p.spiel.zug_offen || p.spiel.beendet) {
        return aktion();
    }
    return bot_messung_(aktion);
}

// One due action: a bot's roll or move, or the whole rest of a sleeping human's turn.
void Verwaltung::schritt(Partie& p, std::int64_t jetzt) {
    int farbe = p.spiel.am_zug;
    auto bot = [&](auto& ev) { return bot_spielt(p, ev); };
    if (p.plaetze[farbe].ist_bot()) {
        if (p.gegangen_offen[farbe]) {
            sage_gegangen(p, farbe, jetzt);
        }
        if (!aendere(p, jetzt, bot)) {
            p.letzte_aktion_ms = jetzt; // nothing to do now; try again after the pause
        }
        return;
    }
    log(p, "turn timeout " + seat_text(p, farbe) + ", the bot plays the turn");
    // Told once while the human sleeps, not every round until they wake.
    if (!std::exchange(p.zeit_um_gesagt[farbe], true)) {
        chat_zeile(p, "Zeit um: Bot spielt für " + farbe_text(farbe));
    }
    for (int n = 0; n < MAX_AKTIONEN && !p.spiel.beendet && p.spiel.am_zug == farbe; ++n) {
        if (!aendere(p, jetzt, bot)) {
            break;
        }
    }
    p.letzte_aktion_ms = jetzt;
    spiele_aus_wenn_noetig(p, jetzt);
}

// Whatever is due for one game at `jetzt`.
void Verwaltung::faellig(Partie& p, std::int64_t jetzt) {
    auto frist = frist_von(p);
    if (!frist || *frist > jetzt) {
        neu_planen(p);
        return;
    }
    if (p.verwaist_seit_ms) {
        entferne(p, "nobody rejoined within " + sekunden(vorgaben_.rejoin_fenster_ms));
        return;
    }
    if (!p.gestartet) {
        starte(p, jetzt, "lobby time-out");
        return;
    }
    // With a pause of 0 every bot turn up to the next human's is due at once.
    for (int n = 0; n < MAX_AKTIONEN; ++n) {
        auto f = frist_von(p);
        if (!f || *f > jetzt) {
            break;
        }
        schritt(p, jetzt);
    }
    neu_planen(p);
}

void Verwaltung::takt(std::int64_t jetzt, std::size_t hoechstens) {
    plane_alle();
    std::vector<PartieNr> faellige;
    while (!fristen_.empty() && fristen_.begin()->first <= jetzt && faellige.size() < hoechstens) {
        PartieNr n = fristen_.begin()->second;
        fristen_.erase(fristen_.begin());
        partien_.at(n).geplant_ms.reset();
        faellige.push_back(n);
    }
    for (PartieNr n : faellige) {
        faellig_sicher(n, jetzt);
    }
    plane_alle();
}

// A fault in one game's handling (a bug, a log sink that throws, memory running out) must not
// take the other due games with it: it is caught here, the game is written as far as it got and
// tried again after a pause that doubles with each failure in a row, up to a minute.
void Verwaltung::faellig_sicher(PartieNr nummer, std::int64_t jetzt) {
    std::string was;
    try {
        auto it = partien_.find(nummer);
        if (it != partien_.end()) {
            faellig(it->second, jetzt);
        }
        it = partien_.find(nummer);
        if (it != partien_.end() && it->second.fehlschlaege > 0) {
            it->second.fehlschlaege = 0;
            it->second.nicht_vor_ms.reset();
            log(it->second, "the game timer works again for this game");
        }
        return;
    } catch (const std::exception& e) {
        was = e.what();
    } catch (...) {
        was = "unknown exception";
    }
    auto it = partien_.find(nummer);
    if (it == partien_.end()) {
        return;
    }
    Partie& p = it->second;
    p.fehlschlaege = std::min(p.fehlschlaege + 1, 7);
    const std::int64_t pause = std::min<std::int64_t>(1000LL << (p.fehlschlaege - 1), 60000);
    p.nicht_vor_ms = jetzt + pause;
    markiere(p);
    try {
        log(p, "internal error in the game timer: " + was + "; tried again in " +
                   std::to_string(pause) + " ms");
    } catch (...) {
        // Nothing more can be said; the game is planned again all the same.
    }
}

void Verwaltung::stelle_wieder_her(std::vector<Partie> partien, PartieNr letzte_nummer,
                                   std::int64_t jetzt) {
    letzte_nummer_ = std::max(letzte_nummer_, letzte_nummer);
    for (Partie& geladen : partien) {
        PartieNr nummer = geladen.nummer;
        letzte_nummer_ = std::max(letzte_nummer_, nummer);
        Partie& p = partien_[nummer] = std::move(geladen);
        p.rng.seed(rng_());
        p.gestartet = true;
        p.geplant_ms.reset();
        for (int i = 0; i < ANZAHL_FARBEN; ++i) {
            Platz& s = p.plaetze[i];
            s.verlassen = s.verlassen || !s.ist_bot();
            s.verbindung.reset();
            if (s.verlassen) {
                merke_verlassen(p, i);
            }
        }
        p.letzte_aktion_ms = jetzt;
        p.erstellt_ms = jetzt;
        p.begonnen_ms = jetzt;
        p.verwaist_seit_ms = jetzt;
        p.wiederhergestellt = true;
        // Said once, also when a crash loop restores the game again and again.
        if (p.chat.empty() || p.chat.back() != NEUSTART_ZEILE) {
            chat_zeile(p, NEUSTART_ZEILE);
        }
        // Counted against the address it was last left from; a game that was running when the
        // server stopped is counted against its first human's.
        if (p.verwaist_von.empty()) {
            for (const Platz& s : p.plaetze) {
                if (s.verlassen) {
                    p.verwaist_von = s.adresse;
                    break;
                }
            }
        }
        wartende_[netz(p.verwaist_von)].insert({jetzt, nummer});
        geaendert(p);
        neu_planen(p);
    }
    // The cap holds for restored games too: a crash loop must not keep more games waiting for
    // one network than a running server would. All waited equally long; the oldest go first.
    std::vector<std::string> netze;
    for (const auto& [von, liste] : wartende_) {
        if (liste.size() > MAX_WARTENDE_PRO_ADRESSE) {
            netze.push_back(von);
        }
    }
    for (const std::string& von : netze) {
        begrenze_wartende(von);
    }
}

} // namespace zb::server
