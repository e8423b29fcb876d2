#pragma once
// Layer shapes the effect sounds share: filtered noise runs, the two joined click envelopes,
// gliding sines, pings and linear windows. Each is a plain loop over the recipe vocabulary in
// dsp.h, evaluated in the order the recipes write their formulas: two shapes that look alike but
// round differently are kept apart, never merged.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "audio/dsp.h"
#include "audio/sounds/recipe_kit.h"

namespace bw::layers {

// n noise samples through a band-pass whose centre follows f0_at(i); draws n samples.
template <class F>
Samples noise_sweep(size_t n, double q, F f0_at, uint64_t& state) {
  return swept_bandpass(white_noise(n, state), q, f0_at);
}

// n noise samples through a fixed band-pass; draws n samples.
inline Samples noise_band(size_t n, const BiquadCoefficients& c, uint64_t& state) {
  return biquad(white_noise(n, state), c);
}

// A band-pass given by its literal coefficients (b1 = 0, b2 = -b0), used unchanged.
constexpr BiquadCoefficients literal_bandpass(double b0, double a0, double a1, double a2) {
  return {b0, 0.0, -b0, a0, a1, a2};
}

// The 0 dB band-pass from a centre held as w0 in radians per sample and the divisor 2Q.
inline BiquadCoefficients bandpass_at_w0(double w0, double two_q) {
  const double alpha = std::sin(w0) / two_q;
  return {alpha, 0.0, -alpha, 1.0 + alpha, -2.0 * std::cos(w0), 1.0 - alpha};
}

// Multiplies the joined attack/decay envelope E(attack, tau) into a layer.
inline void click_envelope(Samples& layer, size_t attack, double tau) {
  shape(layer, [&](size_t i) { return env_joined(i, attack, tau); });
}

// n noise samples through a fixed band-pass under the joined envelope E(attack, tau).
inline Samples noise_click(size_t n, const BiquadCoefficients& c, size_t attack, double tau,
                           uint64_t& state) {
  Samples layer = noise_band(n, c, state);
  click_envelope(layer, attack, tau);
  return layer;
}

// The joined envelope of the scan, flux and chroma sounds: like env_joined, but the decay divides
// once by 44100 tau rather than by 44100 and then by tau, which rounds differently.
inline double env_joined_fused(size_t i, size_t attack, double tau) {
  if (i < attack) return dbl(i) / dbl(attack);
  return std::exp(-dbl(i - attack) / (RATE * tau));
}

// Multiplies env_joined_fused(attack, tau) into a layer.
inline void fused_click_envelope(Samples& layer, size_t attack, double tau) {
  shape(layer, [&](size_t i) { return env_joined_fused(i, attack, tau); });
}

// A sine gliding linearly from `from` to `to` Hz over n samples (ratio i / (n - 1)).
inline Samples glide_sine(size_t n, double from, double to) {
  return accumulated_sine(n, [&](size_t i) { return from + ratio(i, n - 1) * (to - from); });
}

// A sine falling linearly by `drop` Hz over n samples: from - drop i / (n - 1), the product
// taken before the division.
inline Samples falling_sine(size_t n, double from, double drop) {
  const double last = dbl(n - 1);
  return accumulated_sine(n, [=](size_t i) { return from - drop * dbl(i) / last; });
}

// A sine with accumulated phase under the joined envelope E(attack, tau).
template <class F>
Samples enveloped_sine(size_t n, F frequency_at, size_t attack, double tau) {
  Samples layer = accumulated_sine(n, frequency_at);
  click_envelope(layer, attack, tau);
  return layer;
}

// Ping: min(t / a, 1) exp(-t / tau) sin(omega t), a direct sine.
inline Samples ping(size_t n, double omega, double tau, double a) {
  return generate(n, [=](size_t i) {
    const double t = sample_time(i);
    return rise(t, a) * std::exp(-t / tau) * std::sin(omega * t);
  });
}

// Linear attack over a seconds times a linear release from e to e + r seconds.
inline double window(double t, double a, double e, double r) { return rise(t, a) * fall(t, e, r); }

// 1 until r seconds before `end`, falling linearly to 0 at `end`.
inline double end_ramp(double t, double end, double r) {
  return std::min(std::max((end - t) / r, 0.0), 1.0);
}

}  // namespace bw::layers
