// Sounds of the bloom effect. Each draws one noise run and nothing else, so every other layer is
// the same for any seed. No layer runs past the end of its output.

#include "audio/sounds/bloom.h"

#include <algorithm>
#include <cmath>

#include "audio/dsp.h"
#include "audio/sounds/layer_shapes.h"
#include "audio/sounds/recipe_kit.h"

namespace bw {

namespace {

using layers::end_ramp;
using layers::noise_sweep;

// n samples of min(t / a, 1) exp(-t / d) (sin at f + k exp(-t / d2) sin at m f).
Samples bloom_ping(double f, size_t n, double a, double d, double k, double d2, double m) {
  const double w1 = TWO_PI * f;
  const double w2 = TWO_PI * m * f;
  return generate(n, [=](size_t i) {
    const double t = sample_time(i);
    return rise(t, a) * std::exp(-t / d) *
           (std::sin(w1 * t) + k * std::exp(-t / d2) * std::sin(w2 * t));
  });
}

// The same without a second partial.
Samples bloom_pluck(double f, size_t n, double a, double d) {
  const double w = TWO_PI * f;
  return generate(n, [=](size_t i) {
    const double t = sample_time(i);
    return rise(t, a) * std::exp(-t / d) * std::sin(w * t);
  });
}

}  // namespace

std::vector<double> synth_velvet_bloom(uint64_t& state) {
  Samples out(49392, 0.0);

  for (int k = 0; k < 4; ++k) {
    const double kd = k;
    mix_at(out, bloom_pluck(392.0 + 98.0 * kd, 2646, 0.001, 0.016), 0.015 + 0.026 * kd, 0.22);
  }

  // 1350 Hz falling to 480 Hz, held until 0.18 s, gone by 1.015 s.
  Samples petals = noise_sweep(
      44761, 1.55,
      [](size_t i) {
        return 1350.0 * std::pow(0.35555555555555557, std::pow(ratio(i, 44760), 0.75));
      },
      state);
  shape(petals, [](size_t i) {
    const double t = sample_time(i);
    return std::exp(-std::max(t - 0.18, 0.0) / 0.3) * rise(t, 0.055) * end_ramp(t, 1.015, 0.08);
  });
  mix_at_sample(out, petals, 4410, 0.46);

  // C5, E5, G5 and D6.
  constexpr double W[] = {TWO_PI * 523.25, TWO_PI * 659.25, TWO_PI * 783.99, TWO_PI * 1174.66};
  const Samples chord = generate(41454, [&](size_t i) {
    const double t = sample_time(i);
    return (0.42 * std::sin(W[0] * t) + 0.36 * std::sin(W[1] * t) + 0.3 * std::sin(W[2] * t) +
            0.22 * std::sin(W[3] * t)) *
           std::exp(-t / 0.26) * rise(t, 0.045);
  });
  mix_at_sample(out, chord, 4851, 0.3);
  return out;
}

std::vector<double> synth_plume_pop(uint64_t& state) {
  Samples out(49392, 0.0);

  const Samples pop = layers::enveloped_sine(
      7056, [](size_t i) { return 210.0 - 142.0 * dbl(i) / 7055.0; }, 88, 0.038);
  mix_at_sample(out, pop, 4189, 0.42);

  Samples fluff = one_pole_highpass(white_noise(42336, state), 1400.0);
  shape(fluff, [](size_t i) {
    const double t = sample_time(i);
    return std::exp(-t / 0.3) * rise(t, 0.04) * end_ramp(t, 0.96, 0.08);
  });
  mix_at_sample(out, fluff, 4410, 0.22);

  constexpr double NOTES[] = {1046.5, 1318.51, 1567.98, 1975.53, 2349.32};
  for (int k = 0; k < 11; ++k) {
    const double u = static_cast<double>(k) / 10.0;
    mix_at(out, bloom_pluck(NOTES[k % 5], 3748, 0.0008, 0.02), 0.13 + 0.85 * u,
           0.22 * (1.0 - 0.45 * u));
  }
  return out;
}

std::vector<double> synth_silk_breeze(uint64_t& state) {
  Samples out(51156, 0.0);

  constexpr double NOTES[] = {587.33, 659.25, 783.99, 987.77, 1174.66, 1567.98};
  for (int k = 0; k < 6; ++k) {
    mix_at(out, bloom_ping(NOTES[k], 14112, 0.0015, 0.082, 0.3, 0.026, 2.0),
           0.105 + 0.062 * static_cast<double>(k), 0.22);
  }

  // 740 Hz up to 1360 Hz mid-layer and back.
  Samples breeze = noise_sweep(
      38587, 2.1, [](size_t i) { return 740.0 + 620.0 * std::sin(PI * dbl(i) / 38586.0); }, state);
  shape(breeze, [](size_t i) {
    const double t = sample_time(i);
    return fall(t, 0.58, 0.295) * rise(t, 0.1);
  });
  mix_at_sample(out, breeze, 12348, 0.28);
  return out;
}

std::vector<double> synth_petal_pop(uint64_t& state) {
  Samples out(50273, 0.0);

  // A rising C major run; the second partial at 3.98 f gives each pop its woody edge.
  constexpr double NOTES[] = {523.25, 587.33, 659.25,  783.99, 880.0,
                              987.77, 1046.5, 1174.66, 1318.51};
  for (int k = 0; k < 9; ++k) {
    mix_at(out, bloom_ping(NOTES[k], 7938, 0.0012, 0.042, 0.28, 0.011, 3.98),
           0.05 + 0.051 * static_cast<double>(k), 0.25);
  }

  // 920 Hz falling to 520 Hz, Q 2.
  Samples rustle = noise_sweep(
      33295, 2.0, [](size_t i) { return 920.0 * std::pow(0.5652173913043478, ratio(i, 33294)); },
      state);
  shape(rustle, [](size_t i) {
    const double t = sample_time(i);
    return std::exp(-std::max(t - 0.22, 0.0) / 0.24) * rise(t, 0.08) * end_ramp(t, 0.755, 0.08);
  });
  mix_at_sample(out, rustle, 16758, 0.22);
  return out;
}

std::vector<double> synth_vine_weave(uint64_t& state) {
  Samples out(50273, 0.0);

  // One full cycle of the centre between 330 Hz and 1970 Hz, with a 22 rad/s tremolo.
  Samples vine = noise_sweep(
      39690, 2.8, [](size_t i) { return 1150.0 + 820.0 * std::sin(TWO_PI * dbl(i) / 39689.0); },
      state);
  shape(vine, [](size_t i) {
    const double t = sample_time(i);
    return fall(t, 0.66, 0.24) * (0.74 + 0.26 * std::sin(22.0 * t)) * rise(t, 0.06);
  });
  mix_at_sample(out, vine, 882, 0.26);

  constexpr double NOTES[] = {440.0, 523.25, 659.25, 783.99, 987.77, 1174.66, 1318.51};
  for (int k = 0; k < 7; ++k) {
    mix_at(out, bloom_ping(NOTES[k], 9702, 0.0012, 0.055, 0.35, 0.02, 2.0),
           0.07 + 0.095 * static_cast<double>(k), 0.21);
  }

  // G6 and C7.
  constexpr double G6 = TWO_PI * 1567.98;
  constexpr double C7 = TWO_PI * 2093.0;
  const Samples bud = generate(14112, [](size_t i) {
    const double t = sample_time(i);
    return rise(t, 0.0015) * std::exp(-t / 0.068) * (std::sin(G6 * t) + 0.4 * std::sin(C7 * t));
  });
  mix_at_sample(out, bud, 34398, 0.22);
  return out;
}

}  // namespace bw
