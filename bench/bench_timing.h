#pragma once
// The benchmarks' one timer: the mean wall time of a call, in microseconds.

#include <chrono>

namespace bw {

template <class F>
double micros_per_call(int calls, F&& f) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < calls; ++i) f(i);
  const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / calls;
}

}  // namespace bw
