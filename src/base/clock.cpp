#include "base/clock.h"

namespace bw {
namespace {

class SystemClock final : public Clock {
 public:
  Instant steady_now() const override { return std::chrono::steady_clock::now(); }
  int64_t utc_now_ms() const override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
  }
};

}  // namespace

const Clock& system_clock() {
  static const SystemClock clock;
  return clock;
}

}  // namespace bw
