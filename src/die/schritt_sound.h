// SPDX-License-Identifier: MIT
// The step sound: a 40 ms click of falling pitch, synthesised once at start-up.
#pragma once

#include <SDL_mixer.h>

#include <cstdint>
#include <vector>

namespace zb {

// Audio output format, set before the media layer starts.
inline constexpr int AUDIO_FREQUENZ = 44100;
inline constexpr Uint16 AUDIO_FORMAT = AUDIO_S16SYS;
inline constexpr int AUDIO_KANAELE = 2;
inline constexpr int AUDIO_PUFFER = 512;

// The 1764 stereo frames, left and right interleaved (3528 samples).
std::vector<std::int16_t> schritt_samples();

struct SchrittSound {
    std::vector<std::int16_t> samples; // owns the memory klang plays from
    Mix_Chunk* klang = nullptr;
    int gespielt = 0; // number of play requests so far; tests read it
};

// Synthesises the sound for the opened audio output.
SchrittSound erzeuge_schritt_sound();

// Starts one play of the whole sound on a free channel and returns at once.
void spiele(SchrittSound& s);

extern SchrittSound SOUND_SCHRITT;

} // namespace zb
