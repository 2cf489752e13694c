// SPDX-License-Identifier: MIT
#include "server/web/schulden.h"

#include "server/web/web_impl.h"

namespace zb::web {

void Schulden::schulde_antwort(const Text& koerper) {
    antwort_ = koerper;
    geschrieben_ = 0;
    web_.schulde(id_, netz_, koerper);
}

void Schulden::antwort_fortschritt(std::size_t geschrieben) {
    if (offen_ && antwort_ && geschrieben > geschrieben_) {
        web_.teilweise(id_, geschrieben - geschrieben_);
        geschrieben_ = geschrieben;
    }
}

void Schulden::antwort_bezahlt() {
    if (antwort_ && offen_) {
        web_.bezahlt(id_, antwort_, geschrieben_);
        antwort_.reset();
    }
}

// A list reader owes at most the list being written and the newest one: however slowly it
// reads, lists alone never pass its limit.
Schulden::Update Schulden::schulde_update(const Text& daten, bool liste) {
    if (liste && wartende_liste_ && rueckstand_.ersetze_letztes(wartende_liste_, daten)) {
        ++web_.zahlen.ereignisse_total;
        web_.bezahlt(id_, wartende_liste_);
        wartende_liste_ = daten;
        web_.schulde(id_, netz_, daten); // may drop another connection
        return Update::Ersetzt;
    }
    if (rueckstand_.bytes() + daten->size() > web_.einstellungen.max_rueckstand) {
        web_.zaehle(Abweisung::Rueckstand);
        return Update::ZuViel;
    }
    rueckstand_.stelle_an(daten);
    ++web_.zahlen.ereignisse_total;
    if (liste) {
        wartende_liste_ = daten;
    }
    web_.schulde(id_, netz_, daten); // may drop another connection
    return Update::Neu;
}

// After a close the close has settled it.
void Schulden::update_geschrieben(const Text& text) {
    if (!offen_) {
        return;
    }
    web_.bezahlt(id_, text);
    if (text == wartende_liste_) {
        wartende_liste_.reset();
    }
}

void Schulden::begleiche() {
    antwort_bezahlt();
    offen_ = false;
    rueckstand_.fuer_jeden([this](const Text& t) { web_.bezahlt(id_, t); });
    rueckstand_.verwirf();
    wartende_liste_.reset();
}

} // namespace zb::web
