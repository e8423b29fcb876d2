// Spot checks of the sticker sounds: every sticker style's default plays for exactly the style's
// length, layers start and stop where the recipes put them, the foil's tonal layers ignore the
// seed, and the swell and the closing chime ring at their pitches.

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

TEST(StickerSounds, EveryStyleDefaultLastsAsLongAsTheStyleAndEveryOfferedSoundPlays) {
  spot::expect_styles_play(EffectKind::Sticker);
}

TEST(StickerSounds, LayersStartAndStopWhereTheRecipesPutThem) {
  // Every opening layer starts with a zero sample (its envelope starts at 0); the latest layer of
  // each sound ends at 51816.
  const spot::Gap gaps[] = {
      {"mesh-rip", 0, 2206, 2206}, {"mesh-rip", 51817, 52038, 52038},
      {"foil-peel", 0, 883, 883},  {"foil-peel", 51817, 52038, 52038},
      {"vinyl-peel", 0, 1, 1},     {"vinyl-peel", 51817, 52038, 52038},
  };
  spot::expect_gaps(gaps);
  for (const char* id : {"mesh-rip", "foil-peel", "vinyl-peel"}) {
    EXPECT_NE(raw(id)[51816], 0.0) << id;
  }
}

TEST(StickerSounds, FoilTonalLayersAreTheSameForAnySeed) {
  // Only the hiss (4630 ... 44980) draws noise.
  const uint64_t seed = find_sound_entry("foil-peel")->seed;
  const Samples a = spot::raw_with_seed("foil-peel", seed);
  const Samples b = spot::raw_with_seed("foil-peel", seed + 12345);
  spot::expect_same("foil-peel", a, b, 0, 4631);
  spot::expect_same("foil-peel", a, b, 44981, 52038);
  EXPECT_NE(a[4640], b[4640]);
}

TEST(StickerSounds, TonesRingAtTheirPitches) {
  // The foil's closing chime alone after the tone and hiss end.
  const std::vector<float> foil = synthesize_sound("foil-peel").value();
  for (double hz : {1760.0, 2637.02, 3520.0}) {
    spot::expect_tone("foil-peel", foil, 44982, 51817, hz);
  }
  // The foil swell starts at 185 Hz, alone until the hiss at 4630.
  const double swell_hz = spot::peak_hz(raw("foil-peel"), 882, 2882, 150.0, 260.0, 0.5);
  EXPECT_GE(swell_hz, 183.0);
  EXPECT_LE(swell_hz, 205.0);
}

TEST(StickerSounds, RegressionFingerprints) {
  const std::pair<const char*, uint64_t> expected[] = {
      {"mesh-rip", 0xbd79e0e1d80bc18bull},
      {"foil-peel", 0xa788807879db1bc3ull},
      {"vinyl-peel", 0x6a33499ca7030bcfull},
  };
  spot::expect_fingerprints(expected);
}

}  // namespace
}  // namespace bw
