// SPDX-License-Identifier: MIT
// One frame of the client: route the events, poll the server, clear and draw.
#include <cstdint>

#include "board/brett_zeichnen.h"
#include "common/text.h"
#include "panels/lobby_karten.h"
#include "panels/sidebar.h"
#include "shell/app.h"
#include "shell/frame_skip.h"

namespace zb {

namespace {

// A record that the pieces can be built from: it carries a "figuren" list.
bool hat_figurenliste(const Json& spielstand) {
    const Json* figuren = member(spielstand, "figuren");
    return figuren != nullptr && figuren->is_array();
}

void betrete_spiel(App& app, const Json& spielstand) {
    app.zustand = Zustand::GAME;
    app.vis_figuren = baue_figuren(spielstand);
}

void verteile_menu(App& app, const Event& e) {
    app.input_name.handle_event(e);
    app.input_ip.handle_event(e);
    if (!app.btn_connect.wurde_geklickt(e)) {
        return;
    }
    std::optional<Json> antwort =
        app.net.verbinden(app.input_ip.text, app.port, app.input_name.text);
    if (antwort && truthy(*antwort)) {
        app.game_state = std::move(*antwort);
        app.zustand = Zustand::LOBBY;
    }
}

void verteile_lobby(App& app, const Event& e) {
    if (app.net.mein_idx != 0 || !app.btn_start.wurde_geklickt(e)) {
        return;
    }
    // Without a reply, or with one that has no pieces to build from, the client stays in the
    // lobby with its record; the next poll that reports the game as started moves it on.
    std::optional<Json> antwort = app.net.starte_spiel();
    if (!antwort || !hat_figurenliste(*antwort)) {
        return;
    }
    app.game_state = std::move(*antwort);
    betrete_spiel(app, app.game_state);
}

void verteile_spiel(App& app, const Event& e) {
    behandle_chat_eingabe(app.chat_box, app.net, app.game_state, e);
    if (truthy_member(app.game_state, "spiel_beendet")) {
        return;
    }
    if (e.kind != EventKind::MouseDown || e.button != SDL_BUTTON_LEFT) {
        return;
    }
    if (app.wuerfel.getroffen(e.x, e.y)) {
        app.wuerfel.starte_animation();
        app.net.sende_nachricht(wuerfel_nachricht());
    }
    // Every piece under the press asks to move, in list order.
    for (std::size_t i = 0; i < app.vis_figuren.size(); ++i) {
        if (app.vis_figuren[i].getroffen(e.x, e.y)) {
            app.net.sende_nachricht(zug_nachricht(static_cast<std::int64_t>(i)));
        }
    }
}

void verteile(App& app, const Event& e) {
    if (e.kind == EventKind::Quit) {
        app.running = false;
    }
    switch (app.zustand) {
    case Zustand::MENU:
        verteile_menu(app, e);
        break;
    case Zustand::LOBBY:
        verteile_lobby(app, e);
        break;
    case Zustand::GAME:
        verteile_spiel(app, e);
        break;
    }
}

Poll frage_ab(App& app) {
    // A reply that repeats the last one leaves the record as it is: it would parse to the same.
    const Poll ergebnis = app.net.aktualisiere_zustand(app.game_state);
    if (ergebnis == Poll::KEINE_ANTWORT) {
        return ergebnis;
    }
    if (app.zustand == Zustand::LOBBY && truthy_member(app.game_state, "spiel_gestartet") &&
        hat_figurenliste(app.game_state)) {
        betrete_spiel(app, app.game_state);
    }
    return ergebnis;
}

void zeichne_menu(App& app, SDL_Surface* fenster, Pixel maus) {
    draw_text(fenster, app.font_titel, "ZWIRBELBAHN", TEXT_DARK, 350, 180);
    app.input_name.zeichne(fenster);
    app.input_ip.zeichne(fenster);
    app.btn_connect.zeichne_bei(fenster, maus.x, maus.y);
}

void zeichne_lobby(App& app, SDL_Surface* fenster, Pixel maus) {
    draw_text(fenster, app.font_titel, "LOBBY - Warten auf Spielstart", TEXT_DARK, 310, 60);
    if (app.game_state.is_object() && member(app.game_state, "spieler_namen") != nullptr) {
        zeichne_lobby_karten(fenster, app.game_state, app.net.meine_farbe, app.font_status,
                             app.font_sub);
    }
    if (app.net.mein_idx == 0) {
        app.btn_start.zeichne_bei(fenster, maus.x, maus.y);
    }
}

void zeichne_spiel(App& app, SDL_Surface* fenster) {
    zeichne_brett(fenster);
    const int am_zug = aktueller_farbe(app.game_state);
    figuren_frame(app.vis_figuren, app.game_state, am_zug, fenster);
    if (truthy_member(app.game_state, "spiel_beendet")) {
        zeichne_ergebnis(fenster, app.game_state, app.font_titel, app.font_rang);
    }
    zeichne_sidebar(fenster, app.game_state, app.net.meine_farbe, am_zug, app.wuerfel, app.chat_box,
                    app.font_status, app.font_sub);
}

} // namespace

bool fuehre_frame_aus(App& app, SDL_Surface* fenster, const FrameEingaben& eingaben) {
    // zustand is read anew for every event: a change made by one applies to those after it.
    for (const Event& e : eingaben.events) {
        verteile(app, e);
    }

    const Poll gepollt = app.zustand != Zustand::MENU ? frage_ab(app) : Poll::KEINE_ANTWORT;

    if (fenster == nullptr) {
        // Whatever this frame changed is not on the window: the next frame with a surface draws.
        app.gezeichnet.reset();
        return false;
    }
    const Bildstand stand = bildstand(app, fenster, eingaben.maus);
    if (!muss_zeichnen(app, stand, eingaben.events, gepollt)) {
        return false;
    }

    fill_rect(fenster, {0, 0, fenster->w, fenster->h}, HINTERGRUND);
    switch (app.zustand) {
    case Zustand::MENU:
        zeichne_menu(app, fenster, eingaben.maus);
        break;
    case Zustand::LOBBY:
        zeichne_lobby(app, fenster, eingaben.maus);
        break;
    case Zustand::GAME:
        zeichne_spiel(app, fenster);
        break;
    }
    app.gezeichnet = stand;
    return true;
}

} // namespace zb
