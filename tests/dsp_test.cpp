#include "audio/dsp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "audio/sound_ids.h"
#include "audio/sounds/families.h"
#include "base/numeric.h"

namespace bw {
namespace {

__extension__ typedef unsigned __int128 U128;

constexpr uint64_t GOLDEN = 0x9E3779B97F4A7C15ull;

uint64_t undo_xorshift(uint64_t y, int s) {
  uint64_t x = y;
  for (int i = 0; i < 64 / s + 1; ++i) x = y ^ (x >> s);
  return x;
}

uint64_t inverse_mod_2_64(uint64_t c) {
  uint64_t inv = c;  // correct to 3 bits for odd c; each step doubles that
  for (int i = 0; i < 6; ++i) inv *= 2 - c * inv;
  return inv;
}

// The state from which the next SplitMix64 step outputs exactly x; lets tests hit the rare
// draws (the top value, a rejected attempt) on purpose.
uint64_t state_before_output(uint64_t x) {
  uint64_t z = undo_xorshift(x, 31);
  z = undo_xorshift(z * inverse_mod_2_64(0x94D049BB133111EBull), 27);
  z = undo_xorshift(z * inverse_mod_2_64(0xBF58476D1CE4E5B9ull), 30);
  return z - GOLDEN;
}

TEST(SaturatingCast, TruncatesAndSaturates) {
  EXPECT_EQ(saturating_cast<uint64_t>(0.0), 0u);
  EXPECT_EQ(saturating_cast<uint64_t>(-0.5), 0u);
  EXPECT_EQ(saturating_cast<uint64_t>(-1e300), 0u);
  EXPECT_EQ(saturating_cast<uint64_t>(std::nan("")), 0u);
  EXPECT_EQ(saturating_cast<uint64_t>(-std::numeric_limits<double>::infinity()), 0u);
  EXPECT_EQ(saturating_cast<uint64_t>(3.999), 3u);
  EXPECT_EQ(saturating_cast<uint64_t>(18446744073709551616.0), UINT64_MAX);
  EXPECT_EQ(saturating_cast<uint64_t>(std::numeric_limits<double>::infinity()), UINT64_MAX);
  EXPECT_EQ(saturating_cast<uint64_t>(9007199254740992.0), 9007199254740992u);
  EXPECT_EQ(saturating_cast<uint32_t>(4294967295.5), 4294967295u);
  EXPECT_EQ(saturating_cast<uint32_t>(4294967296.0), UINT32_MAX);
  EXPECT_EQ(saturating_cast<uint8_t>(255.9), 255u);
  EXPECT_EQ(saturating_cast<uint8_t>(256.0), 255u);
}

TEST(SecondsToSamples, TruncatesTowardZero) {
  EXPECT_EQ(seconds_to_samples(0.88), 38808u);
  EXPECT_EQ(seconds_to_samples(0.2), 8820u);
  EXPECT_EQ(seconds_to_samples(0.38999999999999996), 17198u);
  EXPECT_EQ(seconds_to_samples(1.1199999999999999), 49391u);
  EXPECT_EQ(seconds_to_samples(-0.01), 0u);
  EXPECT_EQ(seconds_to_samples(std::nan("")), 0u);
  EXPECT_EQ(seconds_to_samples(1e300), std::numeric_limits<size_t>::max());
}

TEST(Noise, SplitMix64ReferenceSequence) {
  uint64_t state = 0;
  EXPECT_EQ(splitmix64_next(state), 0xE220A8397B1DCDAFull);
  EXPECT_EQ(splitmix64_next(state), 0x6E789E6AA1B965F4ull);
  EXPECT_EQ(splitmix64_next(state), 0x06C45D188009454Full);
  EXPECT_EQ(state, 3 * GOLDEN);  // the state is the running sum, not the mixed value
}

TEST(Noise, StateInversionHelperHitsChosenOutputs) {
  for (uint64_t x : {uint64_t{0}, uint64_t{1}, uint64_t{UINT64_MAX}, uint64_t{0x123456789ABCDEF}}) {
    uint64_t state = state_before_output(x);
    EXPECT_EQ(splitmix64_next(state), x);
  }
}

TEST(Noise, Draw53RejectsTheBiasedZoneAndTakesAFreshStep) {
  const U128 m = (static_cast<U128>(1) << 64) % ((1ull << 53) + 1);
  EXPECT_EQ(static_cast<uint64_t>(m), 0x1FFFFFFFFFF801ull);

  // Output 0 gives a product of 0, inside the rejected zone: two steps are consumed.
  const uint64_t start = state_before_output(0);
  uint64_t probe = start + GOLDEN;
  const uint64_t second = splitmix64_next(probe);
  const U128 product = static_cast<U128>(second) * ((1ull << 53) + 1);
  ASSERT_GE(static_cast<uint64_t>(product), 0x1FFFFFFFFFF801ull);

  uint64_t state = start;
  EXPECT_EQ(rng_draw53(state), static_cast<uint64_t>(product >> 64));
  EXPECT_EQ(state, start + 2 * GOLDEN);

  // The next draw starts from the state after the second step.
  uint64_t replay = start + 2 * GOLDEN;
  const uint64_t next_expected = rng_draw53(replay);
  EXPECT_EQ(rng_draw53(state), next_expected);
}

TEST(Noise, TopDrawGivesTheUpperBoundExactly) {
  const uint64_t top = state_before_output(UINT64_MAX);
  uint64_t state = top;
  EXPECT_EQ(rng_draw53(state), 1ull << 53);

  state = top;
  EXPECT_EQ(rng_range(state, 0.04, 0.11), 0.11);
  EXPECT_NE(1.0 * (0.11 - 0.04) + 0.04, 0.11);  // the formula alone would miss by one bit
  state = top;
  EXPECT_EQ(rng_unit(state), 1.0);
  state = top;
  EXPECT_EQ(white_noise_sample(state), 1.0);

  // The low-bit draw never reaches 1 and takes exactly one step.
  state = top;
  const double low = rng_low_bit_unit(state);
  EXPECT_LT(low, 1.0);
  EXPECT_EQ(low, static_cast<double>((1ull << 53) - 1) * 0x1p-53);
  EXPECT_EQ(state, top + GOLDEN);
}

TEST(Noise, RangeDrawFormula) {
  uint64_t a = 77;
  uint64_t b = 77;
  const uint64_t k = rng_draw53(a);
  EXPECT_EQ(rng_range(b, 0.78, 1.12),
            (static_cast<double>(k) * 0x1p-53) * 0.3400000000000001 + 0.78);
  EXPECT_EQ(a, b);

  uint64_t s = 5;
  double lo = 2.0, hi = -2.0, sum = 0.0;
  for (int i = 0; i < 100000; ++i) {
    const double v = white_noise_sample(s);
    lo = std::min(lo, v);
    hi = std::max(hi, v);
    sum += v;
  }
  EXPECT_GE(lo, -1.0);
  EXPECT_LE(hi, 1.0);
  EXPECT_LT(lo, -0.999);
  EXPECT_GT(hi, 0.999);
  EXPECT_NEAR(sum / 100000.0, 0.0, 0.01);
}

TEST(Noise, IndexDrawIsBoundedAndRejectsOnlyTheZeroProductForThree) {
  uint64_t state = 9;
  int seen[3] = {0, 0, 0};
  for (int i = 0; i < 3000; ++i) {
    const uint64_t v = rng_index(state, 4, 6);
    ASSERT_GE(v, 4u);
    ASSERT_LE(v, 6u);
    ++seen[v - 4];
  }
  for (int n : seen) EXPECT_GT(n, 850);
  EXPECT_EQ(state, 9 + 3000 * GOLDEN);  // no rejection in ordinary draws

  const uint64_t start = state_before_output(0);
  state = start;
  rng_index(state, 0, 2);
  EXPECT_EQ(state, start + 2 * GOLDEN);

  state = state_before_output(UINT64_MAX);
  EXPECT_EQ(rng_index(state, 10, 12), 12u);
}

TEST(Noise, WhiteNoiseMatchesSingleSamplesInOrder) {
  uint64_t state = 42;
  EXPECT_TRUE(white_noise(0, state).empty());
  EXPECT_EQ(state, 42u);

  uint64_t replay = 42;
  const Samples noise = white_noise(1000, state);
  ASSERT_EQ(noise.size(), 1000u);
  for (double v : noise) ASSERT_EQ(v, white_noise_sample(replay));
  EXPECT_EQ(state, replay);
}

TEST(Filters, OnePoleCoefficientAndHighpass) {
  EXPECT_NEAR(one_pole_coefficient(3500.0), 0.39265938514545196, 1e-16);

  const Samples x = {1.0, 0.0, 0.0, 0.5};
  const double c = one_pole_coefficient(1000.0);
  const Samples low = one_pole_lowpass(x, 1000.0);
  EXPECT_EQ(low[0], c);
  EXPECT_EQ(low[1], (0.0 - c) * c + c);
  EXPECT_EQ(one_pole_lowpass_with_coefficient(x, c), low);

  const Samples high = one_pole_highpass(x, 1000.0);
  for (size_t i = 0; i < x.size(); ++i) EXPECT_EQ(high[i], x[i] - low[i]);
  EXPECT_EQ(one_pole_highpass(x, 0.0), x);
  EXPECT_TRUE(one_pole_highpass({}, 1500.0).empty());
}

TEST(Filters, BandpassMatchesTheLiteralCoefficientsOfTheRecipes) {
  struct Case {
    double f0, q;
    BiquadCoefficients literal;
  };
  const Case cases[] = {
      {1800, 3, {0.04227576398491789, 0, 0, 1.0422757639849178, -1.934589726078059, 0}},
      {3200, 5, {0.04402909910125423, 0, 0, 1.0440290991012542, -1.7957102697631302, 0}},
      {4500, 0.7, {0.42722180749372574, 0, 0, 1.4272218074937257, -1.6028272437359132, 0}},
      {580, 0.7, {0.05895855701960725, 0, 0, 1.0589585570196072, -1.9931751770139672, 0}},
      {1780, 4.2, {0.029868718397272415, 0, 0, 1.0298687183972723, -1.936027456108659, 0}},
      {980, 2.4, {0.028994396033346966, 0, 0, 1.028994396033347, -1.9805361374831407, 0}},
  };
  for (const Case& c : cases) {
    const BiquadCoefficients k = bandpass_coefficients(c.f0, c.q);
    EXPECT_DOUBLE_EQ(k.b0, c.literal.b0) << c.f0;
    EXPECT_EQ(k.b1, 0.0);
    EXPECT_EQ(k.b2, -k.b0);
    EXPECT_DOUBLE_EQ(k.a0, c.literal.a0) << c.f0;
    EXPECT_DOUBLE_EQ(k.a1, c.literal.a1) << c.f0;
    EXPECT_EQ(k.a2, 1.0 - k.b0);
  }
}

TEST(Filters, BiquadIsDirectFormOneDividingByA0EverySample) {
  const BiquadCoefficients c = {0.5, 0.25, -0.125, 2.0, -0.5, 0.25};
  const Samples y = biquad({1.0, 0.0, 0.0, 0.0}, c);
  const double y0 = 0.5 / 2.0;
  const double y1 = (0.25 - (-0.5) * y0) / 2.0;
  const double y2 = (-0.125 - (-0.5) * y1 - 0.25 * y0) / 2.0;
  const double y3 = (-(-0.5) * y2 - 0.25 * y1) / 2.0;
  EXPECT_EQ(y, (Samples{y0, y1, y2, y3}));
}

TEST(Filters, BandpassPassesItsCentreAtUnityGain) {
  const double f0 = 2000.0;
  const Samples tone = [&] {
    Samples s(44100);
    for (size_t i = 0; i < s.size(); ++i) s[i] = std::sin(TWO_PI * f0 * sample_time(i));
    return s;
  }();
  const Samples centre = biquad(tone, bandpass_coefficients(f0, 3.0));
  const Samples off = biquad(tone, bandpass_coefficients(f0 * 2.0, 3.0));
  double peak_centre = 0.0, peak_off = 0.0;
  for (size_t i = 22050; i < tone.size(); ++i) {
    peak_centre = std::max(peak_centre, std::abs(centre[i]));
    peak_off = std::max(peak_off, std::abs(off[i]));
  }
  EXPECT_NEAR(peak_centre, 1.0, 1e-3);
  EXPECT_LT(peak_off, 0.3);

  // A sweep that stands still is the fixed filter.
  EXPECT_EQ(swept_bandpass(tone, 3.0, [&](size_t) { return f0; }), centre);
}

TEST(MixAt, GrowsPadsAndTreatsBadOnsetsAsZero) {
  Samples out = {1.0, 1.0};
  mix_at_sample(out, {1.0, 2.0, 3.0}, 1, 0.5);
  EXPECT_EQ(out, (Samples{1.0, 1.5, 1.0, 1.5}));

  Samples gap = {1.0};
  mix_at_sample(gap, {2.0}, 3, 1.0);
  EXPECT_EQ(gap, (Samples{1.0, 0.0, 0.0, 2.0}));

  Samples empty_layer = {1.0};
  mix_at_sample(empty_layer, {}, 5, 1.0);
  EXPECT_EQ(empty_layer, (Samples{1.0, 0.0, 0.0, 0.0, 0.0}));

  for (double onset : {-0.5, std::nan("")}) {
    Samples o = {1.0, 1.0};
    mix_at(o, {1.0}, onset, 2.0);
    EXPECT_EQ(o, (Samples{3.0, 1.0}));
  }

  Samples longer(100, 0.0);
  mix_at(longer, {1.0}, 0.001, 1.0);  // 44.1 samples: truncated to 44
  EXPECT_EQ(longer[44], 1.0);
  EXPECT_EQ(longer.size(), 100u);  // never shortens
}

TEST(Shapes, AccumulatedPhaseAndWaveforms) {
  Phase p;
  const double first = std::sin(p.advance(441.0));
  EXPECT_NE(first, 0.0);
  EXPECT_EQ(first, std::sin(TWO_PI * 441.0 / 44100.0));

  EXPECT_NEAR(triangle(PI / 2), 1.0, 1e-12);
  EXPECT_NEAR(triangle(PI / 4), 0.5, 1e-12);
  EXPECT_NEAR(triangle(-PI / 2), -1.0, 1e-12);
  EXPECT_EQ(sawtooth(0.0), -1.0);
  EXPECT_EQ(sawtooth(0.25), -0.5);
  EXPECT_EQ(sawtooth(2.75), 0.5);

  EXPECT_EQ(env_joined(0, 22, 0.006), 0.0);
  EXPECT_EQ(env_joined(11, 22, 0.006), 0.5);
  EXPECT_EQ(env_joined(22, 22, 0.006), 1.0);
  EXPECT_EQ(env_joined(22 + 441, 22, 0.01), std::exp(-441.0 / 44100.0 / 0.01));
  EXPECT_EQ(rise(0.025, 0.05), 0.5);
  EXPECT_EQ(rise(1.0, 0.05), 1.0);
  EXPECT_EQ(fall(0.1, 0.165, 0.235), 1.0);
  EXPECT_DOUBLE_EQ(fall(0.165 + 0.1175, 0.165, 0.235), 0.5);
  EXPECT_EQ(fall(1.0, 0.165, 0.235), 0.0);
}

TEST(Limiter, SpikeIsHeldAtThresholdWithLinearLookAheadAndRelease) {
  EXPECT_TRUE(lookahead_limiter({}, 0.5).empty());

  Samples x(400, 0.1);
  x[100] = 2.0;
  const Samples y = lookahead_limiter(x, 0.5);
  ASSERT_EQ(y.size(), x.size());
  for (size_t j = 0; j < 56; ++j) EXPECT_EQ(y[j], 0.1) << j;
  for (size_t j = 56; j < 100; ++j) {
    const double k = static_cast<double>(100 - j);
    EXPECT_DOUBLE_EQ(y[j], 0.1 * (0.25 + k * 0.75 / 44.0)) << j;
  }
  EXPECT_EQ(y[100], 0.5);
  const double a101 = 0.25 + (1.0 - 0.25) * 0.0005667327703184899;
  EXPECT_EQ(y[101], 0.1 * a101);
  for (size_t j = 102; j < y.size(); ++j) {
    EXPECT_GT(y[j], y[j - 1]);  // released slowly toward unity
    EXPECT_LT(y[j], 0.1);
  }
  // Release constant: 1764 samples to recover 1 - 1/e of the gap.
  Samples long_x(2000, 0.1);
  long_x[0] = 2.0;
  const Samples long_y = lookahead_limiter(long_x, 0.5);
  EXPECT_NEAR(long_y[1764] / 0.1, 1.0 - 0.75 * std::exp(-1.0), 1e-3);
}

TEST(Limiter, NeverExceedsThresholdAndSkipsNaN) {
  uint64_t state = 3;
  Samples x = white_noise(5000, state);
  for (double& v : x) v *= 3.0;
  x[10] = std::nan("");
  const Samples y = lookahead_limiter(x, 0.84);
  for (size_t i = 0; i < y.size(); ++i) {
    if (i == 10) {
      EXPECT_TRUE(std::isnan(y[i]));
      continue;
    }
    // |x| * (T / |x|) may round one ulp above T.
    ASSERT_LE(std::abs(y[i]), std::nextafter(0.84, 1.0)) << i;
  }
}

TEST(Finish, PeakLawFadeAndConversion) {
  uint64_t state = 11;
  Samples x = white_noise(5000, state);
  for (double& v : x) v *= 0.3;
  x[1234] = -4.0;  // the peak, well before the fade
  for (double gain : {0.5, 0.902, 2.3}) {
    const std::vector<float> y = finish_sound(x, gain);
    ASSERT_EQ(y.size(), x.size());
    EXPECT_EQ(y[1234], -static_cast<float>(0.35714285714285715 * gain)) << gain;
    float peak = 0.0f;
    for (float v : y) peak = std::max(peak, std::abs(v));
    EXPECT_EQ(peak, static_cast<float>(0.35714285714285715 * gain)) << gain;
    EXPECT_EQ(y.back(), 0.0f);
  }
  // Above 2.352 (0.84 / (5/14)) the second limiter takes over.
  const std::vector<float> loud = finish_sound(x, 2.951);
  float peak = 0.0f;
  for (float v : loud) peak = std::max(peak, std::abs(v));
  EXPECT_LE(peak, 0.84f);
  EXPECT_NEAR(peak, 0.84f, 1e-6);
}

TEST(Finish, EdgeLengthsZeroInputAndNaN) {
  EXPECT_TRUE(finish_sound({}, 1.0).empty());
  EXPECT_EQ(finish_sound({0.7}, 1.0), std::vector<float>{0.0f});
  EXPECT_EQ(finish_sound(Samples(2000, 0.0), 0.9), std::vector<float>(2000, 0.0f));

  // Shorter than 882 samples: the fade covers everything, j / n from the end.
  const Samples flat(100, 1.0);
  const std::vector<float> y = finish_sound(flat, 1.0);
  const Samples limited = lookahead_limiter(flat, 0.35714285714285715);
  for (size_t j = 0; j < 100; ++j) {
    EXPECT_EQ(y[99 - j], static_cast<float>(limited[99 - j] * (static_cast<double>(j) / 100.0)));
  }

  // The fade touches exactly the last 882 samples.
  const Samples longer(3000, 0.25);
  const std::vector<float> z = finish_sound(longer, 1.0);
  const Samples lim = lookahead_limiter(Samples(3000, 1.0), 0.35714285714285715);
  EXPECT_EQ(z[3000 - 883], static_cast<float>(lim[3000 - 883]));
  EXPECT_EQ(z[3000 - 882], static_cast<float>(lim[3000 - 882] * (881.0 / 882.0)));

  // NaN does not set the peak.
  Samples with_nan(2000, 0.0);
  with_nan[5] = 0.5;
  with_nan[6] = std::nan("");
  const std::vector<float> w = finish_sound(with_nan, 1.0);
  EXPECT_EQ(w[5], static_cast<float>(0.35714285714285715));
}

TEST(Dispatch, TableListsEveryIdOnceInListOrder) {
  const auto table = sound_table();
  ASSERT_EQ(table.size(), 71u);
  for (size_t i = 0; i < SOUND_IDS.size(); ++i) EXPECT_EQ(table[i].id, SOUND_IDS[i]);
  for (size_t i = 0; i < INTERFACE_SOUND_IDS.size(); ++i) {
    EXPECT_EQ(table[68 + i].id, INTERFACE_SOUND_IDS[i]);
  }
  for (const SoundEntry& e : table) {
    EXPECT_EQ(find_sound_entry(e.id), &e);
    EXPECT_TRUE(is_known_sound_id(e.id));
  }
}

TEST(Dispatch, IdsMatchExactly) {
  for (const char* id : {"Click", "click ", " click", "", "dice-roll ", "CLICK", "clic"}) {
    EXPECT_EQ(find_sound_entry(id), nullptr) << '"' << id << '"';
    EXPECT_FALSE(is_known_sound_id(id)) << '"' << id << '"';
    EXPECT_FALSE(synthesize_sound(id).has_value()) << '"' << id << '"';
  }
  EXPECT_TRUE(synthesize_sound("click").has_value());
}

TEST(Dispatch, FamiliesDeclineForeignIdsWithoutDrawing) {
  using Family = void (*)(std::optional<std::vector<double>>&, std::string_view, uint64_t&);
  const std::pair<SoundRenderer, Family> families[] = {
      {SoundRenderer::TvMowerPortalConfetti, synth_tv_mower_portal_confetti},
      {SoundRenderer::AsciiPrismSticker, synth_ascii_prism_sticker},
      {SoundRenderer::ScanFluxShieldDustChroma, synth_scan_flux_shield_dust_chroma},
      {SoundRenderer::AbyssSpectrumCollageBloom, synth_abyss_spectrum_collage_bloom},
  };
  for (const auto& [renderer, family] : families) {
    for (const SoundEntry& e : sound_table()) {
      if (e.renderer == renderer) continue;
      std::optional<std::vector<double>> out;
      uint64_t state = 1234;
      family(out, e.id, state);
      EXPECT_FALSE(out.has_value()) << e.id;
      EXPECT_EQ(state, 1234u) << e.id;
    }
    std::optional<std::vector<double>> out;
    uint64_t state = 1234;
    family(out, "nonexistent", state);
    EXPECT_FALSE(out.has_value());
    EXPECT_EQ(state, 1234u);
  }
}

}  // namespace
}  // namespace bw
