#include "audio/stretch.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "audio/dsp.h"
#include "base/numeric.h"

namespace bw {
namespace {

constexpr size_t STRETCH_FADE_OUT_SAMPLES = 529;
constexpr double STRETCH_CLIP = 0.88;
constexpr double QUARTER_TONE = 1.029302236643492;

// The rates of the two parts of the time law for factor s.
struct TimeLaw {
  double r1;
  double r2;
};

TimeLaw time_law(double s) {
  const double r1 = 1.0 + 0.3 * (s - 1.0);
  const double r2 = 0.72 / std::max(1.0 / s - 0.28 / r1, 0.0001);
  return {r1, r2};
}

// In-place radix-2 decimation-in-time transform without scaling. The twiddles of every stage
// come from one table: -2 pi k / W and -2 pi (k N / W) / N are the same double, since N / W is a
// power of two, so this equals computing them in every block.
void fft(std::vector<double>& re, std::vector<double>& im) {
  const size_t n = re.size();
  int bits = 0;
  while ((size_t{1} << bits) < n) ++bits;
  for (size_t k = 0; k < n; ++k) {
    size_t j = 0;
    for (int b = 0; b < bits; ++b) j |= ((k >> b) & 1) << (bits - 1 - b);
    if (j > k) {
      std::swap(re[k], re[j]);
      std::swap(im[k], im[j]);
    }
  }
  std::vector<double> tw_re(n / 2), tw_im(n / 2);
  for (size_t k = 0; k < n / 2; ++k) {
    const double theta = -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
    tw_re[k] = std::cos(theta);
    tw_im[k] = std::sin(theta);
  }
  for (size_t w = 2; w <= n; w *= 2) {
    const size_t half = w / 2;
    const size_t stride = n / w;
    for (size_t s = 0; s < n; s += w) {
      for (size_t k = 0; k < half; ++k) {
        const double c = tw_re[k * stride], d = tw_im[k * stride];
        const size_t a = s + k, b = s + k + half;
        const double br = re[b] * c - im[b] * d;
        const double bi = re[b] * d + im[b] * c;
        re[b] = re[a] - br;
        im[b] = im[a] - bi;
        re[a] = re[a] + br;
        im[a] = im[a] + bi;
      }
    }
  }
}

}  // namespace

double speed_time_map(double t, double s, double d) {
  if (s <= 1.001 || d <= 1.0) return t / std::max(s, 0.01);
  const TimeLaw law = time_law(s);
  const double f = 0.28 * d;
  if (t <= f) return t / law.r1;
  return f / law.r1 + (t - f) / law.r2;
}

size_t stretch_length(size_t n, double s) {
  return saturating_round<size_t>(static_cast<double>(n) / s);
}

double pick_crossover(const std::vector<double>& x) {
  size_t n = 2;
  while (n < x.size()) n *= 2;
  std::vector<double> re(n, 0.0), im(n, 0.0);
  std::copy(x.begin(), x.end(), re.begin());
  fft(re, im);
  const double bin = static_cast<double>(SAMPLE_RATE) / static_cast<double>(n);
  double best = std::numeric_limits<double>::infinity();
  double fc = 150.0;
  for (int l = 0;; ++l) {
    const double f = 70.0 * std::pow(2.0, l / 12.0);
    if (f > 220.0) break;
    const double lo = std::ceil(f / QUARTER_TONE / bin);
    const double hi = std::min(std::floor(f * QUARTER_TONE / bin), static_cast<double>(n / 2));
    double energy = 0.0;
    for (auto k = static_cast<size_t>(lo); static_cast<double>(k) <= hi; ++k) {
      energy += re[k] * re[k] + im[k] * im[k];
    }
    if (energy < best) {
      best = energy;
      fc = f;
    }
  }
  return fc;
}

std::vector<double> zero_phase_biquad(const std::vector<double>& x, double f0, FilterKind kind) {
  const double w0 = 2.0 * std::numbers::pi * f0 / static_cast<double>(SAMPLE_RATE);
  const double cw = std::cos(w0);
  const double alpha = std::sin(w0) / std::sqrt(2.0);
  double b0, b1;
  if (kind == FilterKind::LowPass) {
    b0 = (1.0 - cw) / 2.0;
    b1 = 1.0 - cw;
  } else {
    b0 = (1.0 + cw) / 2.0;
    b1 = -(1.0 + cw);
  }
  const double b2 = b0, a0 = 1.0 + alpha, a1 = -2.0 * cw, a2 = 1.0 - alpha;
  const size_t n = x.size();
  // One direct-form-I pass from zero state, over the samples in the order `index` gives.
  auto pass = [&](const std::vector<double>& in, auto index) {
    std::vector<double> out(n);
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (size_t k = 0; k < n; ++k) {
      const size_t i = index(k);
      const double y = (b0 * in[i] + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2) / a0;
      x2 = x1;
      x1 = in[i];
      y2 = y1;
      y1 = y;
      out[i] = y;
    }
    return out;
  };
  const auto forward = pass(x, [](size_t k) { return k; });
  return pass(forward, [n](size_t k) { return n - 1 - k; });
}

std::vector<double> wsola_stretch(const std::vector<double>& x, double s, size_t target,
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
  const TimeLaw law = time_law(s);
  const double knee = 0.28 * static_cast<double>(n) / law.r1;
  auto nominal = [&](size_t o) -> size_t {
    const double od = static_cast<double>(o);
    double v;
    if (plain) {
      v = od * s;
    } else if (od <= knee) {
      v = od * law.r1;
    } else {
      v = (od - knee) * law.r2 + 0.28 * static_cast<double>(n);
    }
    return saturating_round<size_t>(v);
  };

  const size_t terms = (w + p.correlation_stride - 1) / p.correlation_stride;
  const size_t last_start = padded_len - w;
  // Samples past the padded input read as silence; the reference segment is not bounded by the
  // search range, so it is checked here rather than trusted.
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

std::vector<float> stretch_sound(const std::vector<float>& samples, double s) {
  const std::vector<double> x(samples.begin(), samples.end());
  const size_t target = stretch_length(x.size(), s);
  if (x.empty() || target == 0) return {};
  const double fc = pick_crossover(x);
  const auto low =
      wsola_stretch(zero_phase_biquad(x, fc, FilterKind::LowPass), s, target, WSOLA_LOW_BAND);
  const auto high =
      wsola_stretch(zero_phase_biquad(x, fc, FilterKind::HighPass), s, target, WSOLA_HIGH_BAND);
  std::vector<double> y(target);
  for (size_t i = 0; i < target; ++i) y[i] = low[i] + high[i];
  const size_t fade = std::min(target, STRETCH_FADE_OUT_SAMPLES);
  for (size_t c = 0; c < fade; ++c) {
    y[target - 1 - c] *= static_cast<double>(c) / static_cast<double>(fade);
  }
  std::vector<float> out(target);
  for (size_t i = 0; i < target; ++i) {
    out[i] = static_cast<float>(std::clamp(y[i], -STRETCH_CLIP, STRETCH_CLIP));
  }
  return out;
}

}  // namespace bw
