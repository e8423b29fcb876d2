// Sounds of the collage effect. Event times, pitches and levels are fixed; only the noise runs
// depend on the seed, and their order is part of each recipe. No layer runs past the end of its
// output.

#include "audio/sounds/collage.h"

#include <algorithm>
#include <cmath>

#include "audio/dsp.h"
#include "audio/sounds/layer_shapes.h"
#include "audio/sounds/recipe_kit.h"

namespace bw {

using layers::click_envelope;
using layers::noise_band;
using layers::noise_sweep;
using layers::ping;

std::vector<double> synth_worm_glitch(uint64_t& state) {
  Samples out(50273, 0.0);

  // Seventeen glitches cycling through three pitches, each a noise burst with a tone under it.
  constexpr double PITCHES[] = {770.0, 616.0, 924.0};
  for (int k = 0; k < 17; ++k) {
    const double u = 0.0625 * static_cast<double>(k);
    const double p = PITCHES[k % 3];
    const size_t onset = seconds_to_samples(0.89 * u + 0.04);
    Samples burst = noise_band(1587, bandpass_coefficients(2.1 * p, 4.2), state);
    click_envelope(burst, 22, 0.0085);
    mix_at_sample(out, burst, onset, 0.3 * (1.0 - 0.35 * u));
    mix_at_sample(out, ping(1587, TWO_PI * p, 0.01, 0.0006), onset, 0.22);
  }

  const Samples sweep = layers::enveloped_sine(
      8158, [](size_t i) { return 1975.53 - 1316.28 * std::pow(ratio(i, 8157), 1.8); }, 26, 0.032);
  mix_at_sample(out, sweep, 41674, 0.34);
  return out;
}

std::vector<double> synth_stipple_echo(uint64_t& state) {
  Samples out(50273, 0.0);

  // A band falling from 1650 Hz to 1030 Hz, wavering at 18 rad/s.
  Samples bed = noise_sweep(
      40572, 1.8, [](size_t n) { return 1650.0 - 620.0 * dbl(n) / 40571.0; }, state);
  shape(bed, [](size_t i) {
    const double t = sample_time(i);
    return layers::window(t, 0.04, 0.7, 0.22) * (0.72 + 0.28 * std::sin(18.0 * t));
  });
  mix_at_sample(out, bed, 882, 0.26);

  // Ten fading echoes of a five-note figure.
  constexpr double FIGURE[] = {587.33, 783.99, 880.0, 1174.66, 1046.5};
  for (int k = 0; k < 10; ++k) {
    const double kd = k;
    mix_at(out, ping(2646, TWO_PI * FIGURE[k % 5], 0.017, 0.0008), 0.08 + 0.09 * kd,
           0.24 * std::pow(0.92, kd));
  }

  // 2850 Hz, Q 5.
  Samples click = noise_band(1764,
                             layers::literal_bandpass(0.03949892902309386, 1.0394989290230938,
                                                      -1.837371449220717, 0.9605010709769062),
                             state);
  click_envelope(click, 13, 0.006);
  mix_at_sample(out, click, 42115, 0.42);
  mix_at_sample(out, ping(7056, 8284.442659369357, 0.035, 0.001), 42115, 0.14);
  return out;
}

std::vector<double> synth_tape_splice(uint64_t& state) {
  Samples out(52038, 0.0);

  // Ticks alternate between 1350 Hz and 2450 Hz, held as w0 in radians per sample.
  const BiquadCoefficients TICK_BANDS[] = {layers::bandpass_at_w0(0.1923424073626404, 6.0),
                                           layers::bandpass_at_w0(0.3490658503988659, 6.0)};
  constexpr double TONES[] = {523.25, 1046.5, 783.99, 1567.98};
  for (int k = 0; k < 12; ++k) {
    const double start = 0.045 + 0.072 * static_cast<double>(k);
    Samples tick = noise_band(1411, TICK_BANDS[k % 2], state);
    click_envelope(tick, 13, 0.007);
    mix_at(out, tick, start, 0.34);
    // The tape bends down from 15 % sharp onto the note.
    const double p = TONES[k % 4];
    const Samples tone = layers::enveloped_sine(
        1411, [p](size_t i) { return 1.15 * p + ratio(i, 1410) * (p - 1.15 * p); }, 17, 0.009);
    mix_at(out, tone, start + 0.006, 0.22);
  }

  const Samples thump = layers::enveloped_sine(
      6174, [](size_t i) { return 260.0 - 192.0 * dbl(i) / 6173.0; }, 44, 0.028);
  mix_at_sample(out, thump, 42336, 0.4);

  Samples hiss = noise_sweep(
      3969, 2.2, [](size_t n) { return 3200.0 - 2100.0 * dbl(n) / 3968.0; }, state);
  click_envelope(hiss, 35, 0.02);
  mix_at_sample(out, hiss, 45864, 0.26);
  return out;
}

std::vector<double> synth_paper_rip(uint64_t& state) {
  Samples out(51156, 0.0);

  // The rip rises from 950 Hz to 3100 Hz and flutters at 95 rad/s.
  Samples rip = noise_sweep(
      11907, 1.9, [](size_t n) { return 950.0 + 2150.0 * dbl(n) / 11906.0; }, state);
  shape(rip, [](size_t i) {
    const double t = sample_time(i);
    return layers::window(t, 0.008, 0.17, 0.1) * (0.68 + 0.32 * std::sin(95.0 * t));
  });
  mix_at_sample(out, rip, 1984, 0.44);

  // Torn fibres; the centres cycle 1280, 2060, 1540, 2320, 1800 Hz.
  for (int k = 0; k < 10; ++k) {
    const double centre = 1280.0 + 260.0 * static_cast<double>((3 * k) % 5);
    Samples fibre = noise_band(1411, bandpass_coefficients(centre, 3.4), state);
    click_envelope(fibre, 17, 0.008);
    mix_at(out, fibre, 0.18 + 0.068 * static_cast<double>(k), 0.28);
  }

  const Samples tone = layers::enveloped_sine(
      7938, [](size_t i) { return 420.0 + 1060.0 * std::pow(ratio(i, 7937), 1.4); }, 88, 0.036);
  mix_at_sample(out, tone, 40351, 0.32);
  return out;
}

std::vector<double> synth_prism_click(uint64_t& state) {
  Samples out(51156, 0.0);

  // Thirteen clicks brightening from 2600 Hz to 3500 Hz, each with a short ping.
  constexpr double PINGS[] = {659.25, 880.0, 987.77, 1318.51};
  for (int k = 0; k < 13; ++k) {
    const double u = static_cast<double>(k) / 12.0;
    const size_t onset = seconds_to_samples(0.05 + 0.79 * u);
    Samples click = noise_band(1058, bandpass_coefficients(2600.0 + 900.0 * u, 5.5), state);
    click_envelope(click, 13, 0.005);
    mix_at_sample(out, click, onset, 0.26);
    mix_at_sample(out, ping(3307, TWO_PI * PINGS[k % 4], 0.02, 0.0008), onset, 0.18);
  }

  // E6 and B6.
  const Samples chime = generate(10363, [](size_t i) {
    const double t = sample_time(i);
    return rise(t, 0.001) * std::exp(-t / 0.05) *
           (std::sin(8284.442659369357 * t) + 0.55 * std::sin(12412.621069892488 * t));
  });
  mix_at_sample(out, chime, 40351, 0.28);
  return out;
}

}  // namespace bw
