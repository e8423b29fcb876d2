#pragma once
// Small probes for the per-effect sound tests: raw recipe output for a seed, tone power and peak
// pitch in a window, silent and seed-independent stretches, regression fingerprints, and the
// table-driven checks built on them.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "audio/dsp.h"
#include "settings/catalog.h"
#include "sound_style_checks.h"

namespace bw::spot {

// The recipe's 64-bit output before finishing, from the id's own seed or a given one.
inline Samples raw(const std::string& id) {
  uint64_t state = find_sound_entry(id)->seed;
  return render_recipe(id, state).value();
}
inline Samples raw_with_seed(const std::string& id, uint64_t seed) {
  return render_recipe(id, seed).value();
}

// Goertzel power of one frequency over samples [from, to).
template <class T>
double tone_power(const std::vector<T>& x, size_t from, size_t to, double hz) {
  const double coeff = 2.0 * std::cos(TWO_PI * hz / RATE);
  double s1 = 0.0, s2 = 0.0;
  for (size_t i = from; i < to; ++i) {
    const double s0 = static_cast<double>(x[i]) + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  return s1 * s1 + s2 * s2 - coeff * s1 * s2;
}

// The tone stands out against its neighbours 5 % below and above.
template <class T>
void expect_tone(const std::string& what, const std::vector<T>& x, size_t from, size_t to,
                 double hz) {
  const double at = tone_power(x, from, to, hz);
  EXPECT_GT(at, 10.0 * tone_power(x, from, to, hz * 0.95)) << what << " " << hz;
  EXPECT_GT(at, 10.0 * tone_power(x, from, to, hz * 1.05)) << what << " " << hz;
}

// Samples [from, to) are exactly zero and, when `sounds_at` is inside x, x[sounds_at] is not.
inline void expect_silent(const std::string& id, const Samples& x, size_t from, size_t to,
                          size_t sounds_at) {
  ASSERT_LE(to, x.size()) << id;
  for (size_t i = from; i < to; ++i) ASSERT_EQ(x[i], 0.0) << id << " at " << i;
  if (sounds_at < x.size()) {
    EXPECT_NE(x[sounds_at], 0.0) << id << " at " << sounds_at;
  }
}

// Samples [from, to) are bit-identical in a and b.
inline void expect_same(const std::string& id, const Samples& a, const Samples& b, size_t from,
                        size_t to) {
  ASSERT_EQ(a.size(), b.size()) << id;
  for (size_t i = from; i < to; ++i) ASSERT_EQ(a[i], b[i]) << id << " at " << i;
}

// The frequency in [lo, hi] (stepped by `step` Hz) with the most power over [from, to).
template <class T>
double peak_hz(const std::vector<T>& x, size_t from, size_t to, double lo, double hi, double step) {
  double best_hz = lo, best = -1.0;
  for (double hz = lo; hz <= hi; hz += step) {
    const double p = tone_power(x, from, to, hz);
    if (p > best) {
      best = p;
      best_hz = hz;
    }
  }
  return best_hz;
}

// FNV-1a over the float bytes of a finished sound, a regression fingerprint as in sounds_test.
inline uint64_t fingerprint(const std::vector<float>& x) {
  uint64_t h = 0xcbf29ce484222325ull;
  const auto* bytes = reinterpret_cast<const unsigned char*>(x.data());
  for (size_t i = 0; i < x.size() * sizeof(float); ++i) {
    h ^= bytes[i];
    h *= 0x100000001b3ull;
  }
  return h;
}

// Index of the loudest of the candidate frequencies over samples [from, to).
template <class T>
size_t loudest_of(const std::vector<T>& x, size_t from, size_t to, const std::vector<double>& hz) {
  size_t best = 0;
  for (size_t n = 1; n < hz.size(); ++n) {
    if (tone_power(x, from, to, hz[n]) > tone_power(x, from, to, hz[best])) best = n;
  }
  return best;
}

// A short layer added at a sample onset.
struct Event {
  size_t onset, length;
};

// After the early layers end, exactly the events sound: silence outside them, sound at each
// event's second sample (its envelope starts at 0).
inline void expect_only_events(const std::string& id, const Samples& x, size_t from,
                               const std::vector<Event>& events) {
  std::vector<bool> covered(x.size(), false);
  for (const Event& e : events) {
    ASSERT_LE(e.onset + e.length, x.size()) << id;
    std::fill(covered.begin() + e.onset, covered.begin() + e.onset + e.length, true);
  }
  for (size_t i = from; i < x.size(); ++i) {
    if (!covered[i]) {
      ASSERT_EQ(x[i], 0.0) << id << " at " << i;
    }
  }
  for (const Event& e : events) {
    if (e.onset > from) {
      EXPECT_NE(x[e.onset + 1], 0.0) << id << " at " << e.onset;
    }
  }
}

// Raw output is exactly zero on [from, to) and, when inside the sound, sounds at `sounds_at`.
struct Gap {
  const char* id;
  size_t from, to;
  size_t sounds_at;
};

inline void expect_gaps(std::span<const Gap> gaps) {
  for (const Gap& g : gaps) expect_silent(g.id, raw(g.id), g.from, g.to, g.sounds_at);
}

// A stretch where no noise layer sounds: the raw output on [from, to) is the same for the id's
// own seed and for that seed plus `seed_offset`.
struct Window {
  const char* id;
  size_t from, to;
};

inline void expect_seed_free(std::span<const Window> windows, uint64_t seed_offset) {
  for (const Window& w : windows) {
    const uint64_t seed = find_sound_entry(w.id)->seed;
    expect_same(w.id, raw_with_seed(w.id, seed), raw_with_seed(w.id, seed + seed_offset), w.from,
                w.to);
  }
}

// Partials that stand out in [from, to) of the finished sound.
struct Tone {
  const char* id;
  size_t from, to;
  std::vector<double> partials;
};

inline void expect_tones(std::span<const Tone> tones) {
  for (const Tone& t : tones) {
    const std::vector<float> x = synthesize_sound(t.id).value();
    for (double hz : t.partials) expect_tone(t.id, x, t.from, t.to, hz);
  }
}

// The finished sounds keep their regression fingerprints; a mismatch prints the new one.
inline void expect_fingerprints(std::span<const std::pair<const char*, uint64_t>> expected) {
  for (const auto& [id, hash] : expected) {
    const uint64_t got = fingerprint(synthesize_sound(id).value());
    EXPECT_EQ(got, hash) << id << std::hex << " 0x" << got;
  }
}

}  // namespace bw::spot
