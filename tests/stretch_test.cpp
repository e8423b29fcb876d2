#include "audio/stretch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <utility>

#include "audio/dsp.h"
#include "support/wsola_reference.h"

namespace bw {
namespace {

std::vector<float> tone(double hz, size_t n, double amplitude = 0.5) {
  std::vector<float> v(n);
  for (size_t i = 0; i < n; ++i) {
    v[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * i / SAMPLE_RATE));
  }
  return v;
}

// Energy of x[from, from + len) at frequency hz (Goertzel).
double energy_at(const std::vector<float>& x, size_t from, size_t len, double hz) {
  const double k = 2 * std::cos(2 * std::numbers::pi * hz / SAMPLE_RATE);
  double s1 = 0, s2 = 0;
  for (size_t i = from; i < from + len; ++i) {
    const double s0 = x[i] + k * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return s1 * s1 + s2 * s2 - k * s1 * s2;
}

double dominant_frequency(const std::vector<float>& x, size_t from, size_t len, double lo,
                          double hi) {
  double best = 0, best_hz = lo;
  for (double hz = lo; hz <= hi; hz += 0.5) {
    const double e = energy_at(x, from, len, hz);
    if (e > best) {
      best = e;
      best_hz = hz;
    }
  }
  return best_hz;
}

TEST(SpeedTimeMap, EasesInThenReachesTheShortenedEnd) {
  EXPECT_NEAR(speed_time_map(22, 2.0, 1200), 16.923076923, 1e-6);
  EXPECT_NEAR(speed_time_map(22, 2.0, 1200) / 1000 * SAMPLE_RATE, 746.3, 0.1);
  for (double s : {1.05, 1.35, 1.5, 2.0}) {
    for (double d : {100.0, 720.0, 1680.0}) {
      EXPECT_NEAR(speed_time_map(d, s, d), d / s, 1e-9) << s << " " << d;
      const double knee = 0.28 * d;
      EXPECT_NEAR(speed_time_map(knee, s, d), knee / (1 + 0.3 * (s - 1)), 1e-9);
    }
  }
  EXPECT_DOUBLE_EQ(speed_time_map(100, 1.0, 720), 100);
  EXPECT_DOUBLE_EQ(speed_time_map(100, 1.001, 720), 100 / 1.001);
  EXPECT_DOUBLE_EQ(speed_time_map(0.5, 2.0, 1.0), 0.25);  // too short to ease
  // Monotonic: later on the normal sound is later on the fast one.
  double prev = -1;
  for (double t = 0; t <= 1200; t += 7) {
    const double m = speed_time_map(t, 1.7, 1200);
    EXPECT_GT(m, prev);
    prev = m;
  }
}

TEST(StretchSound, LengthsFollowTheFactor) {
  EXPECT_EQ(stretch_length(31752, 1.35), 23520u);
  EXPECT_EQ(stretch_length(31752, 2.0), 15876u);
  EXPECT_EQ(stretch_length(1, 2.0), 1u);
  EXPECT_EQ(stretch_length(0, 1.5), 0u);

  const auto noise_like = [] {
    std::vector<float> v(31752);
    uint32_t state = 12345;
    for (auto& s : v) {
      state = state * 1664525u + 1013904223u;
      s = static_cast<float>(state >> 8) / 16777216.0f * 1.8f - 0.9f;
    }
    return v;
  }();
  for (auto [s, want] : {std::pair{1.35, size_t{23520}}, std::pair{2.0, size_t{15876}}}) {
    const auto out = stretch_sound(noise_like, s);
    ASSERT_EQ(out.size(), want);
    EXPECT_EQ(out.front(), 0.0f);
    EXPECT_EQ(out.back(), 0.0f);
    for (float v : out) ASSERT_LE(std::abs(v), 0.88f);
  }
}

TEST(StretchSound, SingleSampleBecomesOneSilentSample) {
  const auto out = stretch_sound({0.7f}, 2.0);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_TRUE(stretch_sound({}, 2.0).empty());
}

TEST(StretchSound, KeepsThePitchOfTones) {
  for (double hz : {110.0, 440.0, 1500.0}) {
    const auto in = tone(hz, 44100);
    for (double s : {1.35, 2.0}) {
      const auto out = stretch_sound(in, s);
      ASSERT_EQ(out.size(), stretch_length(in.size(), s));
      // A window well inside both parts of the time law.
      for (size_t from : {size_t{2048}, out.size() / 2}) {
        const double got = dominant_frequency(out, from, 8192, hz * 0.8, hz * 1.2);
        EXPECT_NEAR(got, hz, hz * 0.01) << hz << " Hz at factor " << s << " from " << from;
      }
      // The tone keeps its level rather than being cancelled by badly aligned segments.
      double sum = 0;
      for (size_t i = 4096; i < 12288; ++i) sum += double(out[i]) * out[i];
      EXPECT_NEAR(std::sqrt(sum / 8192), 0.5 / std::sqrt(2.0), 0.05) << hz << " " << s;
    }
  }
}

// The production stretch scores candidates several at a time; every score must stay the same
// double, so the output must equal the one-candidate-at-a-time form sample for sample.
TEST(WsolaStretch, EqualsTheOneCandidateAtATimeForm) {
  std::vector<std::pair<std::string, std::vector<float>>> sounds;
  for (std::string_view id : {"chime", "click", "dice-roll"}) {
    auto samples = synthesize_sound(id);
    ASSERT_TRUE(samples.has_value()) << id;
    sounds.emplace_back(std::string(id), std::move(*samples));
  }
  // The longest sound of the table decides the worst stretch time.
  size_t longest = 0;
  std::string longest_id;
  for (const SoundEntry& e : sound_table()) {
    if (auto samples = synthesize_sound(e.id); samples && samples->size() > longest) {
      longest = samples->size();
      longest_id = std::string(e.id);
    }
  }
  sounds.emplace_back(longest_id, *synthesize_sound(longest_id));
  sounds.emplace_back("tone", tone(330, 30000));
  sounds.emplace_back("short", tone(900, 700));

  // The two production band settings, a stride that is not a multiple of the step, and step 1
  // with stride 1; odd tolerances leave partial blocks of candidates at the end of each search.
  const WsolaParams params[] = {
      WSOLA_LOW_BAND, WSOLA_HIGH_BAND, {512, 128, 201, 3, 4}, {256, 64, 77, 1, 1}};
  for (const auto& [id, samples] : sounds) {
    const std::vector<double> x(samples.begin(), samples.end());
    for (double s : {1.05, 1.35, 1.5, 2.0}) {
      const size_t target = stretch_length(x.size(), s);
      for (const WsolaParams& p : params) {
        const auto got = wsola_stretch(x, s, target, p);
        const auto want = reference::wsola_stretch(x, s, target, p);
        ASSERT_EQ(got.size(), want.size());
        size_t differing = 0;
        for (size_t i = 0; i < got.size(); ++i) differing += got[i] != want[i];
        EXPECT_EQ(differing, 0u) << id << " x" << s << " window " << p.window;
      }
      EXPECT_EQ(stretch_sound(samples, s), reference::stretch_sound(samples, s)) << id << " x" << s;
    }
  }
}

TEST(PickCrossover, PrefersTheQuietestBandAndTheLowestOnTies) {
  EXPECT_DOUBLE_EQ(pick_crossover(std::vector<double>(44100, 0.0)), 70.0);
  // A loud hum at the first candidates moves the split above it.
  std::vector<double> hum(44100);
  for (size_t i = 0; i < hum.size(); ++i) {
    hum[i] = std::sin(2 * std::numbers::pi * 70 * i / SAMPLE_RATE) +
             std::sin(2 * std::numbers::pi * 74.2 * i / SAMPLE_RATE) +
             0.01 * std::sin(2 * std::numbers::pi * 400 * i / SAMPLE_RATE);
  }
  EXPECT_GT(pick_crossover(hum), 80.0);
  EXPECT_LE(pick_crossover(hum), 220.0);
  // Short transforms have candidate bands without a bin; those count as silent.
  std::vector<double> short_tone(1000);
  for (size_t i = 0; i < short_tone.size(); ++i) {
    short_tone[i] = std::sin(2 * std::numbers::pi * 70 * i / SAMPLE_RATE);
  }
  EXPECT_DOUBLE_EQ(pick_crossover(short_tone), 70.0);
}

TEST(ZeroPhaseBiquad, SplitsWithoutShiftingThePhase) {
  const auto low_in = tone(50, 44100);
  const std::vector<double> x(low_in.begin(), low_in.end());
  const auto low = zero_phase_biquad(x, 150, FilterKind::LowPass);
  const auto high = zero_phase_biquad(x, 150, FilterKind::HighPass);
  ASSERT_EQ(low.size(), x.size());
  double worst = 0, high_peak = 0;
  for (size_t i = 4000; i < 40000; ++i) {
    worst = std::max(worst, std::abs(low[i] - x[i]));
    high_peak = std::max(high_peak, std::abs(high[i]));
  }
  EXPECT_LT(worst, 0.02);  // passes the 50 Hz tone in phase, barely attenuated
  EXPECT_LT(high_peak, 0.02);
}

}  // namespace
}  // namespace bw
