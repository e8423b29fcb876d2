#pragma once
// Small helpers the recipes share: generating a layer from a per-sample formula and shaping a
// layer with an envelope. Only evaluation order matters here, so both are plain loops.

#include <cmath>
#include <cstddef>

#include "audio/dsp.h"

namespace bw {

// A layer of n samples, sample i = sample_at(i).
template <class F>
Samples generate(size_t n, F sample_at) {
  Samples out(n);
  for (size_t i = 0; i < n; ++i) out[i] = sample_at(i);
  return out;
}

// Multiplies sample i of the layer by envelope(i).
template <class F>
void shape(Samples& layer, F envelope) {
  for (size_t i = 0; i < layer.size(); ++i) layer[i] = layer[i] * envelope(i);
}

// A sine with accumulated phase, frequency f(i) in Hz.
template <class F>
Samples accumulated_sine(size_t n, F frequency_at) {
  Phase p;
  return generate(n, [&](size_t i) { return std::sin(p.advance(frequency_at(i))); });
}

// A fixed-frequency sine at layer time t: sin(2 pi f t).
inline double fixed_sine(double f, double t) { return std::sin(TWO_PI * f * t); }

// A sample index as a 64-bit float, for laws such as 60 * i / 2204.
inline double dbl(size_t i) { return static_cast<double>(i); }

// Ramp i / d as a 64-bit value, for sample-count laws such as i / (N - 1).
inline double ratio(size_t i, size_t d) { return static_cast<double>(i) / static_cast<double>(d); }

}  // namespace bw
