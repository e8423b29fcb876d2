// Spot checks of the ascii sounds: every ascii style's default plays for exactly the style's
// length, layers start and stop where the recipes put them, seed-free layers ignore the seed, the
// telemetry blips play the notes their draws pick, and the closing tones ring at their pitches.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/dsp.h"
#include "sound_spot_checks.h"

namespace bw {
namespace {

using spot::raw;

const spot::ListedStyle ASCII_STYLES[] = {
    {"neon", 1140, {"telemetry", "keystream", "phosphor-wipe", "ring-orbit", "cipher-sweep"}},
    {"cipher", 1160, {"cipher-sweep", "telemetry", "keystream", "phosphor-wipe", "ring-orbit"}},
    {"mosaic", 1180, {"keystream", "telemetry", "phosphor-wipe", "ring-orbit", "cipher-sweep"}},
    {"phosphor", 1100, {"phosphor-wipe", "telemetry", "keystream", "ring-orbit", "cipher-sweep"}},
    {"ringwriter", 1140, {"ring-orbit", "keystream", "telemetry", "phosphor-wipe", "cipher-sweep"}},
};

TEST(AsciiSounds, EveryStyleDefaultLastsAsLongAsTheStyleAndEveryOfferedSoundPlays) {
  spot::expect_listed_styles_play(ASCII_STYLES);
}

TEST(AsciiSounds, LayersStartAndStopWhereTheRecipesPutThem) {
  // Every layer that opens a stretch starts with a zero sample (its envelope starts at 0).
  const spot::Gap gaps[] = {
      // Rise and first chirp at 4189.
      {"telemetry", 0, 4190, 4190},
      // The latest last blip ends by 46480; click and chirps start at 47628.
      {"telemetry", 46480, 47629, 47629},
      // The high chirp ends at 49833.
      {"telemetry", 49833, 50273, 50273},
      // The hiss ends at 51156.
      {"keystream", 51156, 52038, 52038},
      {"phosphor-wipe", 0, 1, 1},
      // The glide ends at 48289.
      {"phosphor-wipe", 48289, 48510, 48510},
      // Drone at 882; the chime ends at 50053.
      {"ring-orbit", 0, 883, 883},
      {"ring-orbit", 50053, 50273, 50273},
      // Sweep and chord at 2646; a gap between the second and third bells; the last ends at 50714.
      {"cipher-sweep", 0, 2647, 2647},
      {"cipher-sweep", 46966, 47408, 47408},
      {"cipher-sweep", 50714, 51156, 51156},
  };
  spot::expect_gaps(gaps);
}

TEST(AsciiSounds, KeystreamFirstStrokeLandsWhereItsJitterPutsIt) {
  uint64_t s = find_sound_entry("keystream")->seed;
  const double jitter = rng_range(s, -0.003, 0.003);
  const size_t onset = seconds_to_samples(std::clamp(0.085 + jitter, 0.08, 1.035));
  ASSERT_GE(onset, 3616u);
  ASSERT_LE(onset, 3881u);
  spot::expect_silent("keystream", raw("keystream"), 0, onset + 1, onset + 1);
}

TEST(AsciiSounds, LayersWithoutDrawsAreTheSameForAnySeed) {
  const spot::Window windows[] = {
      // Both chirps after the click.
      {"telemetry", 48421, 50273},
      // The hum before, between and after the two hisses; pings and glide after them.
      {"phosphor-wipe", 0, 3748},
      {"phosphor-wipe", 18962, 23373},
      {"phosphor-wipe", 43438, 48510},
      // The drone before the first tick and after the last one, then the chime.
      {"ring-orbit", 0, 4057},
      {"ring-orbit", 45554, 50273},
      // Chord tail and bells after the sweep.
      {"cipher-sweep", 44982, 51156},
  };
  spot::expect_seed_free(windows, 12345);
}

TEST(AsciiSounds, TelemetryBlipsPlayTheNotesTheirDrawsPick) {
  const std::vector<double> notes = {1479.98, 1760, 1975.53, 2217.46, 2637.02, 2959.96, 3322.44};
  uint64_t s = find_sound_entry("telemetry")->seed;
  white_noise(16537, s);
  const Samples x = raw("telemetry");
  // Blip 0 shares its start with the rising noise; the others sound alone for 600 samples.
  for (int k = 0; k < 18; ++k) {
    const double jitter = rng_range(s, -0.004, 0.004);
    const size_t note = splitmix64_next(s) % 7;
    const double time = std::clamp(0.435 + 0.59 * std::pow(k / 17.0, 0.92) + jitter, 0.43, 1.03);
    if (k == 0) continue;
    const size_t onset = seconds_to_samples(time);
    EXPECT_EQ(spot::loudest_of(x, onset, onset + 600, notes), note) << "blip " << k;
  }
}

TEST(AsciiSounds, TonesRingAtTheirPitches) {
  // Windows where the tone dominates.
  const spot::Tone tones[] = {
      // The closing chime: D5 and its octave, over the fading drone.
      {"ring-orbit", 45554, 50053, {587.33, 1174.66}},
      // The first bell over the chord's tail, and the last bell alone.
      {"cipher-sweep", 40527, 43659, {2637.02}},
      {"cipher-sweep", 47407, 50714, {3951.07, 7902.14}},
  };
  spot::expect_tones(tones);
  // The phosphor hum starts at 112 Hz, alone until the first hiss.
  const double hum_hz = spot::peak_hz(raw("phosphor-wipe"), 0, 3748, 80.0, 150.0, 0.5);
  EXPECT_GE(hum_hz, 110.0);
  EXPECT_LE(hum_hz, 114.0);
}

TEST(AsciiSounds, RegressionFingerprints) {
  const std::pair<const char*, uint64_t> expected[] = {
      {"telemetry", 0x4fafa0b262be6e64ull},     {"keystream", 0xff649fcb6b1a2a89ull},
      {"phosphor-wipe", 0x1d029d0acd4083ddull}, {"ring-orbit", 0xdc32301bbe689d27ull},
      {"cipher-sweep", 0xffdc4f31311718b0ull},
  };
  spot::expect_fingerprints(expected);
}

}  // namespace
}  // namespace bw
