#pragma once
// Sound synthesis: the one entry that turns a sound id into samples, the finishing chain every
// recipe passes, and the small vocabulary the recipes are written in (noise draws, filters,
// layer adds, oscillator and envelope shapes). Everything is 64-bit and deterministic: the same
// id always yields the same samples.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/rng.h"

namespace bw {

inline constexpr int SAMPLE_RATE = 44100;

// The finished 32-bit mono samples of a sound at SAMPLE_RATE; none for an unknown id or one
// whose recipe is not built.
std::optional<std::vector<float>> synthesize_sound(std::string_view id);

// ---- Sound table and dispatch ----

// Who renders an id: the dispatcher itself before or after the families, or one family.
enum class SoundRenderer {
  BeforeFamilies,
  TvMowerPortalConfetti,
  AsciiPrismSticker,
  ScanFluxShieldDustChroma,
  AbyssSpectrumCollageBloom,
  AfterFamilies,
};

struct SoundEntry {
  std::string_view id;
  uint64_t seed;
  double gain;
  SoundRenderer renderer;
};

// All 71 ids: the selectable ones in their list order, then the three interface sounds.
std::span<const SoundEntry> sound_table();
// Exact, case-sensitive lookup; null for anything else.
const SoundEntry* find_sound_entry(std::string_view id);

// The recipe's raw 64-bit output from the given noise state, before finishing; none when no
// recipe answers. `synthesize_sound` seeds the state from the table and finishes the result.
std::optional<std::vector<double>> render_recipe(std::string_view id, uint64_t& state);

// Normalise, limit at 5/14, apply the gain, limit at 0.84, fade the last 20 ms, convert.
std::vector<float> finish_sound(const std::vector<double>& samples, double gain);
// Peak limiter with a 44-sample linear look-ahead and a 40 ms release; |output| <= threshold.
std::vector<double> lookahead_limiter(const std::vector<double>& x, double threshold);

// ---- Primitives ----

using Samples = std::vector<double>;

inline constexpr double PI = std::numbers::pi;
inline constexpr double TWO_PI = 2.0 * std::numbers::pi;
inline constexpr double RATE = 44100.0;

// One white-noise sample in [-1, 1].
double white_noise_sample(uint64_t& state);
Samples white_noise(size_t n, uint64_t& state);

// The one-pole coefficient c = 1 - exp(-2 pi fc / 44100).
double one_pole_coefficient(double fc);
Samples one_pole_lowpass(const Samples& x, double fc);
// The same filter with a literal coefficient, used unchanged.
Samples one_pole_lowpass_with_coefficient(const Samples& x, double c);
// x minus its one-pole low-pass at fc.
Samples one_pole_highpass(const Samples& x, double fc);

// Second-order section; the coefficients are not pre-divided by a0.
struct BiquadCoefficients {
  double b0, b1, b2, a0, a1, a2;
};

// Band-pass with constant 0 dB peak gain at f0 (Hz) and quality q.
BiquadCoefficients bandpass_coefficients(double f0, double q);

// Direct form I memories; the division by a0 happens at every sample.
struct BiquadState {
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  double step(double x, const BiquadCoefficients& c) {
    const double y = (c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2) / c.a0;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
};

Samples biquad(const Samples& x, const BiquadCoefficients& c);

// Band-pass whose centre moves: coefficients recomputed per sample from f0_at(i), memories kept.
template <class F>
Samples swept_bandpass(const Samples& x, double q, F f0_at) {
  Samples y(x.size());
  BiquadState s;
  for (size_t i = 0; i < x.size(); ++i) y[i] = s.step(x[i], bandpass_coefficients(f0_at(i), q));
  return y;
}

// s * 44100 truncated toward zero, saturating; negative or NaN gives 0.
size_t seconds_to_samples(double s);

// Adds gain * layer into out from the onset, growing out with zeros as needed.
void mix_at_sample(Samples& out, const Samples& layer, size_t start, double gain);
void mix_at(Samples& out, const Samples& layer, double onset_seconds, double gain);

// Time in seconds of sample i of a layer.
inline double sample_time(size_t i) { return static_cast<double>(i) / RATE; }

// Accumulated phase in radians: advance first, then take the sample, so the first sample of a
// sine is sin(2 pi f(0) / 44100), never sin 0.
struct Phase {
  double phi = 0.0;
  double advance(double f) {
    phi = phi + TWO_PI * f / RATE;
    return phi;
  }
};

inline double triangle(double phi) { return 0.6366197723675814 * std::asin(std::sin(phi)); }
// psi counted in cycles.
inline double sawtooth(double psi) { return 2.0 * std::fmod(psi, 1.0) - 1.0; }

// Joined attack and decay: i / A below A, then exp(-(i - A) / 44100 / tau).
inline double env_joined(size_t i, size_t attack, double tau) {
  if (i < attack) return static_cast<double>(i) / static_cast<double>(attack);
  return std::exp(-static_cast<double>(i - attack) / RATE / tau);
}
// Linear attack min(t / a, 1).
inline double rise(double t, double a) { return std::min(t / a, 1.0); }
// Linear release: 1 until t0, 0 at t0 + r.
inline double fall(double t, double t0, double r) {
  return std::max(0.0, 1.0 - std::max(0.0, t - t0) / r);
}

}  // namespace bw
