// Spot checks of the chroma sounds: every chroma style's default plays for exactly the style's
// length, layers start and stop where the recipes put them, and pops, pings, sparkles and chords
// ring at their pitches. The sounds draw nothing: the shared table test checks them for any seed.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/dsp.h"
#include "settings/effect_kind.h"
#include "sound_spot_checks.h"

namespace bw {
namespace {

using spot::raw;

TEST(ChromaSounds, EveryStyleDefaultLastsAsLongAsTheStyleAndEveryOfferedSoundPlays) {
  spot::expect_styles_play(EffectKind::Chroma);
}

TEST(ChromaSounds, LayersStartAndStopWhereTheRecipesPutThem) {
  // Every opening layer starts with a zero sample (its envelope starts at 0).
  const spot::Gap gaps[] = {
      // The first pop at 4630; the chord ends at 49170.
      {"rgb-mitosis", 0, 4631, 4631},
      {"rgb-mitosis", 49171, 49392, 49392},
      // The orbit at 3528; the chord ends at 48288.
      {"triad-orbit", 0, 3529, 3529},
      {"triad-orbit", 48289, 48510, 48510},
      // The drone at 2646; the last sparkle starts at 44982 and ends at 46833.
      {"chladni-wave", 0, 2647, 2647},
      {"chladni-wave", 46834, 48510, 48510},
  };
  spot::expect_gaps(gaps);
  EXPECT_NE(raw("rgb-mitosis")[49170], 0.0);
  EXPECT_NE(raw("triad-orbit")[48288], 0.0);
  EXPECT_NE(raw("chladni-wave")[46833], 0.0);
  // The drone's release reaches 0 exactly at its last sample, so only the last sparkle sounds
  // after 46305.
  EXPECT_NE(raw("chladni-wave")[44983], 0.0);
}

size_t pop_onset(int k) { return seconds_to_samples(0.105 + 0.75 * std::pow(k / 23.0, 0.9)); }

TEST(ChromaSounds, MitosisPopsRiseAMajorThirdHalfway) {
  EXPECT_EQ(pop_onset(0), 4630u);
  EXPECT_EQ(pop_onset(23), 37705u);
  const Samples x = raw("rgb-mitosis");
  // Pops 0 and 6 play C5, 12 and 18 a major third above (654.0625 Hz), heard after their pitch
  // drop has settled and until the next pop.
  for (int k : {0, 6, 12, 18}) {
    const double hz = spot::peak_hz(x, pop_onset(k) + 441, pop_onset(k + 1), 450.0, 750.0, 0.5);
    const double expected = k < 12 ? 523.25 : 654.0625;
    EXPECT_NEAR(hz, expected, 0.015 * expected) << "pop " << k;
  }
  // The first pop is at 0.1625 of the pop gain, the two middle ones close to the full 0.25: the
  // middle pops' peaks stand well above the first's.
  auto peak = [&](int k) {
    double m = 0.0;
    for (size_t i = pop_onset(k); i < pop_onset(k) + 400; ++i) m = std::max(m, std::abs(x[i]));
    return m;
  };
  EXPECT_GT(peak(12), 1.3 * peak(0));
}

TEST(ChromaSounds, PingsSparklesAndChordsRingAtTheirPitches) {
  // Windows where the tone stands out.
  const spot::Tone tones[] = {
      // The closing chords alone after the pops and the orbit.
      {"rgb-mitosis", 39998, 49171, {1046.5, 1318.51, 1567.98}},
      {"triad-orbit", 43218, 48289, {1046.5, 1318.51, 1567.98}},
      // The first two pings over the orbit: G6, then C7.
      {"triad-orbit", 6174, 8731, {1567.98}},
      {"triad-orbit", 11025, 13582, {2093.0}},
      // The last ripple's ping before the next sparkle.
      {"chladni-wave", 20727, 21645, {1975.53}},
  };
  spot::expect_tones(tones);
  // Chladni sparkles arch: the first and last at 783.99 Hz, the middle ones near 1562 Hz.
  const Samples x = raw("chladni-wave");
  auto sparkle_onset = [](int k) { return seconds_to_samples(0.16 + 0.86 * (k / 13.0)); };
  EXPECT_EQ(sparkle_onset(13), 44982u);
  for (int k : {0, 6, 13}) {
    const size_t from = sparkle_onset(k);
    const double hz = spot::peak_hz(x, from, from + 600, 700.0, 1700.0, 0.5);
    const double expected = k == 6 ? 1562.27 : 783.99;
    EXPECT_NEAR(hz, expected, 0.01 * expected) << "sparkle " << k;
  }
}

TEST(ChromaSounds, RegressionFingerprints) {
  const std::pair<const char*, uint64_t> expected[] = {
      {"rgb-mitosis", 0xa463dbd058e6f5ceull},
      {"triad-orbit", 0xa62855aa5a765e03ull},
      {"chladni-wave", 0xd541d324a7177450ull},
  };
  spot::expect_fingerprints(expected);
}

}  // namespace
}  // namespace bw
