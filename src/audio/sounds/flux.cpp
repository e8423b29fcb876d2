// Sounds of the flux effect. Layer order is draw order, so it must not change; no layer runs past
// the end of its output.

#include "audio/sounds/flux.h"

#include <algorithm>
#include <cmath>

#include "audio/dsp.h"
#include "audio/sounds/layer_shapes.h"
#include "audio/sounds/recipe_kit.h"

namespace bw {

using layers::fused_click_envelope;

namespace {

// A closing bell of two direct partials with their own decays.
Samples bell(size_t n, double attack, double w1, double tau1, double level2, double w2,
             double tau2) {
  return generate(n, [=](size_t i) {
    const double t = sample_time(i);
    return std::min(t / attack, 1.0) * (std::exp(-t / tau1) * std::sin(w1 * t) +
                                        level2 * std::exp(-t / tau2) * std::sin(w2 * t));
  });
}

}  // namespace

std::vector<double> synth_flux_spire(uint64_t& state) {
  Samples out(45864, 0.0);

  // The centre follows the noise index, so it reaches 5400 Hz exactly on the last sample.
  Samples hiss = swept_bandpass(white_noise(34839, state), 2.2, [](size_t n) {
    return 1900.0 + 3500.0 * std::pow(ratio(n, 34838), 1.35);
  });
  shape(hiss, [](size_t i) {
    const double t = sample_time(i);
    return fall(t, 0.63, 0.16) * (0.45 + 0.55 * std::min(t / 0.62, 1.0)) * std::min(t / 0.1, 1.0);
  });
  mix_at_sample(out, hiss, 2205, 0.34);

  // A4, E5, A5 rising together by 8 %.
  constexpr double W1 = 2764.601535159018;
  constexpr double W2 = 4142.189913758142;
  constexpr double W3 = 5529.203070318036;
  double phi1 = 0.0, phi2 = 0.0, phi3 = 0.0;
  const Samples chord = generate(36603, [&](size_t i) {
    const double t = sample_time(i);
    const double g = 1.0 + 0.08 * std::pow(std::min(t / 0.76, 1.0), 1.8);
    phi1 = phi1 + g * W1 / RATE;
    phi2 = phi2 + g * W2 / RATE;
    phi3 = phi3 + g * W3 / RATE;
    return (0.5 * std::sin(phi1) + 0.34 * std::sin(phi2) + 0.22 * std::sin(phi3)) *
           fall(t, 0.64, 0.19) * std::min(t / 0.11, 1.0);
  });
  mix_at_sample(out, chord, 1323, 0.26);

  mix_at_sample(out, bell(9437, 0.001, 11058.406140636072, 0.042, 0.35, 16568.75965503257, 0.02),
                36162, 0.32);
  return out;
}

std::vector<double> synth_silver_etch(uint64_t& state) {
  Samples out(44982, 0.0);

  Samples hiss = one_pole_highpass(white_noise(33516, state), 3200.0);
  shape(hiss, [](size_t i) {
    const double t = sample_time(i);
    return fall(t, 0.6, 0.16) * std::min(t / 0.08, 1.0);
  });
  mix_at_sample(out, hiss, 1764, 0.22);

  Samples drone = accumulated_sine(
      34398, [](size_t i) { return 96.0 - 44.0 * std::pow(ratio(i, 34397), 1.4); });
  shape(drone, [](size_t i) {
    const double t = sample_time(i);
    return fall(t, 0.6, 0.18) * std::min(t / 0.09, 1.0);
  });
  mix_at_sample(out, drone, 1764, 0.36);

  // Stipples climb in pitch and level.
  for (int k = 0; k < 15; ++k) {
    const double p = static_cast<double>(k) / 14.0;
    Samples stipple =
        biquad(white_noise(617, state), bandpass_coefficients(2600.0 + 2200.0 * p, 4.5));
    fused_click_envelope(stipple, 26, 0.0035);
    mix_at(out, stipple, 0.095 + 0.665 * p, 0.14 * (0.5 + 0.5 * p));
  }

  Samples etch = accumulated_sine(7938, [](size_t i) { return 1320.0 - 660.0 * dbl(i) / 7937.0; });
  fused_click_envelope(etch, 35, 0.028);
  mix_at_sample(out, etch, 35280, 0.3);
  return out;
}

std::vector<double> synth_dipole_hum(uint64_t& state) {
  Samples out(46746, 0.0);

  // Two voices a fifth apart whose beating detune closes as they rise.
  double phi1 = 0.0, phi2 = 0.0;
  const Samples dipole = generate(36603, [&](size_t i) {
    const double t = sample_time(i);
    const double v = std::min(t / 0.78, 1.0);
    const double f = 523.25 + 260.0 * std::pow(v, 1.55);
    const double d = 6.5 * (1.0 - v);
    phi1 = phi1 + TWO_PI * (f - d) / RATE;
    phi2 = phi2 + TWO_PI * (1.5 * f + d) / RATE;
    return (0.58 * std::sin(phi1) + 0.38 * std::sin(phi2)) * std::min(t / 0.11, 1.0) *
           fall(t, 0.66, 0.17);
  });
  mix_at_sample(out, dipole, 1764, 0.28);

  Samples hiss = swept_bandpass(white_noise(33516, state), 1.8, [](size_t i) {
    return 1400.0 + 2800.0 * std::min(sample_time(i) / 0.76, 1.0);
  });
  shape(hiss, [](size_t i) { return std::sin(PI * std::min(sample_time(i) / 0.76, 1.0)); });
  mix_at_sample(out, hiss, 3087, 0.2);

  mix_at_sample(out, bell(9437, 0.0012, 9851.908897951447, 0.052, 0.4, 14761.212905863147, 0.026),
                37044, 0.34);
  return out;
}

}  // namespace bw
