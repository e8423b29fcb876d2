// Spot checks of the prism sounds: every prism style's default plays for exactly the style's
// length, every sound ends at sample 49171, seed-free layers ignore the seed, the iris clicks
// start where their times put them, the kaleidoscope notes play in table order, and the closing
// bells ring at their pitches.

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

const char* const PRISM_IDS[] = {"precision-iris", "crystal-pleat", "prism-pulse"};

TEST(PrismSounds, EveryStyleDefaultLastsAsLongAsTheStyleAndEveryOfferedSoundPlays) {
  spot::expect_styles_play(EffectKind::Prism);
}

TEST(PrismSounds, EverySoundEndsAtTheSameSample) {
  for (const char* id : PRISM_IDS) {
    const Samples x = raw(id);
    ASSERT_EQ(x.size(), 49392u) << id;
    spot::expect_silent(id, x, 49171, 49392, 49392);
    EXPECT_NE(x[49170], 0.0) << id;
  }
}

TEST(PrismSounds, LayersWithoutDrawsAreTheSameForAnySeed) {
  const spot::Window windows[] = {
      // The iris tone alone before the first click, and between the last click and the close.
      {"precision-iris", 0, 4190},
      {"precision-iris", 36162, 38587},
      // The drone alone before the first note and after the last one.
      {"prism-pulse", 0, 3969},
      {"prism-pulse", 32707, 38587},
  };
  spot::expect_seed_free(windows, 12345);
}

TEST(PrismSounds, IrisClicksFollowNoJitter) {
  // The clicks' times are fixed: the first at 4189, the last at 35721. The click noise sounds
  // from the sample after each start, whatever the seed.
  auto click_at = [](int k) {
    const double r = k / 17.0;
    return seconds_to_samples((1.0 - std::pow(1.0 - r, 1.65)) * 0.715 + 0.095);
  };
  EXPECT_EQ(click_at(0), 4189u);
  EXPECT_EQ(click_at(17), 35721u);
  const uint64_t seed = find_sound_entry("precision-iris")->seed;
  const Samples a = spot::raw_with_seed("precision-iris", seed);
  const Samples b = spot::raw_with_seed("precision-iris", seed + 12345);
  for (int k : {0, 17}) {
    EXPECT_NE(a[click_at(k) + 1], b[click_at(k) + 1]) << k;
  }
}

TEST(PrismSounds, KaleidoscopeNotesPlayInTableOrder) {
  constexpr double NOTES[] = {2489, 2960, 3322.4, 3729.3, 3136, 4186};
  const Samples x = raw("prism-pulse");
  for (int n = 0; n < 6; ++n) {
    const size_t from = seconds_to_samples(0.09 + 0.10833333333333332 * n);
    const double hz = spot::peak_hz(x, from, from + 4000, 2300.0, 4400.0, 2.0);
    EXPECT_NEAR(hz, NOTES[n], 0.01 * NOTES[n]) << "note " << n;
  }
}

TEST(PrismSounds, TonesRingAtTheirPitches) {
  // Windows where the tone stands out.
  const spot::Tone tones[] = {
      // The closing bells over their falling hisses.
      {"precision-iris", 38587, 49171, {2093.0, 4186.0}},
      {"crystal-pleat", 38587, 49171, {1760.0, 3520.0}},
      {"prism-pulse", 38587, 49171, {1318.51, 2637.02}},
  };
  spot::expect_tones(tones);
  // The iris tone starts at 980 Hz.
  const double iris_hz = spot::peak_hz(raw("precision-iris"), 0, 2000, 800.0, 1100.0, 0.5);
  EXPECT_GE(iris_hz, 965.0);
  EXPECT_LE(iris_hz, 982.0);
}

TEST(PrismSounds, RegressionFingerprints) {
  const std::pair<const char*, uint64_t> expected[] = {
      {"precision-iris", 0x2d3e8725f8cd92eaull},
      {"crystal-pleat", 0xdae521e30b762a59ull},
      {"prism-pulse", 0xca17c482b5325125ull},
  };
  spot::expect_fingerprints(expected);
}

}  // namespace
}  // namespace bw
