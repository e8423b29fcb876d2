#pragma once
// The program's one clock: the monotonic clock that every timed step of the main loop measures
// with, and the wall clock for the instants stored and the schedules given in UTC. Everything
// that keeps time takes a Clock, so tests move time by hand and never sleep.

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
