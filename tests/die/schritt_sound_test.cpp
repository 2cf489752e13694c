// SPDX-License-Identifier: MIT
#include <SDL.h>
#include <gtest/gtest.h>

#include "die/schritt_sound.h"

namespace zb {
namespace {

// Left and right samples alternate, so frame k sits at 2 * k and 2 * k + 1, and 1764 frames make
// 3528 values.
TEST(SchrittSound, MatchesReferenceSamples) {
    const auto samples = schritt_samples();
    ASSERT_EQ(samples.size(), 1764u * 2);

    struct Fall {
        std::size_t k;
        std::int16_t s;
    };
    // Spot checks at the start, at both extremes (k = 22 and k = 67) and close to the end, where
    // the wave passes through zero at k = 1761.
    const Fall faelle[] = {
        {0, 0},     {1, 1775},  {2, 3534},  {3, 5268},   {4, 6967},   {5, 8624},   {6, 10231},
        {7, 11779}, {8, 13262}, {9, 14671}, {10, 16002}, {11, 17246}, {22, 24019}, {67, -22113},
        {1758, 43}, {1759, 28}, {1760, 14}, {1761, 0},   {1762, -14}, {1763, -29},
    };
    for (const auto& f : faelle) {
        EXPECT_EQ(samples[2 * f.k], f.s) << "k = " << f.k;
    }

    std::int16_t groesster = 0;
    std::int16_t kleinster = 0;
    for (std::size_t k = 0; k < 1764; ++k) {
        // An ASSERT rather than an EXPECT, so a mismatch ends the test at the first bad frame
        // instead of reporting up to 1764 of them.
        ASSERT_EQ(samples[2 * k], samples[2 * k + 1]) << "left != right at k = " << k;
        groesster = std::max(groesster, samples[2 * k]);
        kleinster = std::min(kleinster, samples[2 * k]);
    }
    EXPECT_EQ(groesster, 24019);
    EXPECT_EQ(kleinster, -22113);
}

TEST(SchrittSound, PlayCountsEvenWithoutAudioDevice) {
    SchrittSound s; // no klang: the audio output is not open in this test
    spiele(s);
    spiele(s);
    EXPECT_EQ(s.gespielt, 2);
}

TEST(SchrittSound, ChunkPlaysTheOwnedSamplesOnTheOpenedOutput) {
    // No sound card on the test machines: the dummy driver mixes into nothing.
    SDL_setenv("SDL_AUDIODRIVER", "dummy", 1);
    // SDL chooses its audio driver during this call, so the environment variable has to be set
    // before it.
    ASSERT_EQ(SDL_Init(SDL_INIT_AUDIO), 0) << SDL_GetError();
    ASSERT_EQ(Mix_OpenAudio(AUDIO_FREQUENZ, AUDIO_FORMAT, AUDIO_KANAELE, AUDIO_PUFFER), 0)
        << Mix_GetError();
    {
        SchrittSound s = erzeuge_schritt_sound();
        ASSERT_NE(s.klang, nullptr) << Mix_GetError();
        EXPECT_EQ(s.klang->alen, 1764u * 2 * sizeof(std::int16_t));
        // The chunk borrows the vector's memory instead of copying it, so s.samples must neither
        // be resized nor destroyed while the chunk can play.
        EXPECT_EQ(reinterpret_cast<std::int16_t*>(s.klang->abuf), s.samples.data());
        EXPECT_EQ(s.samples, schritt_samples());
        // Two plays in one frame overlap on two channels.
        spiele(s);
        spiele(s);
        EXPECT_EQ(s.gespielt, 2);
        EXPECT_EQ(Mix_Playing(-1), 2);
        // Both channels still read s.samples, so they are stopped before the chunk is freed and
        // the end of the block destroys the vector.
        Mix_HaltChannel(-1);
        Mix_FreeChunk(s.klang);
    }
    Mix_CloseAudio();
    SDL_Quit();
}

} // namespace
} // namespace zb
