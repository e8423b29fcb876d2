// Spot checks of the confetti sounds: every confetti style's default plays for exactly the style's
// length, the popper's ticks and the paper flecks land where their draws put them, the firecracker
// crackles and popcorn ticks keep their fixed times, the petal notes ignore the seed and ring in
// their order.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "audio/dsp.h"
#include "settings/effect_kind.h"
#include "sound_spot_checks.h"

namespace bw {
namespace {

using spot::Event;
using spot::raw;

TEST(ConfettiSounds, EveryStyleDefaultLastsAsLongAsTheStyleAndEveryOfferedSoundPlays) {
  spot::expect_styles_play(EffectKind::Confetti);
}

// The popper's ticks as its draws place them, after the swell and burst noise.
std::vector<Event> popper_ticks(uint64_t seed) {
  uint64_t s = seed;
  white_noise(4189, s);
  white_noise(4851, s);
  std::vector<Event> ticks;
  for (int k = 0; k < 110; ++k) {
    const double u = rng_low_bit_unit(s);
    const double time = 0.13 + 1.09 * std::pow(u, 1.45);
    const size_t n = seconds_to_samples(rng_range(s, 0.002, 0.006));
    white_noise(n, s);
    rng_range(s, 0.05, 0.14);
    ticks.push_back({seconds_to_samples(time), n});
  }
  return ticks;
}

std::vector<Event> paper_flecks(uint64_t seed) {
  uint64_t s = seed;
  white_noise(22932, s);
  std::vector<Event> flecks;
  for (int k = 0; k < 80; ++k) {
    flecks.push_back({seconds_to_samples(rng_range(s, 0.1, 1.21)), 970});
    white_noise(970, s);
  }
  return flecks;
}

TEST(ConfettiSounds, PaperTicksAndFlecksLandWhereTheirDrawsPutThem) {
  for (uint64_t seed : {find_sound_entry("popper")->seed, uint64_t{777}}) {
    const std::vector<Event> ticks = popper_ticks(seed);
    for (const Event& e : ticks) {
      EXPECT_GE(e.onset, 5733u);   // 0.13 s
      EXPECT_LT(e.onset, 53802u);  // no tick at 1.22 s or later
      EXPECT_GE(e.length, 88u);
      EXPECT_LE(e.length, 264u);
    }
    // The thump ends at 4057 + 9702 = 13759; past it only ticks sound.
    spot::expect_only_events("popper", spot::raw_with_seed("popper", seed), 13759, ticks);
  }
  // The hiss ends at 22932; past it only flecks sound.
  for (uint64_t seed : {find_sound_entry("paper-rain")->seed, uint64_t{777}}) {
    spot::expect_only_events("paper-rain", spot::raw_with_seed("paper-rain", seed), 22932,
                             paper_flecks(seed));
  }
}

TEST(ConfettiSounds, FixedEventTimesHoldForAnySeed) {
  // Firecracker crackles: past the bang and boom (ending at 10804) only they sound, at times no
  // draw moves.
  std::vector<Event> crackles;
  for (int k = 0; k < 24; ++k) {
    crackles.push_back({seconds_to_samples(0.13 + 1.07 * std::pow(k / 23.0, 1.15)), 1058});
  }
  EXPECT_EQ(crackles.back().onset, 52920u);
  for (uint64_t seed : {uint64_t{7}, uint64_t{4242}}) {
    spot::expect_only_events("firecracker", spot::raw_with_seed("firecracker", seed), 10804,
                             crackles);
  }
  // The popcorn ticks start at 25136 and the last, at 1.13 s (49832 once truncated), ends at
  // 51375 for every id.
  for (const char* id : {"corn-pop", "corn-crackle", "corn-bounce"}) {
    const Samples x = raw(id);
    spot::expect_silent(id, x, 51375, 53802, 53802);
    EXPECT_NE(x[51374], 0.0) << id;
  }
  EXPECT_EQ(seconds_to_samples(0.57), 25136u);
}

TEST(ConfettiSounds, PopcornPopsCrowdTowardsTheEnd) {
  // Pops start at 0.09 s and end at 0.56 s whatever their count; with no noise bursts, the
  // corn-bounce pops are pure tones at the pitches their draws pick.
  uint64_t s = find_sound_entry("corn-bounce")->seed;
  white_noise(4851, s);
  const Samples x = raw("corn-bounce");
  size_t previous = 0;
  for (int k = 0; k < 6; ++k) {
    const double f = rng_range(s, 0.75, 1.25) * 460.0;
    const size_t onset = seconds_to_samples(0.09 + 0.47 * (1.0 - std::pow(1.0 - k / 5.0, 1.55)));
    if (k == 0) {
      EXPECT_EQ(onset, 3969u);
    }
    if (k > 0) {
      EXPECT_LT(onset - previous, 6174u) << "pops overlap as they crowd";
    }
    previous = onset;
    // Over its first 400 samples the pop glides down from f by at most 4.5 %.
    const double hz = spot::peak_hz(x, onset, onset + 400, 0.6 * f, 1.2 * f, 1.0);
    EXPECT_NEAR(hz, 0.98 * f, 0.05 * f) << "pop " << k;
  }
}

TEST(ConfettiSounds, PetalNotesIgnoreTheSeedAndRingInOrder) {
  // The breeze is the only noise: two seeds differ in the chime and harp by exactly their breeze
  // difference, scaled from the breeze's own gain of 0.55 to 0.12.
  const Samples b1 = spot::raw_with_seed("breeze", 1);
  const Samples b2 = spot::raw_with_seed("breeze", 2);
  for (const char* id : {"wind-chime", "harp"}) {
    const Samples x1 = spot::raw_with_seed(id, 1);
    const Samples x2 = spot::raw_with_seed(id, 2);
    for (size_t i = 0; i < x1.size(); ++i) {
      ASSERT_NEAR(x1[i] - x2[i], (b1[i] - b2[i]) * (0.12 / 0.55), 1e-12) << id << " at " << i;
    }
  }
  struct Petal {
    const char* id;
    std::vector<double> notes;
    double spacing;
  };
  const Petal petals[] = {
      {"wind-chime", {1318.51, 1760.0, 1975.53, 2637.02}, 0.145},
      {"harp", {523.25, 659.25, 783.99, 1046.5, 1318.51}, 0.095},
  };
  for (const Petal& p : petals) {
    const Samples x = raw(p.id);
    for (size_t k = 0; k < p.notes.size(); ++k) {
      const size_t from = seconds_to_samples(0.105 + p.spacing * k);
      const size_t to = from + seconds_to_samples(p.spacing);
      EXPECT_EQ(spot::loudest_of(x, from, to, p.notes), k) << p.id << " note " << k;
    }
  }
}

TEST(ConfettiSounds, RegressionFingerprints) {
  const std::pair<const char*, uint64_t> expected[] = {
      {"popper", 0x83c5c988f43c7bacull},       {"firecracker", 0xeec4f3b55db82729ull},
      {"paper-rain", 0x498221bd4b7148d6ull},   {"corn-pop", 0xe14c4f6b6b8efc55ull},
      {"corn-crackle", 0x2c7e0d179c33ba2eull}, {"corn-bounce", 0x4ac626ea6f7cbe09ull},
      {"breeze", 0x6f9641e2dbfb6df3ull},       {"wind-chime", 0x54fabfb8faa6e6d9ull},
      {"harp", 0x8d04e5ba69010bb5ull},
  };
  spot::expect_fingerprints(expected);
}

}  // namespace
}  // namespace bw
