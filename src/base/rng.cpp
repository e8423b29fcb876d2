#include "base/rng.h"

namespace bw {
namespace {

__extension__ typedef unsigned __int128 U128;

constexpr uint64_t TWO_POW_53 = uint64_t{1} << 53;
constexpr double INV_TWO_POW_53 = 0x1p-53;
// 2^64 modulo (2^53 + 1): a low half below this is the biased zone of the multiply.
constexpr uint64_t DRAW53_REJECT_BELOW = 0x1FFFFFFFFFF801;

}  // namespace

uint64_t splitmix64_next(uint64_t& state) {
  state += 0x9E3779B97F4A7C15ull;
  uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

uint64_t rng_draw53(uint64_t& state) {
  for (;;) {
    const U128 m = static_cast<U128>(splitmix64_next(state)) * (TWO_POW_53 + 1);
    if (static_cast<uint64_t>(m) >= DRAW53_REJECT_BELOW) return static_cast<uint64_t>(m >> 64);
  }
}

double rng_range(uint64_t& state, double a, double b) {
  const uint64_t k = rng_draw53(state);
  if (k == TWO_POW_53) return b;
  const double width = b - a;
  return (static_cast<double>(k) * INV_TWO_POW_53) * width + a;
}

double rng_unit(uint64_t& state) { return rng_range(state, 0.0, 1.0); }

uint64_t rng_index(uint64_t& state, uint64_t lo, uint64_t hi) {
  const uint64_t count = hi - lo + 1;
  const uint64_t reject_below = (0 - count) % count;  // (2^64 - count) mod count
  for (;;) {
    const U128 m = static_cast<U128>(splitmix64_next(state)) * count;
    if (static_cast<uint64_t>(m) >= reject_below) return lo + static_cast<uint64_t>(m >> 64);
  }
}

double rng_low_bit_unit(uint64_t& state) {
  return static_cast<double>(splitmix64_next(state) & (TWO_POW_53 - 1)) * INV_TWO_POW_53;
}

}  // namespace bw
