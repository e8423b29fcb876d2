// Spot checks of the spectrum sounds: every spectrum style plays its own default for the style's
// length, layers start and stop where the recipes put them, everything but the one noise run
// ignores the seed, and the pings, drops and chirps sound at their pitches.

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

TEST(SpectrumSounds, EveryStylePlaysItsOwnDefaultForTheStyleLength) {
  EXPECT_EQ(spot::expect_styles_play_their_defaults("spectrum"), 3u);
  // The three sounds that are no style's default last 1.12 s.
  for (const char* id : {"sea-current", "flare-vortex", "aurora-veil"}) {
    EXPECT_EQ(synthesize_sound(id)->size(), 49392u) << id;
  }
}

TEST(SpectrumSounds, LayersStartAndStopWhereTheRecipesPutThem) {
  const spot::Gap gaps[] = {
      // Every opening layer starts with a zero sample (its envelope starts at 0).
      {"spectrum-dawn", 0, 883, 883},
      {"sea-current", 0, 883, 883},
      {"flare-vortex", 0, 442, 442},
      {"aurora-veil", 0, 883, 883},
      {"caustic-drop", 0, 442, 442},
      // Each ends with silence after its last layer; the fourth bubble of "sea-current" ends on
      // sample 48509.
      {"spectrum-dawn", 49171, 49392, 49392},
      {"sea-current", 48510, 49392, 49392},
      {"flare-vortex", 47848, 49392, 49392},
      {"aurora-veil", 49171, 49392, 49392},
      {"caustic-drop", 52699, 52920, 52920},
  };
  spot::expect_gaps(gaps);
  EXPECT_NE(raw("sea-current")[48509], 0.0);
}

TEST(SpectrumSounds, OnlyTheNoiseRunDependsOnTheSeed) {
  // Stretches outside the noise layer.
  const spot::Window windows[] = {
      {"spectrum-dawn", 41454, 49392}, {"sea-current", 0, 1323},      {"sea-current", 41013, 49392},
      {"flare-vortex", 39690, 49392},  {"aurora-veil", 43218, 49392}, {"caustic-drop", 0, 23814},
      {"caustic-drop", 52699, 52920},
  };
  spot::expect_seed_free(windows, 77);
}

TEST(SpectrumSounds, PingsAndDropsSoundAtTheirPitches) {
  const spot::Tone rings[] = {
      // The closing two-note pings after the noise and the chord.
      {"spectrum-dawn", 42777, 49171, {1318.51, 1760.0}},
      {"aurora-veil", 43659, 49171, {1479.98, 1975.53}},
      // The fourth bubble after the undertow has ended.
      {"sea-current", 41454, 48510, {1567.98}},
      // The octave pings of the third and fourth drops, after the last blip and before the spray.
      {"caustic-drop", 19624, 23814, {1760.0, 2349.32}},
      // The closing pings of "caustic-drop" after the spray.
      {"caustic-drop", 44761, 52478, {1567.98}},
  };
  spot::expect_tones(rings);
}

TEST(SpectrumSounds, GlidesRunWhereTheRecipesSendThem) {
  // The chirp of "flare-vortex" falls from 1760 Hz to 880 Hz; over its last 2000 samples, once
  // the flare and the rising tone have ended, it runs from 1061 Hz down to 880 Hz.
  const double late = spot::peak_hz(raw("flare-vortex"), 45848, 47848, 700.0, 1300.0, 0.5);
  EXPECT_GT(late, 880.0);
  EXPECT_LT(late, 1062.0);
  // The first blip of "caustic-drop" rises from 364.1446 Hz (0.62 x 587.33); its octave ping
  // starts 529 samples after it, at 970, and holds 1174.66 Hz, above every blip of the first
  // drop (at most 1.32 x 587.33 Hz) until the second drop's ping at 5688.
  const Samples x = raw("caustic-drop");
  const double blip = spot::peak_hz(x, 442, 970, 250.0, 700.0, 0.5);
  EXPECT_GT(blip, 364.0);
  EXPECT_LT(blip, 470.0);
  EXPECT_NEAR(spot::peak_hz(x, 970, 5688, 1000.0, 1500.0, 0.5), 1174.66, 4.0);
}

TEST(SpectrumSounds, RegressionFingerprints) {
  const std::pair<const char*, uint64_t> expected[] = {
      {"spectrum-dawn", 0x68dd2a33b208e7dbull}, {"sea-current", 0xaa2a06dc6fff74bcull},
      {"flare-vortex", 0xda1e7738a5fcc086ull},  {"aurora-veil", 0x2368bcc3eff6eed7ull},
      {"caustic-drop", 0x2417470737cd0b59ull},
  };
  spot::expect_fingerprints(expected);
}

}  // namespace
}  // namespace bw
