// Spot checks of the collage sounds: every collage style plays its own default for the style's
// length, events and layers start and stop where the recipes put them (including the gaps between
// splices and fibres), the tonal layers ignore the seed, and the closing tones ring at their
// pitches.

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

TEST(CollageSounds, EveryStylePlaysItsOwnDefaultForTheStyleLength) {
  EXPECT_EQ(spot::expect_styles_play_their_defaults("collage"), 3u);
  // "stipple-echo" and "prism-click" are no style's default but are offered by all three.
  EXPECT_EQ(synthesize_sound("stipple-echo")->size(), 50273u);
  EXPECT_EQ(synthesize_sound("prism-click")->size(), 51156u);
}

TEST(CollageSounds, LayersStartAndStopWhereTheRecipesPutThem) {
  const spot::Gap gaps[] = {
      // Every opening layer starts with a zero sample (its envelope starts at 0).
      {"worm-glitch", 0, 1765, 1765},
      {"stipple-echo", 0, 883, 883},
      {"tape-splice", 0, 1985, 1985},
      {"paper-rip", 0, 1985, 1985},
      {"prism-click", 0, 2206, 2206},
      // The first splice's tone (265 samples after its tick) ends at 3660; the next tick starts
      // at 5159.
      {"tape-splice", 3660, 5160, 5160},
      // The last splice ends at 38587; the thump starts at 42336.
      {"tape-splice", 38587, 42337, 42337},
      // The rip ends at 13891; fibre 2 starts just after, at 13935.
      {"paper-rip", 13891, 13936, 13936},
      // The last fibre ends at 36338; the tone starts at 40351.
      {"paper-rip", 36338, 40352, 40352},
      // The last click's ping ends at 40350; the chime starts at 40351 with a zero sample.
      {"prism-click", 40351, 40352, 40352},
      // Each ends with silence after its last layer.
      {"worm-glitch", 49832, 50273, 50273},
      {"stipple-echo", 49171, 50273, 50273},
      {"tape-splice", 49833, 52038, 52038},
      {"paper-rip", 48289, 51156, 51156},
      {"prism-click", 50714, 51156, 51156},
  };
  spot::expect_gaps(gaps);
  EXPECT_NE(raw("prism-click")[40350], 0.0);
  EXPECT_NE(raw("worm-glitch")[49831], 0.0);
}

TEST(CollageSounds, OnlyTheNoiseRunsDependOnTheSeed) {
  // Stretches where no noise sounds.
  const spot::Window windows[] = {
      // The sweep after the last glitch (41013 + 1587).
      {"worm-glitch", 42600, 50273},
      // The ping after the click (42115 + 1764).
      {"stipple-echo", 43879, 50273},
      // The thump between the last splice and the hiss.
      {"tape-splice", 38587, 45864},
      {"paper-rip", 36338, 51156},
      // The chime after the last click (37044 + 1058).
      {"prism-click", 38102, 51156},
  };
  spot::expect_seed_free(windows, 77);
  // Every noise run differs with the seed, so the events' noise differs too: the last glitch of
  // "worm-glitch" overlaps the start of the sweep at 41674, and both are added.
  const Samples a = spot::raw_with_seed("worm-glitch", 1);
  const Samples b = spot::raw_with_seed("worm-glitch", 2);
  EXPECT_NE(a[41700], b[41700]);
}

TEST(CollageSounds, TonesAndChimesSoundAtTheirPitches) {
  const spot::Tone rings[] = {
      {"stipple-echo", 43879, 49171, {1318.51}},
      {"prism-click", 40351, 50714, {1318.51, 1975.53}},
  };
  spot::expect_tones(rings);
  // The first splice's tone bends from 601.7 Hz (15 % sharp) down to 523.25 Hz; once its tick
  // has ended it lies between the two.
  const double bend = spot::peak_hz(raw("tape-splice"), 3395, 3659, 400.0, 700.0, 0.5);
  EXPECT_GT(bend, 500.0);
  EXPECT_LT(bend, 560.0);
  // The rising tone of "paper-rip" starts at 420 Hz and ends at 1480 Hz.
  const Samples rip = raw("paper-rip");
  EXPECT_LT(spot::peak_hz(rip, 40351, 41351, 300.0, 1600.0, 1.0), 520.0);
  EXPECT_GT(spot::peak_hz(rip, 47289, 48289, 300.0, 1600.0, 1.0), 1300.0);
}

TEST(CollageSounds, RegressionFingerprints) {
  const std::pair<const char*, uint64_t> expected[] = {
      {"worm-glitch", 0x8066131ba8068464ull}, {"stipple-echo", 0x24b023c1b2490eull},
      {"tape-splice", 0xaeb4d59c3e02936aull}, {"paper-rip", 0xc2104d1923687e5aull},
      {"prism-click", 0x86c16542934f2743ull},
  };
  spot::expect_fingerprints(expected);
}

}  // namespace
}  // namespace bw
