#pragma once
// The straightforward form of the two-band stretch, one candidate at a time, kept as the yardstick
// the production form is compared with (output and speed).

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "audio/stretch.h"
#include "base/numeric.h"

namespace bw::reference {

inline std::vector<double> wsola_stretch(const std::vector<double>& x, double s, size_t target,
                                         const WsolaParams& p) {
  const size_t n = x.size();
  const size_t w = p.window, h = p.hop, r = p.tolerance;
  std::vector<double> window(w);
  for (size_t j = 0; j < w; ++j) {
    window[j] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(j) /
                                     static_cast<double>(w));
  }
  const size_t padded_len = n + w + h + 2 * r;
  std::vector<double> xp(padded_len, 0.0);
  std::copy(x.begin(), x.end(), xp.begin());
  std::vector<double> acc(target + w, 0.0), wsum(target + w, 0.0);

  const bool plain = n < 2 || s <= 1.001;
  const double r1 = 1.0 + 0.3 * (s - 1.0);
  const double r2 = 0.72 / std::max(1.0 / s - 0.28 / r1, 0.0001);
  const double knee = 0.28 * static_cast<double>(n) / r1;
  auto nominal = [&](size_t o) -> size_t {
    const double od = static_cast<double>(o);
    double v;
    if (plain) {
      v = od * s;
    } else if (od <= knee) {
      v = od * r1;
    } else {
      v = (od - knee) * r2 + 0.28 * static_cast<double>(n);
    }
    return saturating_round<size_t>(v);
  };

  const size_t terms = (w + p.correlation_stride - 1) / p.correlation_stride;
  const size_t last_start = padded_len - w;
  auto at = [&](size_t i) { return i < padded_len ? xp[i] : 0.0; };

  size_t g_prev = 0;
  for (size_t o = 0; o < target; o += h) {
    size_t g = 0;
    if (o > 0) {
      const size_t pos = nominal(o);
      const size_t lo = std::min(pos > r ? pos - r : 0, last_start);
      const size_t hi = std::max(std::min(pos + r, last_start), lo);
      const size_t ref = g_prev + h;
      double best = -std::numeric_limits<double>::infinity();
      g = lo;
      for (size_t c = lo; c <= hi; c += p.candidate_step) {
        double dot = 0.0, energy = 0.0;
        for (size_t m = 0; m < terms; ++m) {
          const double v = xp[c + m * p.correlation_stride];
          dot += at(ref + m * p.correlation_stride) * v;
          energy += v * v;
        }
        double score = dot / std::max(std::sqrt(energy), 1e-9);
        if (score > 0.0) {
          const double off =
              (static_cast<double>(c) - static_cast<double>(pos)) / static_cast<double>(r);
          score *= 1.0 - 0.12 * off * off;
        }
        if (score > best) {
          best = score;
          g = c;
        }
      }
    }
    for (size_t j = 0; j < w; ++j) {
      acc[o + j] += xp[g + j] * window[j];
      wsum[o + j] += window[j];
    }
    g_prev = g;
  }

  std::vector<double> y(target);
  for (size_t i = 0; i < target; ++i) y[i] = wsum[i] > 1e-6 ? acc[i] / wsum[i] : acc[i];
  return y;
}

// stretch_sound with the band stretches above.
inline std::vector<float> stretch_sound(const std::vector<float>& samples, double s) {
  const std::vector<double> x(samples.begin(), samples.end());
  const size_t target = stretch_length(x.size(), s);
  if (x.empty() || target == 0) return {};
  const double fc = pick_crossover(x);
  const auto low = reference::wsola_stretch(zero_phase_biquad(x, fc, FilterKind::LowPass), s,
                                            target, WSOLA_LOW_BAND);
  const auto high = reference::wsola_stretch(zero_phase_biquad(x, fc, FilterKind::HighPass), s,
                                             target, WSOLA_HIGH_BAND);
  std::vector<double> y(target);
  for (size_t i = 0; i < target; ++i) y[i] = low[i] + high[i];
  const size_t fade = std::min(target, size_t{529});
  for (size_t c = 0; c < fade; ++c) {
    y[target - 1 - c] *= static_cast<double>(c) / static_cast<double>(fade);
  }
  std::vector<float> out(target);
  for (size_t i = 0; i < target; ++i) out[i] = static_cast<float>(std::clamp(y[i], -0.88, 0.88));
  return out;
}

}  // namespace bw::reference
