// Sounds of the confetti effect. Layer order is draw order, so it must not change; no layer runs
// past the end of its output.

#include "audio/sounds/confetti.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "audio/dsp.h"
#include "audio/sounds/layer_shapes.h"
#include "audio/sounds/recipe_kit.h"

namespace bw {

using layers::click_envelope;
using layers::literal_bandpass;

namespace confetti_sounds {
namespace {

using layers::falling_sine;

constexpr size_t PAPER_LENGTH = 55566;
constexpr size_t POPCORN_LENGTH = 53802;
constexpr size_t PETALS_LENGTH = 59094;

// ---- Popcorn: a sizzle, a run of pops crowding together, eight falling ticks ----

struct PopcornSettings {
  int pops;
  size_t pop_length;
  double base_hz;
  double pop_tau;
  double tone_gain;
  double burst_gain;  // 0: the pops carry no noise burst
};

Samples popcorn(const PopcornSettings& s, uint64_t& state) {
  Samples out(POPCORN_LENGTH, 0.0);

  Samples sizzle = swept_bandpass(white_noise(4851, state), 1.8,
                                  [](size_t i) { return 2800.0 + 1400.0 * dbl(i) / 4850.0; });
  shape(sizzle, [](size_t i) {
    const double t = sample_time(i);
    return rise(t, 0.03) * fall(t, 0.075, 0.035);
  });
  mix_at_sample(out, sizzle, 0, 0.18);

  const double last_pop = static_cast<double>(s.pops - 1);
  for (int k = 0; k < s.pops; ++k) {
    const double time =
        0.09 + 0.47 * (1.0 - std::pow(1.0 - static_cast<double>(k) / last_pop, 1.55));
    const double f = rng_range(state, 0.75, 1.25) * s.base_hz;
    const size_t onset = seconds_to_samples(time);
    const size_t last = s.pop_length - 1;
    Samples tone = accumulated_sine(s.pop_length,
                                    [=](size_t n) { return f + ratio(n, last) * (0.32 * f - f); });
    click_envelope(tone, 44, s.pop_tau);
    mix_at_sample(out, tone, onset, s.tone_gain);
    if (s.burst_gain > 0.0) {
      Samples burst = one_pole_highpass(white_noise(1058, state), 1800.0);
      click_envelope(burst, 22, 0.004);
      mix_at_sample(out, burst, onset, s.burst_gain);
    }
  }

  for (int k = 0; k < 8; ++k) {
    const double kd = k;
    Samples tick = falling_sine(1543, 650.0, 480.0);
    click_envelope(tick, 44, 0.008);
    mix_at(out, tick, 0.57 + 0.56 * std::pow(kd / 7.0, 1.1), 0.16 * std::exp(-kd / 3.2));
  }
  return out;
}

// ---- Petals: a falling breeze, alone or under a few struck notes ----

struct PetalSettings {
  double breeze_gain;
  std::span<const double> notes;
  double spacing;
  double longest;
  double partial_ratio;
  double partial_level;
  double tau1, tau2;
};

constexpr double WIND_CHIME_NOTES[] = {1318.51, 1760.0, 1975.53, 2637.02};
constexpr double HARP_NOTES[] = {523.25, 659.25, 783.99, 1046.5, 1318.51};

Samples petals(const PetalSettings& s, uint64_t& state) {
  Samples out(PETALS_LENGTH, 0.0);

  Samples breeze = swept_bandpass(white_noise(58212, state), 0.65,
                                  [](size_t i) { return 1750.0 - 1180.0 * sample_time(i) / 1.32; });
  shape(breeze, [](size_t i) {
    const double t = sample_time(i);
    return std::pow(std::max(0.0, 1.0 - t / 1.32), 1.35) * (0.45 + 0.55 * std::min(t / 0.64, 1.0)) *
           rise(t, 0.105);
  });
  mix_at_sample(out, breeze, 0, s.breeze_gain);

  for (size_t k = 0; k < s.notes.size(); ++k) {
    const double kd = dbl(k);
    const double f = s.notes[k];
    const double start = 0.105 + s.spacing * kd;
    const double length = std::max(std::min(s.longest, 1.34 - start - 0.015), 0.1);
    const Samples note = generate(seconds_to_samples(length), [&](size_t i) {
      const double t = sample_time(i);
      return rise(t, 0.003) *
             (fixed_sine(f, t) * std::exp(-t / s.tau1) +
              s.partial_level * std::sin(s.partial_ratio * TWO_PI * f * t) * std::exp(-t / s.tau2));
    });
    mix_at(out, note, start, 0.45 * std::pow(0.85, kd));
  }
  return out;
}

}  // namespace
}  // namespace confetti_sounds

std::vector<double> synth_popper(uint64_t& state) {
  Samples out(confetti_sounds::PAPER_LENGTH, 0.0);

  Samples swell = swept_bandpass(white_noise(4189, state), 1.4,
                                 [](size_t i) { return 650.0 + 950.0 * dbl(i) / 4188.0; });
  shape(swell, [](size_t i) { return std::pow(std::min(sample_time(i) / 0.095, 1.0), 1.5); });
  mix_at_sample(out, swell, 0, 0.28);

  Samples thump = layers::falling_sine(9702, 160.0, 110.0);
  click_envelope(thump, 44, 0.045);
  mix_at_sample(out, thump, 4057, 0.9);

  // 2500 Hz corner.
  Samples burst = one_pole_lowpass_with_coefficient(white_noise(4851, state), 0.29966020708359464);
  click_envelope(burst, 22, 0.022);
  mix_at_sample(out, burst, 4057, 0.8);

  // Ticks of falling paper, denser early; late ones are quieter but keep a floor.
  for (int k = 0; k < 110; ++k) {
    const double u = rng_low_bit_unit(state);
    const double time = 0.13 + 1.09 * std::pow(u, 1.45);
    const size_t n = seconds_to_samples(rng_range(state, 0.002, 0.006));
    Samples tick = one_pole_highpass(white_noise(n, state), 3500.0);
    click_envelope(tick, 8, 0.0015);
    const double level = rng_range(state, 0.05, 0.14);
    mix_at(out, tick, time, std::max(1.0 - (time - 0.13) / 1.12, 0.08) * level);
  }
  return out;
}

std::vector<double> synth_firecracker(uint64_t& state) {
  Samples out(confetti_sounds::PAPER_LENGTH, 0.0);

  // 3600 Hz, Q 2.
  Samples fuse =
      biquad(white_noise(4189, state), literal_bandpass(0.12267938800098446, 1.1226793880009844,
                                                        -1.7426374082467788, 0.8773206119990156));
  shape(fuse, [](size_t i) { return std::pow(std::min(sample_time(i) / 0.095, 1.0), 1.4); });
  mix_at_sample(out, fuse, 0, 0.24);

  Samples bang = one_pole_highpass(white_noise(2866, state), 900.0);
  click_envelope(bang, 35, 0.013);
  mix_at_sample(out, bang, 4189, 0.65);

  Samples boom = layers::falling_sine(6615, 210.0, 135.0);
  click_envelope(boom, 88, 0.032);
  mix_at_sample(out, boom, 4189, 0.35);

  // 2800 Hz, Q 1.4; closer together at the start, fading.
  constexpr BiquadCoefficients CRACKLE = literal_bandpass(0.1387267129552481, 1.138726712955248,
                                                          -1.8429524237408152, 0.8612732870447519);
  for (int k = 0; k < 24; ++k) {
    const double time = 0.13 + 1.07 * std::pow(static_cast<double>(k) / 23.0, 1.15);
    Samples crackle = biquad(white_noise(1058, state), CRACKLE);
    click_envelope(crackle, 44, 0.005);
    mix_at(out, crackle, time, 0.24 * std::exp(-(time - 0.13) / 0.42));
  }
  return out;
}

std::vector<double> synth_paper_rain(uint64_t& state) {
  Samples out(confetti_sounds::PAPER_LENGTH, 0.0);

  Samples hiss = swept_bandpass(white_noise(22932, state), 0.8, [](size_t i) {
    return 1200.0 + 900.0 * std::sin(PI * std::min(sample_time(i) / 0.52, 1.0));
  });
  shape(hiss, [](size_t i) { return std::sin(PI * std::min(sample_time(i) / 0.52, 1.0)); });
  mix_at_sample(out, hiss, 0, 0.35);

  for (int k = 0; k < 80; ++k) {
    const double time = rng_range(state, 0.1, 1.21);
    Samples fleck = one_pole_highpass(white_noise(970, state), 2800.0);
    click_envelope(fleck, 132, 0.0055);
    mix_at(out, fleck, time, 0.16 * std::max(0.0, 1.0 - (time - 0.1) / 1.14));
  }
  return out;
}

std::vector<double> synth_corn_pop(uint64_t& state) {
  return confetti_sounds::popcorn({11, 3307, 850.0, 0.013, 0.6, 0.22}, state);
}

std::vector<double> synth_corn_crackle(uint64_t& state) {
  return confetti_sounds::popcorn({18, 3307, 850.0, 0.013, 0.25, 0.65}, state);
}

std::vector<double> synth_corn_bounce(uint64_t& state) {
  return confetti_sounds::popcorn({6, 6174, 460.0, 0.04, 0.6, 0.0}, state);
}

std::vector<double> synth_breeze(uint64_t& state) {
  return confetti_sounds::petals({0.55, {}, 0.0, 0.0, 0.0, 0.0, 1.0, 1.0}, state);
}

std::vector<double> synth_wind_chime(uint64_t& state) {
  return confetti_sounds::petals(
      {0.12, confetti_sounds::WIND_CHIME_NOTES, 0.145, 0.72, 2.76, 0.28, 0.19, 0.095}, state);
}

std::vector<double> synth_harp(uint64_t& state) {
  return confetti_sounds::petals(
      {0.12, confetti_sounds::HARP_NOTES, 0.095, 0.62, 2.0, 0.35, 0.17, 0.06}, state);
}

}  // namespace bw
