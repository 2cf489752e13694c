// A piece on the board that glides to the cells the server reports.
#pragma once

#include <SDL.h>

#include <string>
#include <vector>

#include "net/record.h"
#include "shared/brett.h"

namespace zb {

struct VisuelleFigur {
    std::string spieler; // colour name
    Json figur_id;
    double curr_x = 0;
    double curr_y = 0;
    double target_x = 0;
    double target_y = 0;

    VisuelleFigur(std::string spieler_farbe, Json figur_id, Zelle haus_pos);

    void set_ziel_position(Zelle grid_pos);
    void update();
    void zeichne(SDL_Surface* surface, bool ist_am_zug = false) const;
    // Distance from (x, y) to the current centre at most RADIUS_FIGUR.
    bool getroffen(int x, int y) const;
};

// Builds one piece per entry of the record's "figuren", in order.
std::vector<VisuelleFigur> baue_figuren(const Json& record);

// The colour on turn: "aktueller_spieler_idx" as a position in the turn order, or -1.
int aktueller_farbe(const Json& record);

// One game frame for the pieces: for each piece, target from the entry at its position,
// one glide step, then drawing, ringed when the entry's colour is on turn.
void figuren_frame(std::vector<VisuelleFigur>& figuren, const Json& record, int am_zug,
                   SDL_Surface* surface);

} // namespace zb
