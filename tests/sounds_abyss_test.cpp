// Spot checks of the abyss sounds: every abyss style plays its own default for the style's
// length, layers start and stop where the recipes put them, the tonal layers ignore the seed, and
// the strikes and chimes ring at their pitches.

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

TEST(AbyssSounds, EveryStylePlaysItsOwnDefaultForTheStyleLength) {
  EXPECT_EQ(spot::expect_styles_play_their_defaults("abyss"), 3u);
  // "solar-wisp" is no style's default but is offered by all three.
  EXPECT_EQ(synthesize_sound("solar-wisp")->size(), 49392u);
}

TEST(AbyssSounds, LayersStartAndStopWhereTheRecipesPutThem) {
  const spot::Gap gaps[] = {
      // Every opening layer starts with a zero sample (its envelope starts at 0).
      {"abyss-eye", 0, 1765, 1765},
      {"shadow-comet", 0, 1, 1},
      {"impact-nova", 0, 883, 883},
      {"solar-wisp", 0, 883, 883},
      // Each ends with silence after its last layer.
      {"abyss-eye", 47407, 47628, 47628},
      {"shadow-comet", 72324, 74088, 74088},
      {"impact-nova", 50935, 51156, 51156},
      {"solar-wisp", 48510, 49392, 49392},
  };
  spot::expect_gaps(gaps);
}

TEST(AbyssSounds, OnlyTheNoiseLayersDependOnTheSeed) {
  // Stretches where no noise layer sounds.
  const spot::Window windows[] = {
      // After the rumble (ends 17198) and the click (ends 19094): boom, stare and strikes.
      {"abyss-eye", 19094, 47628},
      // Between the fourth wisp (ends 22270) and the flare (starts 26460).
      {"solar-wisp", 22270, 26460},
      // Between the shimmer (ends 23725) and the second rise (31752); after the scatter.
      {"impact-nova", 23725, 31752},
      {"impact-nova", 47628, 51156},
      // The trail, the last noise, ends at 72324.
      {"shadow-comet", 72324, 74088},
  };
  spot::expect_seed_free(windows, 77);
}

TEST(AbyssSounds, LastEmberSettlesOnItsNote) {
  // Ember 9 (1174.66 Hz) starts at 1.505 s, 28 % sharp, and settles on its note within 18 ms;
  // by then its noise spark has died away and only the low trail sounds beside it.
  const size_t onset = seconds_to_samples(1.505);
  ASSERT_EQ(onset, 66370u);
  const double settled =
      spot::peak_hz(raw("shadow-comet"), onset + 794, onset + 2646, 1000.0, 1700.0, 0.5);
  EXPECT_NEAR(settled, 1174.66, 6.0);
}

TEST(AbyssSounds, StrikesAndChimesRingAtTheirPitches) {
  const spot::Tone rings[] = {
      // The second closing strike of "abyss-eye" over the tail of the first (2093 Hz, 3139.5 Hz).
      {"abyss-eye", 41454, 47407, {2637.02, 3955.53}},
      // The top bubble of "solar-wisp" in a stretch without noise.
      {"solar-wisp", 22270, 24475, {2637.02}},
      // The last chimes of "impact-nova" after the scatter.
      {"impact-nova", 47628, 50935, {2349.32, 3135.96}},
      // The high pair of its afterglow between the shimmer and the glints.
      {"impact-nova", 23725, 24696, {1760.0, 2349.32}},
  };
  spot::expect_tones(rings);
}

TEST(AbyssSounds, RegressionFingerprints) {
  const std::pair<const char*, uint64_t> expected[] = {
      {"abyss-eye", 0xe5c6bf9064808239ull},
      {"shadow-comet", 0x440b2e8cad6901eeull},
      {"impact-nova", 0xd7acb1ff16f451feull},
      {"solar-wisp", 0xb46c799c6ef422b9ull},
  };
  spot::expect_fingerprints(expected);
}

}  // namespace
}  // namespace bw
