// Spot checks of the dust sounds: every dust style plays its own default for the style's length,
// layers start and stop where the recipes put them, seed-free stretches ignore the seed, and the
// whistle and pad sound at the pitches the recipes give.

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

TEST(DustSounds, EveryStylePlaysItsOwnDefaultForTheStyleLength) {
  EXPECT_EQ(spot::expect_styles_play_their_defaults("dust"), 3u);
  // "dune-shear" is no style's default but is offered by all three.
  EXPECT_EQ(synthesize_sound("dune-shear")->size(), 52038u);
}

TEST(DustSounds, LayersStartAndStopWhereTheRecipesPutThem) {
  const spot::Gap gaps[] = {
      // Suction and gust start at 2646, before any speck (3748) or glint (3307).
      {"dust-siphon", 0, 2647, 2647},
      {"ash-breeze", 0, 2647, 2647},
      {"dune-shear", 0, 2206, 2206},
      {"nebula-float", 0, 1765, 1765},
      // Each ends with silence after its last layer.
      {"dust-siphon", 51376, 52038, 52038},
      {"ash-breeze", 53360, 53802, 53802},
      {"dune-shear", 51156, 52038, 52038},
      {"nebula-float", 51597, 52038, 52038},
  };
  spot::expect_gaps(gaps);
}

TEST(DustSounds, OnlyTheNoiseDependsOnTheSeed) {
  const spot::Window windows[] = {
      // The thump after the suction.
      {"dust-siphon", 47628, 52038},
      // The whistle before the hiss.
      {"dune-shear", 0, 2646},
      // Pad and the bells before the haze.
      {"nebula-float", 0, 20286},
  };
  spot::expect_seed_free(windows, 77);
  // The haze is the only noise of "nebula-float": it starts at 20286.
  const Samples a = spot::raw_with_seed("nebula-float", 1);
  const Samples b = spot::raw_with_seed("nebula-float", 2);
  EXPECT_NE(a[20288], b[20288]);
}

TEST(DustSounds, WhistleAndPadPitches) {
  // The whistle starts at 1380 Hz; over its first 440 samples, before the hiss, it has risen by
  // about 11 Hz.
  const double whistle = spot::peak_hz(raw("dune-shear"), 2206, 2646, 1200.0, 1600.0, 0.5);
  EXPECT_GE(whistle, 1380.0);
  EXPECT_LE(whistle, 1395.0);
  // The pad holds D5 and A5 until 0.46 s into its layer, and the haze has not begun.
  const std::vector<float> x = synthesize_sound("nebula-float").value();
  spot::expect_tone("nebula-float", x, 1764, 20286, 587.33);
  spot::expect_tone("nebula-float", x, 1764, 20286, 880.0);
  // Then it drifts up: 0.9 s into the layer it is about 10 % higher.
  const double drifted = spot::peak_hz(raw("nebula-float"), 41454, 43659, 550.0, 700.0, 0.5);
  EXPECT_GT(drifted, 587.33 * 1.05);
}

TEST(DustSounds, RegressionFingerprints) {
  const std::pair<const char*, uint64_t> expected[] = {
      {"dust-siphon", 0x65fa517a3e252a8cull},
      {"ash-breeze", 0x6829baa6289c84b0ull},
      {"dune-shear", 0x36a49f29195a294cull},
      {"nebula-float", 0x4ab43804109fa3f4ull},
  };
  spot::expect_fingerprints(expected);
}

}  // namespace
}  // namespace bw
