#pragma once
// The two clocks the stores read: the steady clock for save timing and the wall clock for the
// instants they record. Stores take a Clock so tests can move time by hand.

#include <chrono>
#include <cstdint>

namespace bw {

using Instant = std::chrono::steady_clock::time_point;

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Instant steady_now() const = 0;
  // Milliseconds since 1970-01-01 00:00 UTC.
  virtual int64_t utc_now_ms() const = 0;
};

// The real clocks.
const Clock& system_clock();

}  // namespace bw
