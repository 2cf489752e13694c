// SPDX-License-Identifier: MIT
// Start-up, the real frame loop and shut-down of the client.
#include "shell/startup.h"

#include <SDL_mixer.h>
#include <SDL_ttf.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "die/schritt_sound.h"

namespace zb {

namespace {

// Standard output carries only the join and send failures, so start-up reports on stderr.
Anzeige fehlschlag(const char* schritt) {
    std::fprintf(stderr, "%s fehlgeschlagen: %s\n", schritt, SDL_GetError());
    return {};
}

std::int64_t jetzt_ns() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

} // namespace

Uhr erzeuge_uhr() {
    return Uhr{jetzt_ns() + FRAME_NS};
}

void warte(Uhr& uhr) {
    const std::int64_t jetzt = jetzt_ns();
    if (jetzt >= uhr.frist_ns) {
        uhr.frist_ns = jetzt + FRAME_NS;
        return;
    }
    // Sleeping to an absolute deadline: waking up late does not push the next deadline back,
    // and a signal that cuts the sleep short resumes it toward the same moment.
    const timespec frist{static_cast<time_t>(uhr.frist_ns / 1'000'000'000),
                         static_cast<long>(uhr.frist_ns % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &frist, nullptr) == EINTR) {
    }
    uhr.frist_ns += FRAME_NS;
}

bool hat_anzeige_umgebung() {
    for (const char* name : {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* wert = std::getenv(name);
        if (wert != nullptr && *wert != '\0') {
            return true;
        }
    }
    return false;
}

Anzeige starte_client() {
    if (!hat_anzeige_umgebung()) {
        std::fprintf(stderr, "Keine Anzeige: weder DISPLAY noch WAYLAND_DISPLAY ist gesetzt "
                             "(ohne grafische Sitzung wählt SDL_VIDEODRIVER den Videotreiber, "
                             "etwa SDL_VIDEODRIVER=kmsdrm)\n");
        return {};
    }
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS | SDL_INIT_TIMER | SDL_INIT_AUDIO) != 0) {
        return fehlschlag("SDL_Init");
    }
    if (TTF_Init() != 0) {
        return fehlschlag("TTF_Init");
    }
    // The client's side of the audio output is exactly this format, since the step sound's
    // samples are handed over raw for it. No changes allowed: on a device that runs at another
    // rate, channel count or sample format SDL converts, instead of giving the client the
    // device's format (and the click the wrong pitch and length).
    if (Mix_OpenAudioDevice(AUDIO_FREQUENZ, AUDIO_FORMAT, AUDIO_KANAELE, AUDIO_PUFFER, nullptr,
                            0) != 0) {
        return fehlschlag("Öffnen der Audioausgabe (44100 Hz, 16 Bit, Stereo, Puffer 512)");
    }
    SOUND_SCHRITT = erzeuge_schritt_sound();
    if (SOUND_SCHRITT.klang == nullptr) {
        return fehlschlag("Schritt-Sound");
    }
    SDL_Window* fenster =
        SDL_CreateWindow(FENSTER_TITEL, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                         FENSTER_BREITE, FENSTER_HOEHE, SDL_WINDOW_SHOWN);
    if (fenster == nullptr) {
        return fehlschlag("SDL_CreateWindow");
    }
    SDL_SetWindowTitle(fenster, FENSTER_TITEL);
    Anzeige anzeige;
    if (!oeffne_anzeige(anzeige, fenster)) {
        return fehlschlag("Zeichenfläche des Fensters (Fensterfläche oder Renderer mit Textur)");
    }
    SDL_StartTextInput();
    return anzeige;
}

std::vector<SDL_Event> hole_sdl_events() {
    SDL_PumpEvents();
    std::vector<SDL_Event> events;
    SDL_Event puffer[64];
    for (;;) {
        const int n = SDL_PeepEvents(puffer, 64, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
        if (n <= 0) {
            break;
        }
        events.insert(events.end(), puffer, puffer + n);
    }
    return events;
}

FrameEingaben hole_frame_eingaben() {
    FrameEingaben eingaben;
    eingaben.events = pair_sdl_events(hole_sdl_events());
    // SDL moves its pointer position only while it takes in events, so this is where the
    // events just taken have left it.
    SDL_GetMouseState(&eingaben.maus.x, &eingaben.maus.y);
    return eingaben;
}

bool frame_auf_anzeige(App& app, Anzeige& anzeige, const FrameEingaben& eingaben,
                       Praesentation praesentiere) {
    // Without a surface the frame still routes its events (a close request ends the loop) and
    // polls.
    if (!fuehre_frame_aus(app, zeichenflaeche(anzeige), eingaben)) {
        return false;
    }
    if (!praesentiere(anzeige)) {
        // The window shows an older picture than the one drawn; the frame skip must not take
        // this frame for the one on screen.
        app.gezeichnet.reset();
        return false;
    }
    return true;
}

void frame_schleife(App& app, Anzeige& anzeige) {
    Uhr uhr = erzeuge_uhr();
    while (app.running) {
        frame_auf_anzeige(app, anzeige, hole_frame_eingaben());
        warte(uhr);
    }
}

void schliesse_fonts(App& app) {
    for (Font* f :
         {&app.font_titel, &app.font_sub, &app.font_status, &app.font_rang, &app.input_name.font,
          &app.input_ip.font, &app.chat_box.font, &app.btn_connect.font, &app.btn_start.font}) {
        close_font(*f);
    }
}

void beende_client(Anzeige& anzeige) {
    schliesse_anzeige(anzeige);
    SDL_DestroyWindow(anzeige.fenster);
    Mix_CloseAudio();
    fonts_quit();
    TTF_Quit();
    SDL_Quit();
}

} // namespace zb
