// Sounds of the dust effect. Layer order is draw order, so it must not change; no layer runs past
// the end of its output.

#include "audio/sounds/dust.h"

#include <algorithm>
#include <cmath>

#include "audio/dsp.h"
#include "audio/sounds/layer_shapes.h"
#include "audio/sounds/recipe_kit.h"

namespace bw {

using layers::click_envelope;

std::vector<double> synth_dust_siphon(uint64_t& state) {
  Samples out(52038, 0.0);

  // Suction: 620 Hz rising to 3370 Hz, swelling until 0.9 s.
  Samples suction = layers::noise_sweep(
      44982, 1.9, [](size_t i) { return 620.0 + 2750.0 * std::pow(ratio(i, 44981), 1.65); }, state);
  shape(suction, [](size_t i) {
    const double t = sample_time(i);
    return fall(t, 0.9, 0.12) * (0.42 + 0.58 * std::pow(std::min(t / 0.9, 1.0), 1.35)) *
           rise(t, 0.11);
  });
  mix_at_sample(out, suction, 2646, 0.42);

  // One draw places each speck and sets its level, so later specks are louder.
  for (int k = 0; k < 42; ++k) {
    const double e = rng_low_bit_unit(state);
    Samples speck = one_pole_highpass(white_noise(352, state), 4200.0);
    click_envelope(speck, 17, 0.002);
    mix_at(out, speck, 0.085 + 0.955 * e, 0.09 * (0.4 + 0.6 * e));
  }

  const Samples thump = layers::enveloped_sine(
      3969, [](size_t i) { return 540.0 - 350.0 * dbl(i) / 3968.0; }, 44, 0.018);
  mix_at_sample(out, thump, 47407, 0.34);
  return out;
}

std::vector<double> synth_ash_breeze(uint64_t& state) {
  Samples out(53802, 0.0);

  // A slow swing of the centre (4.2 rad/s) over a drift up of 450 Hz.
  Samples gust = layers::noise_sweep(
      50714, 1.3,
      [](size_t i) {
        const double t = sample_time(i);
        return 1150.0 + 620.0 * std::sin(4.2 * t) + 450.0 * t / 1.15;
      },
      state);
  shape(gust, [](size_t i) {
    const double t = sample_time(i);
    return fall(t, 0.72, 0.43) * rise(t, 0.14);
  });
  mix_at_sample(out, gust, 2646, 0.34);

  constexpr double SCALE[] = {1318.51, 1567.98, 1975.53, 2349.32, 2637.02};
  for (int k = 0; k < 16; ++k) {
    const double kd = k;
    const double jitter = rng_range(state, -0.015, 0.015);
    const double w = SCALE[k % 5] * TWO_PI;
    const Samples glint = generate(3748, [w](size_t i) {
      const double t = sample_time(i);
      return std::sin(w * t) * std::exp(-t / 0.022) * rise(t, 0.0015);
    });
    mix_at(out, glint, 0.97 * kd / 15.0 + 0.09 + jitter, 0.12 * (1.0 - 0.55 * kd / 15.0));
  }
  return out;
}

std::vector<double> synth_dune_shear(uint64_t& state) {
  Samples out(52038, 0.0);

  Samples whistle = accumulated_sine(
      31311, [](size_t i) { return 1380.0 + 1540.0 * std::pow(ratio(i, 31310), 1.15); });
  shape(whistle, [](size_t i) {
    const double t = sample_time(i);
    return fall(t, 0.55, 0.16) * rise(t, 0.06);
  });
  mix_at_sample(out, whistle, 2205, 0.14);

  Samples hiss = layers::noise_sweep(
      48510, 1.1, [](size_t i) { return 2100.0 + 1100.0 * dbl(i) / 48509.0; }, state);
  shape(hiss, [](size_t i) {
    const double t = sample_time(i);
    return fall(t, 0.7, 0.4) * rise(t, 0.08);
  });
  mix_at_sample(out, hiss, 2646, 0.38);
  return out;
}

std::vector<double> synth_nebula_float(uint64_t& state) {
  Samples out(52038, 0.0);

  // D5 and A5; after 0.46 s both drift upward, by 14 % every 0.6 s.
  constexpr double W1 = 3690.303226465787;
  constexpr double W2 = 5529.203070318036;
  const Samples pad = generate(46746, [](size_t i) {
    const double t = sample_time(i);
    const double g = 1.0 + 0.14 * std::max((t - 0.46) / 0.6, 0.0);
    return (0.55 * std::sin(g * W1 * t) + 0.4 * std::sin(g * W2 * t)) * fall(t, 0.68, 0.38) *
           rise(t, 0.08);
  });
  mix_at_sample(out, pad, 1764, 0.24);

  Samples haze = one_pole_highpass(white_noise(31311, state), 2600.0);
  shape(haze, [](size_t i) { return std::sin(PI * std::min(sample_time(i) / 0.71, 1.0)); });
  mix_at_sample(out, haze, 20286, 0.22);

  for (int l = 0; l < 12; ++l) {
    const double g = static_cast<double>(l) / 11.0;
    const double w = 1174.66 * std::exp2(0.9 * g) * TWO_PI;
    const Samples bell = generate(3307, [w](size_t i) {
      const double t = sample_time(i);
      return std::sin(w * t) * std::exp(-t / 0.02) * rise(t, 0.001);
    });
    mix_at(out, bell, 0.5 + 0.58 * g, 0.14 * (1.0 - 0.4 * g));
  }
  return out;
}

}  // namespace bw
