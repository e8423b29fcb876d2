// Sounds of the spectrum effect. Each draws one noise run and nothing else, so every other layer
// is the same for any seed. No layer runs past the end of its output.

#include "audio/sounds/spectrum.h"

#include <algorithm>
#include <cmath>

#include "audio/dsp.h"
#include "audio/sounds/layer_shapes.h"
#include "audio/sounds/recipe_kit.h"

namespace bw {

using layers::noise_sweep;
using layers::ping;
using layers::window;

std::vector<double> synth_spectrum_dawn(uint64_t& state) {
  Samples out(49392, 0.0);

  // The band rises from 620 Hz to 1600 Hz at the middle and sinks back.
  Samples band = noise_sweep(
      40572, 2.6, [](size_t n) { return 620.0 + 980.0 * std::sin(PI * dbl(n) / 40571.0); }, state);
  shape(band, [](size_t i) { return window(sample_time(i), 0.09, 0.68, 0.24); });
  mix_at_sample(out, band, 882, 0.24);

  // D4, A4, E5 and A5; the top note swells with a 7.5 rad/s tremolo.
  const Samples chord = generate(41454, [](size_t i) {
    const double t = sample_time(i);
    return (0.44 * std::sin(1845.1201973063573 * t) + 0.38 * std::sin(2764.601535159018 * t) +
            0.28 * std::sin(4142.189913758142 * t) +
            (0.6 + 0.4 * std::sin(7.5 * t)) * 0.18 * std::sin(5529.203070318036 * t)) *
           window(t, 0.09, 0.68, 0.26);
  });
  mix_at_sample(out, chord, 1323, 0.28);

  // E6 and A6.
  const Samples chime = generate(11245, [](size_t i) {
    const double t = sample_time(i);
    return rise(t, 0.002) * std::exp(-t / 0.055) *
           (std::sin(8284.442659369357 * t) + 0.45 * std::sin(11058.406140636072 * t));
  });
  mix_at_sample(out, chime, 37926, 0.24);
  return out;
}

std::vector<double> synth_sea_current(uint64_t& state) {
  Samples out(49392, 0.0);

  const Samples undertow = layers::enveloped_sine(
      40572, [](size_t i) { return 138.0 - 62.0 * std::pow(ratio(i, 40571), 1.3); }, 3087, 0.32);
  mix_at_sample(out, undertow, 882, 0.34);

  // 1480 Hz falling exponentially to 420 Hz.
  Samples current = noise_sweep(
      39690, 3.2, [](size_t n) { return 1480.0 * std::pow(0.28378378378378377, ratio(n, 39689)); },
      state);
  shape(current, [](size_t i) { return window(sample_time(i), 0.07, 0.68, 0.22); });
  mix_at_sample(out, current, 1323, 0.26);

  struct Bubble {
    double s, hz;
  };
  constexpr Bubble BUBBLES[] = {{0.16, 783.99}, {0.39, 987.77}, {0.62, 1174.66}, {0.86, 1567.98}};
  for (const Bubble& b : BUBBLES) mix_at(out, ping(10584, b.hz * TWO_PI, 0.048, 0.0015), b.s, 0.2);
  return out;
}

std::vector<double> synth_flare_vortex(uint64_t& state) {
  Samples out(49392, 0.0);

  // The centre flares to 2310 Hz midway and is back at 460 Hz once 1.05 n / 39248 reaches 1.
  Samples flare = noise_sweep(
      39249, 2.0,
      [](size_t n) {
        return 460.0 +
               1850.0 * std::pow(std::sin(PI * std::min(1.05 * dbl(n) / 39248.0, 1.0)), 1.2);
      },
      state);
  shape(flare, [](size_t i) { return window(sample_time(i), 0.05, 0.68, 0.21); });
  mix_at_sample(out, flare, 441, 0.34);

  const Samples rising = layers::enveloped_sine(
      37926, [](size_t i) { return 220.0 + 439.25 * std::pow(ratio(i, 37925), 1.5); }, 2205, 0.3);
  mix_at_sample(out, rising, 1323, 0.26);

  const Samples chirp = layers::enveloped_sine(
      9702, [](size_t i) { return 1760.0 - 880.0 * dbl(i) / 9701.0; }, 44, 0.035);
  mix_at_sample(out, chirp, 38146, 0.28);
  return out;
}

std::vector<double> synth_aurora_veil(uint64_t& state) {
  Samples out(49392, 0.0);

  Samples veil = noise_sweep(
      42336, 3.0, [](size_t n) { return 520.0 + 1380.0 * std::pow(ratio(n, 42335), 1.15); }, state);
  shape(veil, [](size_t i) { return window(sample_time(i), 0.09, 0.7, 0.26); });
  mix_at_sample(out, veil, 882, 0.24);

  // E4, B4, F#5 and B5; the upper two shimmer at 9 rad/s.
  const Samples chord = generate(42336, [](size_t i) {
    const double t = sample_time(i);
    const double v = 0.72 + 0.28 * std::sin(9.0 * t);
    return (0.42 * std::sin(2071.126372805607 * t) + 0.36 * std::sin(3103.139559509854 * t) +
            0.26 * v * std::sin(4649.494295459822 * t) + 0.2 * v * std::sin(6206.34195087278 * t)) *
           window(t, 0.1, 0.7, 0.26);
  });
  mix_at_sample(out, chord, 1323, 0.28);

  mix_at_sample(out, ping(7938, 9298.988590919644, 0.044, 0.0015), 37926, 0.2);
  mix_at_sample(out, ping(7938, 12412.621069892488, 0.044, 0.0015), 41233, 0.2);
  return out;
}

std::vector<double> synth_caustic_drop(uint64_t& state) {
  Samples out(52920, 0.0);

  // Four drops, each a blip rising from 0.62 f to 1.32 f and a ping an octave above f.
  constexpr double DROPS[] = {587.33, 739.99, 880.0, 1174.66};
  for (int k = 0; k < 4; ++k) {
    const double f = DROPS[k];
    const double l = 0.01 + 0.095 * static_cast<double>(k);
    const Samples blip = layers::enveloped_sine(
        6615,
        [f](size_t i) { return 0.62 * f + (1.32 * f - 0.62 * f) * std::pow(ratio(i, 6614), 0.65); },
        44, 0.036);
    mix_at(out, blip, l, 0.34);
    mix_at(out, ping(12348, f * TWO_PI * 2.0, 0.068, 0.002), l + 0.012, 0.18);
  }

  // Spray: rises over 80 ms, holds until 0.16 s, decays, and is faded out by 0.655 s.
  Samples spray = one_pole_highpass(white_noise(28885, state), 1650.0);
  shape(spray, [](size_t i) {
    const double t = sample_time(i);
    return std::min(std::max((0.655 - t) / 0.08, 0.0), 1.0) *
           std::exp(-std::max(t - 0.16, 0.0) / 0.2) * rise(t, 0.08);
  });
  mix_at_sample(out, spray, 23814, 0.2);

  mix_at_sample(out, ping(7717, 7380.606452931574, 0.042, 0.002), 41454, 0.11);
  mix_at_sample(out, ping(7717, 9851.908897951447, 0.042, 0.002), 44761, 0.11);
  return out;
}

}  // namespace bw
