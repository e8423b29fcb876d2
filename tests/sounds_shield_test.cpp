// Spot checks of the shield sounds: every shield style plays its own default for the style's
// length, layers start and stop where the recipes put them, seed-free stretches ignore the seed,
// and the pulses, deflections and chords ring where and at the pitches the recipes give.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/dsp.h"
#include "sound_spot_checks.h"
#include "sound_style_checks.h"

namespace bw {
namespace {

using spot::raw;

TEST(ShieldSounds, EveryStylePlaysItsOwnDefaultForTheStyleLength) {
  EXPECT_EQ(spot::expect_styles_play_their_defaults("shield"), 3u);
}

TEST(ShieldSounds, LayersStartAndStopWhereTheRecipesPutThem) {
  const spot::Gap gaps[] = {
      // Opening pings at 793 start with a zero sample.
      {"aegis-pulse", 0, 794, 794},
      {"sentinel-tap", 0, 794, 794},
      {"hex-deflect", 0, 1103, 1103},
      // The hum ends at 35721 and the pulses before it; the first bell starts at 37926.
      {"aegis-pulse", 35721, 37927, 37927},
      // The last bells end at 46525, leaving 221 silent samples.
      {"aegis-pulse", 46525, 46746, 46746},
      // Hum ends at 34618, the last deflection at 34397; the chord starts at 37044.
      {"hex-deflect", 34618, 37045, 37045},
      {"hex-deflect", 45643, 45864, 45864},
      // The sweep ends at 38367; the chord starts at 38808.
      {"sentinel-tap", 38367, 38809, 38809},
      {"sentinel-tap", 47407, 47628, 47628},
  };
  spot::expect_gaps(gaps);
}

TEST(ShieldSounds, OnlyTheNoiseDependsOnTheSeed) {
  const spot::Window windows[] = {
      // Ping and hum before the first pulse (no earlier than 0.097 s), bells after the last
      // pulse (its tone ends by 34089 + 1411).
      {"aegis-pulse", 0, 4277},
      {"aegis-pulse", 35500, 46746},
      {"hex-deflect", 0, 45864},
      // Ping and the first shot before its click; the chord after the sweep.
      {"sentinel-tap", 0, 4762},
      {"sentinel-tap", 38367, 47628},
  };
  spot::expect_seed_free(windows, 77);
}

// Onsets of the fifteen pulses for a seed, replaying the draws: each pulse draws its jitter,
// then its tick noise.
std::vector<size_t> aegis_pulse_onsets(uint64_t s) {
  std::vector<size_t> onsets;
  for (int k = 0; k < 15; ++k) {
    const double p = k / 14.0;
    const double jitter = rng_range(s, -0.008, 0.008);
    onsets.push_back(
        seconds_to_samples(std::min(std::max(0.105 + 0.66 * p + jitter, 0.095), 0.765)));
    white_noise(705, s);
  }
  return onsets;
}

TEST(ShieldSounds, AegisPulsesLandWhereTheirJitterPutsThem) {
  for (uint64_t seed : {36u, 113u, 4000u}) {
    const std::vector<size_t> onsets = aegis_pulse_onsets(seed);
    EXPECT_GE(onsets.front(), 4277u);
    // Only the last pulse can reach the clamp: 0.765 + 0.008 s at most.
    EXPECT_LE(onsets.back(), 34089u);
    for (size_t k = 1; k < onsets.size(); ++k) EXPECT_LT(onsets[k - 1], onsets[k]);
  }
  // Two seeds render the same samples until the earlier first pulse, whose tone starts with a
  // zero sample: they part exactly one sample after it.
  const uint64_t a = 36, b = 113;
  const size_t first = std::min(aegis_pulse_onsets(a).front(), aegis_pulse_onsets(b).front());
  ASSERT_NE(aegis_pulse_onsets(a).front(), aegis_pulse_onsets(b).front());
  const Samples xa = spot::raw_with_seed("aegis-pulse", a);
  const Samples xb = spot::raw_with_seed("aegis-pulse", b);
  spot::expect_same("aegis-pulse", xa, xb, 0, first + 1);
  EXPECT_NE(xa[first + 1], xb[first + 1]);
}

TEST(ShieldSounds, ClosingChordsRingAtTheirPitches) {
  // Windows where only the chord sounds.
  const spot::Tone chords[] = {
      {"aegis-pulse", 40131, 46084, {783.99, 1046.5, 1567.98, 3135.96}},
      {"hex-deflect", 37044, 45643, {1318.51, 1975.53}},
      {"sentinel-tap", 38808, 47407, {783.99, 1174.66, 1567.98}},
  };
  spot::expect_tones(chords);
}

TEST(ShieldSounds, DeflectionsClimbThroughTheirCycle) {
  // Deflection 17 starts at 32413 at 1567.98 * 1.2 Hz (the cycle raised by 20 %); from 32737 the
  // one before it has ended and only the hum (below 330 Hz) sounds beside it.
  const double best = spot::peak_hz(raw("hex-deflect"), 32737, 34397, 1000.0, 3000.0, 0.5);
  EXPECT_NEAR(best, 1567.98 * 1.2, 3.0);
  const double first = spot::peak_hz(raw("hex-deflect"), 4189, 6173, 400.0, 1000.0, 0.5);
  EXPECT_NEAR(first, 659.25, 3.0);
}

TEST(ShieldSounds, RegressionFingerprints) {
  const std::pair<const char*, uint64_t> expected[] = {
      {"aegis-pulse", 0x83ba87482fb5eb69ull},
      {"hex-deflect", 0x675b11f63ca6f03bull},
      {"sentinel-tap", 0x757bdadc2f614ba4ull},
  };
  spot::expect_fingerprints(expected);
}

}  // namespace
}  // namespace bw
