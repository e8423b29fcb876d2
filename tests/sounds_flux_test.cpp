// Spot checks of the flux sounds: every flux style's default plays for exactly the style's length,
// layers start and stop where the recipes put them, only the hisses and stipples follow the seed,
// and the voices and bells ring at their pitches.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "audio/dsp.h"
#include "settings/effect_kind.h"
#include "sound_spot_checks.h"

namespace bw {
namespace {

using spot::raw;

TEST(FluxSounds, EveryStyleDefaultLastsAsLongAsTheStyleAndEveryOfferedSoundPlays) {
  spot::expect_styles_play(EffectKind::Flux);
}

TEST(FluxSounds, LayersStartAndStopWhereTheRecipesPutThem) {
  // Every opening layer starts with a zero sample (its envelope starts at 0).
  const spot::Gap gaps[] = {
      {"flux-spire", 0, 1324, 1324},
      // The bell ends at 45598.
      {"flux-spire", 45599, 45864, 45864},
      {"silver-etch", 0, 1765, 1765},
      // The etch tone ends at 43217.
      {"silver-etch", 43218, 44982, 44982},
      {"dipole-hum", 0, 1765, 1765},
      // The bell ends at 46480.
      {"dipole-hum", 46481, 46746, 46746},
  };
  spot::expect_gaps(gaps);
  EXPECT_NE(raw("flux-spire")[45598], 0.0);
  EXPECT_NE(raw("silver-etch")[43217], 0.0);
  EXPECT_NE(raw("dipole-hum")[46480], 0.0);
}

TEST(FluxSounds, OnlyTheHissesAndStipplesFollowTheSeed) {
  const spot::Window windows[] = {
      // Chord before the hiss at 2205, chord tail and bell after it ends at 37044.
      {"flux-spire", 0, 2205},
      {"flux-spire", 37044, 45864},
      // The last stipple ends by 34133 and the hiss at 35280: drone tail and etch.
      {"silver-etch", 0, 1764},
      {"silver-etch", 35280, 44982},
      // Hum before the hiss at 3087, hum tail and bell after it ends at 36603.
      {"dipole-hum", 0, 3087},
      {"dipole-hum", 36603, 46746},
  };
  spot::expect_seed_free(windows, 12345);
}

TEST(FluxSounds, VoicesAndBellsRingAtTheirPitches) {
  // Windows where the tone sounds alone.
  const spot::Tone tones[] = {
      // The closing bells once the chord and the hum have ended.
      {"flux-spire", 37926, 45599, {1760.0, 2637.0}},
      {"dipole-hum", 38367, 46481, {1567.98, 2349.32}},
  };
  spot::expect_tones(tones);
  struct Peak {
    const char* id;
    size_t from, to;
    double lo, hi;          // search range
    double min_hz, max_hz;  // where the peak must lie
  };
  const Peak peaks[] = {
      // The chord's A4 before the hiss starts.
      {"flux-spire", 1323, 2205, 380.0, 500.0, 436.0, 444.0},
      // The lower dipole voice starts at 516.75 Hz, alone until the hiss.
      {"dipole-hum", 1764, 3087, 450.0, 650.0, 512.0, 524.0},
      // The etch tone has fallen from 1320 Hz to about 1230 Hz once the drone ends.
      {"silver-etch", 36162, 36600, 1100.0, 1400.0, 1200.0, 1260.0},
  };
  for (const Peak& p : peaks) {
    const double hz = spot::peak_hz(raw(p.id), p.from, p.to, p.lo, p.hi, 0.5);
    EXPECT_GE(hz, p.min_hz) << p.id;
    EXPECT_LE(hz, p.max_hz) << p.id;
  }
  // The sub drone of the etch falls from 96 Hz; alone with the hiss, which is high-passed.
  const double drone_hz = spot::peak_hz(raw("silver-etch"), 1764, 6174, 60.0, 130.0, 0.5);
  EXPECT_GE(drone_hz, 92.0);
  EXPECT_LE(drone_hz, 98.0);
}

TEST(FluxSounds, RegressionFingerprints) {
  const std::pair<const char*, uint64_t> expected[] = {
      {"flux-spire", 0xc9c126e42909bb61ull},
      {"silver-etch", 0x143d4c44172ca030ull},
      {"dipole-hum", 0x8f2fff37488ccf68ull},
  };
  spot::expect_fingerprints(expected);
}

}  // namespace
}  // namespace bw
