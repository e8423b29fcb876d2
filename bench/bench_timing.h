#pragma once
// The benchmarks' one timer, the mean wall time of a call in microseconds, and their percentiles.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace bw {

template <class F>
double micros_per_call(int calls, F&& f) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) f(i);
  const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / calls;
}

// The value at rank ceil(p * n) of the sorted samples (the median at p = 0.5); 0 without any.
inline double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t rank = size_t(std::max(1.0, std::ceil(p * double(v.size()))));
  return v[std::min(rank, v.size()) - 1];
}

}  // namespace bw
