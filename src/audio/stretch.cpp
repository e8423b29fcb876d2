#include "audio/stretch.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <system_error>
#include <thread>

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
  // j runs through the bit reversals of k by adding one at its top bit with the carry going down.
  for (size_t k = 0, j = 0; k < n; ++k) {
    if (j > k) {
      std::swap(re[k], re[j]);
      std::swap(im[k], im[j]);
    }
    size_t bit = n >> 1;
    while (bit != 0 && (j & bit) != 0) {
      j ^= bit;
      bit >>= 1;
    }
    j |= bit;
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

// Candidates scored side by side: each lane adds its terms in the same order as a loop over one
// candidate would, so the scores are the same doubles, only computed several at a time.
constexpr size_t LANES = 4;
constexpr size_t BLOCK = 4 * LANES;
using Lane = double __attribute__((vector_size(LANES * sizeof(double))));

template <bool CONTIGUOUS>
[[gnu::always_inline]] inline void load_lane(Lane& v, const double* p, size_t gap) {
  if constexpr (CONTIGUOUS) {
    std::memcpy(&v, p, sizeof v);
  } else {
    for (size_t l = 0; l < LANES; ++l) v[l] = p[l * gap];
  }
}

// Sums over the terms of BLOCK candidates, candidate i's term m at p[i gap + m term_gap]: with a
// factor per term (dot products), else of the squares (energies).
template <bool DOT>
[[gnu::always_inline]] inline void add_term(Lane& sum, const Lane& v, double factor) {
  if constexpr (DOT) {
    sum += factor * v;
  } else {
    sum += v * v;
  }
}

// Sums over the terms of BLOCK candidates, candidate i's term m at p[i gap + m term_gap]: with a
// factor per term (dot products), else of the squares (energies). Four separate sums keep the
// additions of neighbouring lanes from waiting on each other.
template <bool CONTIGUOUS, bool DOT>
[[gnu::always_inline]] inline void sum_block(const double* p, size_t gap, size_t term_gap,
                                             const double* factors, size_t terms, double* out) {
  const size_t next = LANES * gap;
  Lane s0{}, s1{}, s2{}, s3{};
  for (size_t m = 0; m < terms; ++m, p += term_gap) {
    const double a = DOT ? factors[m] : 0.0;
    Lane v0, v1, v2, v3;
    load_lane<CONTIGUOUS>(v0, p, gap);
    load_lane<CONTIGUOUS>(v1, p + next, gap);
    load_lane<CONTIGUOUS>(v2, p + 2 * next, gap);
    load_lane<CONTIGUOUS>(v3, p + 3 * next, gap);
    add_term<DOT>(s0, v0, a);
    add_term<DOT>(s1, v1, a);
    add_term<DOT>(s2, v2, a);
    add_term<DOT>(s3, v3, a);
  }
  std::memcpy(out, &s0, sizeof s0);
  std::memcpy(out + LANES, &s1, sizeof s1);
  std::memcpy(out + 2 * LANES, &s2, sizeof s2);
  std::memcpy(out + 3 * LANES, &s3, sizeof s3);
}

// sqrt of each candidate's energy, floored at 1e-9, for every start 0 ... count - 1 (and unused
// values up to the next whole block). A start's energy is the same on every hop that searches it.
__attribute__((target_clones("avx2", "default"))) void candidate_norms(const double* xp,
                                                                       size_t count, size_t stride,
                                                                       size_t terms, double* out) {
  for (size_t k = 0; k < count; k += BLOCK) {
    sum_block<true, false>(xp + k, 1, stride, nullptr, terms, out + k);
    for (size_t i = k; i < k + BLOCK; ++i) out[i] = std::max(std::sqrt(out[i]), 1e-9);
  }
}

// The input laid out so that neighbouring candidates sit next to each other: when the stride is
// a multiple of the candidate step, row q holds samples q, q + step, q + 2 step, ..., and
// candidate c = q + a step reads row q from a on, term m at a + m stride / step (with step 1 the
// row is the input itself). Otherwise the one row is the input, read with gaps.
struct CandidateRows {
  const double* input;
  std::vector<double> storage;
  size_t row_len = 0;
  size_t row_step;  // input samples between the entries of a row
  size_t lane_gap;  // row entries between neighbouring candidates
  size_t term_gap;  // row entries between the terms of one candidate

  const double* row(size_t q) const {
    return storage.empty() ? input : storage.data() + q * row_len;
  }
};

// `xp` ends in at least BLOCK x step zeros, read only by the unused lanes of a last block.
CandidateRows candidate_rows(const std::vector<double>& xp, size_t step, size_t stride) {
  CandidateRows rows;
  rows.input = xp.data();
  const bool grouped = stride % step == 0;
  rows.row_step = grouped ? step : 1;
  rows.lane_gap = grouped ? 1 : step;
  rows.term_gap = grouped ? stride / step : stride;
  if (rows.row_step > 1) {
    rows.row_len = xp.size() / rows.row_step;
    rows.storage.resize(rows.row_len * rows.row_step);
    for (size_t q = 0; q < rows.row_step; ++q) {
      double* row = rows.storage.data() + q * rows.row_len;
      for (size_t j = 0; j < rows.row_len; ++j) row[j] = xp[q + j * rows.row_step];
    }
  }
  return rows;
}

// Dot products with the reference terms of `count` candidates one candidate step apart from `lo`
// on; the slots up to the next whole block past `count` get unused values.
__attribute__((target_clones("avx2", "default"))) void candidate_dots(
    const CandidateRows& rows, size_t lo, size_t count, const std::vector<double>& ref_terms,
    double* dots) {
  const double* x = rows.row(lo % rows.row_step) + lo / rows.row_step;
  for (size_t k = 0; k < count; k += BLOCK) {
    const double* p = x + k * rows.lane_gap;
    if (rows.lane_gap == 1) {
      sum_block<true, true>(p, 1, rows.term_gap, ref_terms.data(), ref_terms.size(), dots + k);
    } else {
      sum_block<false, true>(p, rows.lane_gap, rows.term_gap, ref_terms.data(), ref_terms.size(),
                             dots + k);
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
  // One direct-form-I pass from zero state, over the samples in the order `index` gives. Each
  // sample is read before its place is written, so `out` may be `in`.
  auto pass = [&](const std::vector<double>& in, std::vector<double>& out, auto index) {
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (size_t k = 0; k < n; ++k) {
      const size_t i = index(k);
      const double v = in[i];
      const double y = (b0 * v + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2) / a0;
      x2 = x1;
      x1 = v;
      y2 = y1;
      y1 = y;
      out[i] = y;
    }
  };
  std::vector<double> out(n);
  pass(x, out, [](size_t k) { return k; });
  pass(out, out, [n](size_t k) { return n - 1 - k; });
  return out;
}

std::vector<double> wsola_stretch(const std::vector<double>& x, double s, size_t target,
                                  const WsolaParams& p) {
  const size_t n = x.size();
  const size_t w = p.window, h = p.hop, r = p.tolerance;
  const size_t cs = p.candidate_step, st = p.correlation_stride;
  std::vector<double> window(w);
  for (size_t j = 0; j < w; ++j) {
    window[j] = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(j) /
                                     static_cast<double>(w));
  }
  const size_t padded_len = n + w + h + 2 * r;
  // Zeros past the padded input for the unused lanes of the last block of candidates.
  std::vector<double> xp(padded_len + BLOCK * std::max(cs, st), 0.0);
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

  const size_t terms = (w + st - 1) / st;
  const size_t last_start = padded_len - w;
  // Samples past the padded input read as silence; the reference segment is not bounded by the
  // search range, so it is checked here rather than trusted.
  auto at = [&](size_t i) { return i < padded_len ? xp[i] : 0.0; };

  std::vector<double> norms(last_start + 1 + BLOCK);
  candidate_norms(xp.data(), last_start + 1, st, terms, norms.data());
  const CandidateRows rows = candidate_rows(xp, cs, st);
  std::vector<double> ref_terms(terms), dots(2 * r / cs + 1 + BLOCK);

  size_t g_prev = 0;
  for (size_t o = 0; o < target; o += h) {
    size_t g = 0;
    if (o > 0) {
      const size_t pos = nominal(o);
      const size_t lo = std::min(pos > r ? pos - r : 0, last_start);
      const size_t hi = std::max(std::min(pos + r, last_start), lo);
      const size_t ref = g_prev + h;
      for (size_t m = 0; m < terms; ++m) ref_terms[m] = at(ref + m * st);
      const size_t count = (hi - lo) / cs + 1;
      candidate_dots(rows, lo, count, ref_terms, dots.data());
      double best = -std::numeric_limits<double>::infinity();
      g = lo;
      for (size_t k = 0; k < count; ++k) {
        const size_t c = lo + k * cs;
        double score = dots[k] / norms[c];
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

  for (size_t i = 0; i < target; ++i) acc[i] = wsum[i] > 1e-6 ? acc[i] / wsum[i] : acc[i];
  acc.resize(target);
  return acc;
}

std::vector<float> stretch_sound(const std::vector<float>& samples, double s) {
  const std::vector<double> x(samples.begin(), samples.end());
  const size_t target = stretch_length(x.size(), s);
  if (x.empty() || target == 0) return {};
  const double fc = pick_crossover(x);
  // The bands are independent until they are added: the high band, the larger share of the work,
  // runs on a thread of its own while this one does the low band. Without the thread both run
  // here, one after the other, with the same result.
  std::vector<double> high;
  auto stretch_high = [&] {
    high =
        wsola_stretch(zero_phase_biquad(x, fc, FilterKind::HighPass), s, target, WSOLA_HIGH_BAND);
  };
  std::thread helper;
  try {
    helper = std::thread(stretch_high);
  } catch (const std::system_error&) {
  }
  std::vector<double> y =
      wsola_stretch(zero_phase_biquad(x, fc, FilterKind::LowPass), s, target, WSOLA_LOW_BAND);
  if (helper.joinable()) {
    helper.join();
  } else {
    stretch_high();
  }
  for (size_t i = 0; i < target; ++i) y[i] += high[i];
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
