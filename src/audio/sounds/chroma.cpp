// Sounds of the chroma effect: tones only, so each is the same whatever the seed. No layer runs
// past the end of its output.

#include "audio/sounds/chroma.h"

#include <algorithm>
#include <cmath>

#include "audio/dsp.h"
#include "audio/sounds/layer_shapes.h"
#include "audio/sounds/recipe_kit.h"

namespace bw {

using layers::fused_click_envelope;
using layers::ping;

namespace {

constexpr double DIVISION_NOTES[] = {523.25, 659.25, 783.99, 1046.5, 1318.51, 1567.98};

struct Ripple {
  double start, sweep_hz, ping_hz;
};
constexpr Ripple RIPPLES[] = {
    {0.11, 240.0, 1174.66},
    {0.29, 285.0, 1567.98},
    {0.47, 330.0, 1975.53},
};

// The closing C6 major chord, 10363 samples, direct sines under one decay.
Samples closing_chord(double tau) {
  return generate(10363, [=](size_t i) {
    const double t = sample_time(i);
    return std::min(t / 0.0012, 1.0) * std::exp(-t / tau) *
           (std::sin(6575.353423963437 * t) + 0.55 * std::sin(8284.442659369357 * t) +
            0.45 * std::sin(9851.908897951447 * t));
  });
}

}  // namespace

std::vector<double> synth_rgb_mitosis(uint64_t&) {
  Samples out(49392, 0.0);

  // Pops cycle through the division notes and move up a major third halfway.
  for (int k = 0; k < 24; ++k) {
    const double p = static_cast<double>(k) / 23.0;
    const double note = DIVISION_NOTES[k % 6];
    const double f = k < 12 ? note : 1.25 * note;
    double phi = 0.0;
    const Samples pop = generate(2293, [&](size_t i) {
      const double t = sample_time(i);
      phi = phi + (1.0 + 0.28 * std::exp(-t / 0.003)) * TWO_PI * f / RATE;
      return std::min(t / 0.0008, 1.0) * (std::exp(-t / 0.014) * std::sin(phi) +
                                          0.25 * std::exp(-t / 0.006) * std::sin(2.0 * phi));
    });
    mix_at(out, pop, 0.105 + 0.75 * std::pow(p, 0.9), 0.25 * (0.65 + 0.35 * std::sin(PI * p)));
  }

  mix_at_sample(out, closing_chord(0.052), 38808, 0.26);
  return out;
}

std::vector<double> synth_triad_orbit(uint64_t&) {
  Samples out(48510, 0.0);

  // C5, E5, G5, each swelling in turn a third of a turn apart.
  const Samples orbit = generate(39690, [](size_t i) {
    const double t = sample_time(i);
    const double m1 = 0.55 + 0.45 * std::sin(9.5 * t);
    const double m2 = 0.55 + 0.45 * std::sin(9.5 * t + 2.094);
    const double m3 = 0.55 + 0.45 * std::sin(9.5 * t + 4.188);
    return (0.45 * m1 * std::sin(3287.6767119817187 * t) +
            0.4 * m2 * std::sin(4142.189913758142 * t) +
            0.38 * m3 * std::sin(4925.954448975724 * t)) *
           fall(t, 0.7, 0.2) * std::min(t / 0.08, 1.0);
  });
  mix_at_sample(out, orbit, 3528, 0.3);

  // G6 and C7 in turn.
  for (int k = 0; k < 7; ++k) {
    const double w = k % 2 == 0 ? 9851.908897951447 : 13150.706847926875;
    mix_at(out, ping(2557, w, 0.015, 0.001), 0.14 + 0.11 * static_cast<double>(k), 0.16);
  }

  mix_at_sample(out, closing_chord(0.054), 37926, 0.25);
  return out;
}

std::vector<double> synth_chladni_wave(uint64_t&) {
  Samples out(48510, 0.0);

  // G4, D5, D6.
  const Samples drone = generate(43659, [](size_t i) {
    const double t = sample_time(i);
    return (0.5 * std::sin(2463.0086404143976 * t) + 0.35 * std::sin(3690.303226465787 * t) +
            0.18 * std::sin(7380.606452931574 * t)) *
           fall(t, 0.72, 0.27) * std::min(t / 0.06, 1.0);
  });
  mix_at_sample(out, drone, 2646, 0.24);

  for (const Ripple& r : RIPPLES) {
    const double h = r.sweep_hz;
    Samples sweep = accumulated_sine(
        6174, [=](size_t i) { return h + std::pow(ratio(i, 6173), 1.4) * (0.45 * h - h); });
    fused_click_envelope(sweep, 44, 0.032);
    mix_at(out, sweep, r.start, 0.24);
    mix_at(out, ping(6174, TWO_PI * r.ping_hz, 0.028, 0.001), r.start, 0.18);
  }

  // Sparkles arch up an octave and back.
  for (int k = 0; k < 14; ++k) {
    const double q = static_cast<double>(k) / 13.0;
    const double f = 783.99 + 784.0 * std::sin(PI * q);
    const Samples sparkle = generate(1852, [=](size_t i) {
      const double t = sample_time(i);
      return std::min(t / 0.0008, 1.0) * std::exp(-t / 0.011) * std::sin(TWO_PI * f * t);
    });
    mix_at(out, sparkle, 0.16 + 0.86 * q, 0.22);
  }
  return out;
}

}  // namespace bw
