// Spot checks of the portal sounds: every portal style's default plays for exactly the style's
// length, layers start and stop where the recipes put them, seed-free layers ignore the seed, and
// the closing bells ring at their pitches.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "audio/dsp.h"
#include "sound_spot_checks.h"

namespace bw {
namespace {

using spot::raw;

const spot::ListedStyle PORTAL_STYLES[] = {
    {"vortex",
     1140,
     {"chime", "arcade-warp", "gravity-well", "pixel-crunch", "astral-rift", "celestial-horizon"}},
    {"astral",
     1180,
     {"astral-rift", "gravity-well", "chime", "arcade-warp", "pixel-crunch", "celestial-horizon"}},
    {"celestial",
     1180,
     {"celestial-horizon", "gravity-well", "astral-rift", "chime", "arcade-warp", "pixel-crunch"}},
};

TEST(PortalSounds, EveryStyleDefaultLastsAsLongAsTheStyleAndEveryOfferedSoundPlays) {
  spot::expect_listed_styles_play(PORTAL_STYLES);
}

TEST(PortalSounds, LayersStartAndStopWhereTheRecipesPutThem) {
  const spot::Gap gaps[] = {
      // Every first layer starts with a zero sample (its envelope starts at 0).
      {"chime", 0, 1, 1},
      {"arcade-warp", 0, 1, 1},
      {"gravity-well", 0, 1, 1},
      {"astral-rift", 0, 1765, 1765},
      // Hum ends at 36162, the bell starts at 42336.
      {"chime", 36162, 42337, 42337},
      // The last note (35316 + 1234) ends before the first zap at 37149.
      {"arcade-warp", 36550, 37150, 37150},
      // The impacts start only after the drone has ended.
      {"gravity-well", 36162, 36656, 36656},
      // The sweep ends at 36161; the first laser starts at 37149.
      {"pixel-crunch", 36161, 37150, 37150},
      // The latest sparkle ends by 43438; click and bell start at 43659.
      {"astral-rift", 43438, 43660, 43660},
      // The bell's last sample is 51816, leaving 221 silent samples.
      {"astral-rift", 51817, 52038, 52038},
  };
  spot::expect_gaps(gaps);
  EXPECT_NE(raw("astral-rift")[51816], 0.0);
}

TEST(PortalSounds, PixelCrunchFirstGrainLandsWhereItsJitterPutsIt) {
  uint64_t s = find_sound_entry("pixel-crunch")->seed;
  const double jitter = rng_range(s, 0.0, 0.008);
  const size_t onset = seconds_to_samples(0.008 + jitter);
  ASSERT_GE(onset, 352u);
  ASSERT_LE(onset, 705u);
  // The grain's first sample is silent (its envelope starts at 0), the next one sounds.
  spot::expect_silent("pixel-crunch", raw("pixel-crunch"), 0, onset + 1, onset + 1);
}

TEST(PortalSounds, LayersWithoutDrawsAreTheSameForAnySeed) {
  const spot::Window windows[] = {
      {"arcade-warp", 0, 50273},
      // After the last swish: hum tail and bell.
      {"chime", 35278, 50273},
      // Drone tail before the impacts, and the bell after them.
      {"gravity-well", 35721, 36656},
      {"gravity-well", 41841, 50273},
      // Lasers and bell.
      {"pixel-crunch", 36161, 50273},
      // The thump before the crack, and the bell after the click.
      {"astral-rift", 0, 1852},
      {"astral-rift", 44717, 52038},
  };
  spot::expect_seed_free(windows, 12345);
}

TEST(PortalSounds, ClosingBellsRingAtTheirPitches) {
  // Windows where only the bell sounds.
  const spot::Tone bells[] = {
      {"chime", 42336, 50273, {1568.0, 3136.0, 4233.6}},
      {"arcade-warp", 45202, 50273, {1318.51, 2637.02, 5274.04}},
      {"gravity-well", 42336, 50273, {1318.51, 1975.53, 2637.02, 3639.1}},
      {"pixel-crunch", 42336, 50273, {2093.0, 4186.0, 5755.8}},
      {"astral-rift", 44717, 51816, {1174.66, 1760.0, 2349.32, 3520.0}},
  };
  spot::expect_tones(bells);
}

TEST(PortalSounds, ArcadeWarpOpensOnA5) {
  // The first note starts at 441 at 880.0007 Hz and falls by 8 % over its 4060 samples, over the
  // glide's 210 Hz: over its first 1000 samples the strongest pitch between 600 and 1200 Hz lies
  // just below 880 Hz.
  const double best_hz = spot::peak_hz(raw("arcade-warp"), 441, 1441, 600.0, 1200.0, 1.0);
  EXPECT_GE(best_hz, 860.0);
  EXPECT_LE(best_hz, 881.0);
}

TEST(PortalSounds, RegressionFingerprints) {
  const std::pair<const char*, uint64_t> expected[] = {
      {"chime", 0x279bee5048cf5ec5ull},        {"arcade-warp", 0x755c5e5261ba887aull},
      {"gravity-well", 0x123520c6ae06d026ull}, {"pixel-crunch", 0x4572ae3cfcaaf4d7ull},
      {"astral-rift", 0x56cbf5b3adf144eeull},
  };
  spot::expect_fingerprints(expected);
}

}  // namespace
}  // namespace bw
