// Sounds of the shield effect. Layer order is draw order, so it must not change; no layer runs
// past the end of its output.

#include "audio/sounds/shield.h"

#include <algorithm>
#include <cmath>

#include "audio/dsp.h"
#include "audio/sounds/layer_shapes.h"
#include "audio/sounds/recipe_kit.h"

namespace bw {

using layers::click_envelope;

std::vector<double> synth_aegis_pulse(uint64_t& state) {
  Samples out(46746, 0.0);

  // D6 ping as the dome opens.
  const Samples ping = generate(3616, [](size_t i) {
    const double t = sample_time(i);
    return rise(t, 0.001) * std::exp(-t / 0.024) * std::sin(7380.606452931574 * t);
  });
  mix_at_sample(out, ping, 793, 0.28);

  // 146.83 Hz rising to 220 Hz; the span is 220 - 146.83 as a double.
  Samples hum = accumulated_sine(
      32193, [](size_t i) { return 146.83 + 73.16999999999999 * dbl(i) / 32192.0; });
  shape(hum, [](size_t i) {
    const double t = sample_time(i);
    return fall(t, 0.56, 0.17) * rise(t, 0.07);
  });
  mix_at_sample(out, hum, 3528, 0.16);

  // Fifteen rising pulses, each a falling tone with a hiss tick just after it.
  for (int k = 0; k < 15; ++k) {
    const double p = static_cast<double>(k) / 14.0;
    const double jitter = rng_range(state, -0.008, 0.008);
    const double time = std::min(std::max(0.105 + 0.66 * p + jitter, 0.095), 0.765);
    const double f = 1750.0 + 1150.0 * p;
    const Samples tone = layers::enveloped_sine(
        1411, [&](size_t i) { return f + ratio(i, 1410) * (0.56 * f - f); }, 22, 0.0085);
    mix_at(out, tone, time, 0.21 * (0.7 + 0.3 * std::sin(PI * p)));
    Samples tick = one_pole_highpass(white_noise(705, state), 3200.0);
    click_envelope(tick, 13, 0.004);
    mix_at(out, tick, time + 0.003, 0.16);
  }

  struct Bell {
    double start, hz, length, gain;
  };
  constexpr Bell BELLS[] = {
      {0.86, 1046.5, 0.185, 0.28},
      {0.91, 1567.98, 0.145, 0.34},
      {0.91, 783.99, 0.145, 0.18},
  };
  for (const Bell& b : BELLS) {
    const double w = TWO_PI * b.hz;
    const Samples bell = generate(seconds_to_samples(b.length), [w](size_t i) {
      const double t = sample_time(i);
      return rise(t, 0.0012) * (std::exp(-t / 0.04) * std::sin(w * t) +
                                0.28 * std::exp(-t / 0.018) * std::sin(2.0 * w * t));
    });
    mix_at(out, bell, b.start, b.gain);
  }
  return out;
}

std::vector<double> synth_hex_deflect(uint64_t&) {
  Samples out(45864, 0.0);

  Samples hum = accumulated_sine(33516, [](size_t i) { return 196.0 + 133.63 * dbl(i) / 33515.0; });
  shape(hum, [](size_t i) {
    const double t = sample_time(i);
    return fall(t, 0.58, 0.18) * rise(t, 0.07);
  });
  mix_at_sample(out, hum, 1102, 0.2);

  // Eighteen deflections cycle through six notes while the cycle rises by up to 20 %.
  constexpr double NOTES[] = {659.25, 783.99, 987.77, 1174.66, 1318.51, 1567.98};
  for (int k = 0; k < 18; ++k) {
    const double p = static_cast<double>(k) / 17.0;
    const double w = TWO_PI * NOTES[k % 6] * (1.0 + 0.2 * p);
    const Samples ping = generate(1984, [w](size_t i) {
      const double t = sample_time(i);
      return rise(t, 0.0008) * (std::exp(-t / 0.013) * std::sin(w * t) +
                                0.35 * std::exp(-t / 0.006) * std::sin(2.5 * w * t));
    });
    mix_at(out, ping, 0.095 + 0.64 * p, 0.21);
  }

  // E6 and B6.
  const Samples chord = generate(8599, [](size_t i) {
    const double t = sample_time(i);
    return rise(t, 0.0012) * std::exp(-t / 0.044) *
           (std::sin(8284.442659369357 * t) + 0.52 * std::sin(12412.621069892488 * t));
  });
  mix_at_sample(out, chord, 37044, 0.27);
  return out;
}

std::vector<double> synth_sentinel_tap(uint64_t& state) {
  Samples out(47628, 0.0);

  // F#6 ping.
  const Samples ping = generate(2866, [](size_t i) {
    const double t = sample_time(i);
    return rise(t, 0.0008) * std::exp(-t / 0.016) * std::sin(9298.988590919644 * t);
  });
  mix_at_sample(out, ping, 793, 0.16);

  struct Shot {
    double start, hz;
  };
  constexpr Shot VOLLEY[] = {{0.105, 587.33}, {0.195, 659.25},  {0.278, 783.99},  {0.355, 880.0},
                             {0.426, 987.77}, {0.492, 1174.66}, {0.552, 1318.51}, {0.608, 1567.98}};
  // 3600 Hz, Q 3.
  constexpr BiquadCoefficients CLICK_BAND = layers::literal_bandpass(
      0.08178625866732298, 1.081786258667323, -1.7426374082467788, 0.918213741332677);
  for (const Shot& s : VOLLEY) {
    const double w = TWO_PI * s.hz;
    // Each shot starts 42 % sharp and drops onto its note within a few milliseconds.
    const Samples shot = generate(2822, [w](size_t i) {
      const double t = sample_time(i);
      const double g = 1.0 + 0.42 * std::exp(-t / 0.005);
      return rise(t, 0.0006) * (std::exp(-t / 0.018) * std::sin(g * w * t) +
                                0.32 * std::exp(-t / 0.008) * std::sin(2.0 * g * w * t));
    });
    mix_at(out, shot, s.start, 0.25);
    Samples click = layers::noise_band(1323, CLICK_BAND, state);
    click_envelope(click, 22, 0.0085);
    mix_at(out, click, s.start + 0.003, 0.13);
  }

  Samples sweep = layers::noise_sweep(
      8379, 2.2, [](size_t n) { return 900.0 + 1200.0 * dbl(n) / 8378.0; }, state);
  shape(sweep, [](size_t i) { return std::sin(PI * std::min(sample_time(i) / 0.19, 1.0)); });
  mix_at_sample(out, sweep, 29988, 0.12);

  // G5, D6 and G6.
  const Samples chord = generate(8599, [](size_t i) {
    const double t = sample_time(i);
    return rise(t, 0.01) * std::exp(-t / 0.056) *
           (std::sin(4925.954448975724 * t) + 0.68 * std::sin(7380.606452931574 * t) +
            0.48 * std::sin(9851.908897951447 * t));
  });
  mix_at_sample(out, chord, 38808, 0.24);
  return out;
}

}  // namespace bw
