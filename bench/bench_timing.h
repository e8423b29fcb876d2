#pragma once
// The benchmarks' timers, in microseconds per call: the mean over a run, and the median over
// batches, which a stray stall on a busy machine does not move; their percentiles; and the
// machine's load to print beside them.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/thread.h"

namespace bw {

template <class F>
double micros_per_call(int calls, F&& f) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) f(i);
  const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / calls;
}

// The calls run in batches of `batch` (one call is too short for the clock); the median of the
// batches' means. The call index runs on across batches.
template <class F>
double median_micros_per_call(int batches, int batch, F&& f) {
  std::vector<double> means;
  int next = 0;
  for (int b = 0; b < batches; ++b) {
    means.push_back(micros_per_call(batch, [&](int) { f(next++); }));
  }
  std::sort(means.begin(), means.end());
  const size_t mid = means.size() / 2;
  return means.size() % 2 ? means[mid] : (means[mid - 1] + means[mid]) / 2;
}

// "1.2 0.9 0.8 on 2 of 8 cores": the machine's load when a benchmark ran, printed beside its figures.
inline std::string load_average() {
  double load[3] = {0, 0, 0};
  if (getloadavg(load, 3) != 3) return "unknown";
  char text[64];
  std::snprintf(text, sizeof text, "%.1f %.1f %.1f on %u of %u cores", load[0], load[1],
                load[2], usable_cores(), std::thread::hardware_concurrency());
  return text;
}

// The value at rank ceil(p * n) of the sorted samples (the median at p = 0.5); 0 without any.
inline double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t rank = size_t(std::max(1.0, std::ceil(p * double(v.size()))));
  return v[std::min(rank, v.size()) - 1];
}

}  // namespace bw
