// Spot checks of the scan sounds: every scan style's default plays for exactly the style's length,
// layers start and stop where the recipes put them, seed-free layers ignore the seed, the climbing
// note picks stay in their tables and play the notes they pick, and the closing tones ring at
// their pitches.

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

using spot::raw;

const std::vector<double> POP_NOTES = {349.23, 392,    440, 523.25, 587.33,
                                       659.25, 783.99, 880, 1046.5};
const std::vector<double> SPARKLE_NOTES = {1046.5, 1174.66, 1318.51, 1567.98, 1760,
                                           2093,   2349.32, 2637.02, 3135.96};

TEST(ScanSounds, EveryStyleDefaultLastsAsLongAsTheStyleAndEveryOfferedSoundPlays) {
  spot::expect_styles_play(EffectKind::Scan);
}

TEST(ScanSounds, LayersStartAndStopWhereTheRecipesPutThem) {
  // Every opening layer starts with a zero sample (its envelope starts at 0).
  const spot::Gap gaps[] = {
      {"laser-scan", 0, 662, 662},
      {"sparkle-dust", 0, 1765, 1765},
      {"grid-counter", 0, 1765, 1765},
      // The second chime ends at 49038.
      {"grid-counter", 49039, 49392, 49392},
      {"peg-pop", 0, 530, 530},
      // The last arpeggio note ends at 50052.
      {"peg-pop", 50053, 50714, 50714},
  };
  spot::expect_gaps(gaps);
  EXPECT_NE(raw("grid-counter")[49038], 0.0);
  EXPECT_NE(raw("peg-pop")[50052], 0.0);
}

TEST(ScanSounds, LayersWithoutDrawsAreTheSameForAnySeed) {
  const spot::Window windows[] = {
      // The blip, before the sweep hiss and the first tick.
      {"laser-scan", 0, 3307},
      // The arpeggio after the latest possible end of the last pop.
      {"peg-pop", 41453, 50714},
      {"grid-counter", 0, 49392},
  };
  spot::expect_seed_free(windows, 12345);
}

// The note picks of an event run, replayed: c ... min(c, 5) + 3 with c = trunc(6 k / 23).
struct Pick {
  size_t onset;
  size_t note;
  double detune;
};

std::vector<Pick> peg_pop_picks(uint64_t seed) {
  std::vector<Pick> picks;
  uint64_t s = seed;
  for (int k = 0; k < 24; ++k) {
    const double p = k / 23.0;
    const double jitter = rng_range(s, -0.005, 0.005);
    const auto c = static_cast<uint64_t>(6.0 * p);
    const size_t note = rng_index(s, c, std::min<uint64_t>(c, 5) + 3);
    const double detune = rng_range(s, 0.99, 1.01);
    white_noise(264, s);
    picks.push_back({seconds_to_samples(std::max(0.085 + 0.805 * p + jitter, 0.02)), note, detune});
  }
  return picks;
}

std::vector<Pick> sparkle_picks(uint64_t seed) {
  std::vector<Pick> picks;
  uint64_t s = seed;
  white_noise(48509, s);
  for (int k = 0; k < 24; ++k) {
    const double p = k / 23.0;
    const double jitter = rng_range(s, -0.008, 0.008);
    const auto c = static_cast<uint64_t>(6.0 * p);
    const size_t note = rng_index(s, c, std::min<uint64_t>(c, 5) + 3);
    const double detune = rng_range(s, 0.996, 1.004);
    const double time = std::clamp(0.095 + 0.935 * std::pow(p, 1.08) + jitter, 0.05, 1.095);
    picks.push_back({seconds_to_samples(time), note, detune});
  }
  return picks;
}

TEST(ScanSounds, ClimbingNotePicksStayInsideTheirTables) {
  for (uint64_t seed = 1; seed < 200; ++seed) {
    for (const auto& picks : {peg_pop_picks(seed), sparkle_picks(seed)}) {
      for (size_t k = 0; k < picks.size(); ++k) {
        const size_t c = static_cast<size_t>(6.0 * (static_cast<double>(k) / 23.0));
        ASSERT_GE(picks[k].note, c) << seed << " " << k;
        ASSERT_LE(picks[k].note, std::min<size_t>(c, 5) + 3) << seed << " " << k;
      }
      ASSERT_LE(picks[0].note, 3u);
      ASSERT_GE(picks.back().note, 6u);
    }
  }
}

TEST(ScanSounds, PopsAndSparklesPlayTheNotesTheirDrawsPick) {
  const std::vector<Pick> pops = peg_pop_picks(find_sound_entry("peg-pop")->seed);
  const Samples peg = raw("peg-pop");
  // The first four pops pick among the four lowest notes. Each is heard once its pitch drop has
  // settled (600 samples) until the next pop starts.
  for (size_t k = 0; k < 4; ++k) {
    const std::vector<double> candidates(POP_NOTES.begin(), POP_NOTES.begin() + 4);
    std::vector<double> hz;
    for (double f : candidates) hz.push_back(f * pops[k].detune);
    EXPECT_EQ(spot::loudest_of(peg, pops[k].onset + 600, pops[k + 1].onset, hz), pops[k].note)
        << "pop " << k;
  }
  // The last pop climbs into the top three notes; it is alone until the arpeggio.
  const Pick& last = pops.back();
  std::vector<double> top;
  for (size_t n = 6; n < 9; ++n) top.push_back(POP_NOTES[n] * last.detune);
  EXPECT_EQ(spot::loudest_of(peg, last.onset + 600, last.onset + 1984, top) + 6, last.note);

  const std::vector<Pick> sparkles = sparkle_picks(find_sound_entry("sparkle-dust")->seed);
  const Samples dust = raw("sparkle-dust");
  for (size_t k = 0; k < 4; ++k) {
    std::vector<double> hz;
    for (size_t n = 0; n < 4; ++n) hz.push_back(SPARKLE_NOTES[n] * sparkles[k].detune);
    EXPECT_EQ(spot::loudest_of(dust, sparkles[k].onset, sparkles[k + 1].onset, hz),
              sparkles[k].note)
        << "sparkle " << k;
  }
}

TEST(ScanSounds, LaserEmbersLandWhereTheirDrawsPutThem) {
  for (uint64_t seed : {find_sound_entry("laser-scan")->seed, uint64_t{4242}}) {
    uint64_t s = seed;
    white_noise(33516, s);
    for (int k = 0; k < 42; ++k) {
      rng_range(s, -0.002, 0.002);
      rng_range(s, 0.97, 1.03);
    }
    std::vector<spot::Event> embers;
    for (int e = 0; e < 36; ++e) {
      const double time = rng_range(s, 0.16, 1.135);
      const size_t n = seconds_to_samples(rng_range(s, 0.005, 0.014));
      rng_range(s, 3200.0, 5800.0);
      white_noise(n, s);
      rng_range(s, 0.04, 0.11);
      EXPECT_GE(n, 220u);
      EXPECT_LE(n, 617u);
      embers.push_back({seconds_to_samples(time), n});
    }
    // Past the sweep hiss (ending at 36823) and the last tick only the embers sound, even the
    // faded late ones.
    spot::expect_only_events("laser-scan", spot::raw_with_seed("laser-scan", seed), 36823, embers);
  }
}

TEST(ScanSounds, TonesRingAtTheirPitches) {
  // Windows where the tone sounds alone.
  const spot::Tone tones[] = {
      // Each chime of the counter alone, and the last arpeggio note of the pegs.
      {"grid-counter", 34398, 37132, {880.0, 1760.0}},
      {"grid-counter", 44100, 49039, {1318.51, 2637.02}},
      {"peg-pop", 47627, 50053, {1567.98, 3135.96}},
  };
  spot::expect_tones(tones);
  // The counter's hum starts at 190 Hz, alone until the first tick.
  const double hum_hz = spot::peak_hz(raw("grid-counter"), 1764, 4189, 150.0, 250.0, 0.5);
  EXPECT_GE(hum_hz, 186.0);
  EXPECT_LE(hum_hz, 200.0);
  // The laser sweep sets off at 480 Hz.
  const double sweep_hz = spot::peak_hz(raw("laser-scan"), 3307, 3857, 400.0, 640.0, 1.0);
  EXPECT_GE(sweep_hz, 465.0);
  EXPECT_LE(sweep_hz, 510.0);
}

TEST(ScanSounds, RegressionFingerprints) {
  const std::pair<const char*, uint64_t> expected[] = {
      {"laser-scan", 0xbecad7f97f569d3bull},
      {"sparkle-dust", 0x54ea25d6047b1a22ull},
      {"grid-counter", 0x594f1119a2848d09ull},
      {"peg-pop", 0x3c0f26f9a0c28df9ull},
  };
  spot::expect_fingerprints(expected);
}

}  // namespace
}  // namespace bw
