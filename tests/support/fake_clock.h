#pragma once
// A clock moved by hand: tests of anything that keeps time advance it instead of sleeping.

#include <chrono>
#include <cstdint>

#include "base/clock.h"

namespace bw::test {

class FakeClock final : public Clock {
 public:
  explicit FakeClock(int64_t utc_ms) : utc_(utc_ms) {}
  Instant steady_now() const override { return steady_; }
  int64_t utc_now_ms() const override { return utc_; }
  // Both clocks move together.
  void advance(std::chrono::milliseconds d) {
    steady_ += d;
    utc_ += d.count();
  }

 private:
  Instant steady_ = Instant{} + std::chrono::hours(1);
  int64_t utc_;
};

}  // namespace bw::test
