// Spot checks of the bloom sounds: each of the five bloom styles plays its own default for the
// style's length, layers start and stop where the recipes put them, everything but the one noise
// run ignores the seed, and the plucks and pings sound at their pitches.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "audio/dsp.h"
#include "sound_spot_checks.h"
#include "sound_style_checks.h"

namespace bw {
namespace {

using spot::raw;

TEST(BloomSounds, EveryStylePlaysItsOwnDefaultForTheStyleLength) {
  EXPECT_EQ(spot::expect_styles_play_their_defaults("bloom"), 5u);
}

TEST(BloomSounds, LayersStartAndStopWhereTheRecipesPutThem) {
  const spot::Gap gaps[] = {
      // Onsets truncate toward zero: the first pluck of "velvet-bloom" starts at 661 (0.015 s
      // is 661.5 samples), with a zero sample.
      {"velvet-bloom", 0, 662, 662},
      {"plume-pop", 0, 4190, 4190},
      {"silk-breeze", 0, 4631, 4631},
      {"petal-pop", 0, 2206, 2206},
      {"vine-weave", 0, 883, 883},
      // Each ends with silence after its last layer.
      {"velvet-bloom", 49171, 49392, 49392},
      {"plume-pop", 46966, 49392, 49392},
      {"silk-breeze", 50935, 51156, 51156},
      {"petal-pop", 50053, 50273, 50273},
      {"vine-weave", 48510, 50273, 50273},
  };
  spot::expect_gaps(gaps);
}

TEST(BloomSounds, OnlyTheNoiseRunDependsOnTheSeed) {
  // Stretches outside the noise layer.
  const spot::Window windows[] = {
      {"velvet-bloom", 0, 4410},    {"velvet-bloom", 49171, 49392}, {"plume-pop", 0, 4410},
      {"plume-pop", 46746, 49392},  {"silk-breeze", 0, 12348},      {"petal-pop", 0, 16758},
      {"vine-weave", 40572, 50273},
  };
  for (const spot::Window& w : windows) {
    const uint64_t seed = find_sound_entry(w.id)->seed;
    const Samples a = spot::raw_with_seed(w.id, seed);
    const Samples b = spot::raw_with_seed(w.id, seed + 77);
    spot::expect_same(w.id, a, b, w.from, w.to);
    // ...while the noise layer itself differs.
    EXPECT_NE(a, b) << w.id;
  }
}

TEST(BloomSounds, PingsSoundAtTheirPitches) {
  const spot::Tone rings[] = {
      // The first three pings of "silk-breeze", before its breeze.
      {"silk-breeze", 4630, 12348, {587.33, 659.25, 783.99}},
      // The closing bud of "vine-weave" after the vine and the pings.
      {"vine-weave", 40572, 48510, {1567.98, 2093.0}},
      // Pops 3 and 4 of "petal-pop" (from 8952) over the tails of the earlier ones, before the
      // rustle, with the second partial at 3.98 times the note.
      {"petal-pop", 8952, 16758, {783.99, 880.0, 3.98 * 880.0}},
  };
  spot::expect_tones(rings);
  // The first pop of "petal-pop" is C5 with its partial at 2082.5 Hz.
  const Samples petal = raw("petal-pop");
  EXPECT_NEAR(spot::peak_hz(petal, 2205, 4454, 450.0, 600.0, 0.5), 523.25, 2.0);
  EXPECT_NEAR(spot::peak_hz(petal, 2205, 4454, 1900.0, 2300.0, 0.5), 3.98 * 523.25, 4.0);
  // The last ping of "plume-pop" (k = 10, at 43218) repeats the pitch of ping 5, 1046.5 Hz, over
  // the last of the fading fluff.
  EXPECT_NEAR(spot::peak_hz(raw("plume-pop"), 43218, 46966, 900.0, 2500.0, 0.5), 1046.5, 2.0);
}

TEST(BloomSounds, RegressionFingerprints) {
  const std::pair<const char*, uint64_t> expected[] = {
      {"velvet-bloom", 0xe7023485f5b59d1dull}, {"plume-pop", 0xec3c034a4294eb3cull},
      {"silk-breeze", 0x2f7fa326ba85cc9aull},  {"petal-pop", 0x40aaa1d91ecd1e6eull},
      {"vine-weave", 0x9cb6c0fd9c60b4e5ull},
  };
  spot::expect_fingerprints(expected);
}

}  // namespace
}  // namespace bw
